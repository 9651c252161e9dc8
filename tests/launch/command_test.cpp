/*
 * Checks how build_command turns LaunchParams into a program, a working folder and an argument
 * list, with side tables for spawn_options, build_game_args and join_server_from_json. The order
 * of the arguments is part of the contract: memory, collector options, library path, the profile's
 * JVM options, class path, main class, game arguments, the profile's game arguments, then the
 * server. The tests find their section by landmarks such as -Xmx, -cp and the main class and
 * compare whole lists, so an extra or misplaced option fails too. No game is started, and the few
 * files written exist only for the client mod case.
 */
#include "launch/command.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "build_config.hpp"
#include "test_env.hpp"

namespace morva::launch {
namespace {

using nlohmann::json;
namespace test = morva::test;

versions::Library lib(std::string name, std::string path, std::optional<std::vector<versions::Rule>> rules = {}) {
  versions::Library l;
  l.name = std::move(name);
  versions::LibraryDownloads d;
  // Only the path matters to the class path; the URL, hash and size are fillers that the expected
  // results never mention.
  d.artifact = versions::Artifact{std::move(path), "http://127.0.0.1/x", "0", 1};
  l.downloads = d;
  // An empty optional means the library has no rules and applies everywhere.
  l.rules = std::move(rules);
  return l;
}

versions::VersionMeta base_meta() {
  versions::VersionMeta m;
  m.id = "1.20.1";
  m.main_class = "net.minecraft.client.main.Main";
  m.asset_index.id = "5";
  m.type = "release";
  // The last element is an object with rules instead of plain text. WholeVanillaCommand expects no
  // --demo, so such conditional arguments are left out even when their rule list is empty.
  m.arguments = versions::Arguments{{json("--username"), json("${auth_player_name}"), json("--gameDir"),
                                     json("${game_directory}"), json{{"rules", json::array()}, {"value", "--demo"}}},
                                    {}};
  return m;
}

auth::Account account() {
  auth::Account a;
  a.uuid = "01234567-89ab-cdef-0123-456789abcdef";
  a.username = "Steve";
  a.mc_access_token = "tok-123";
  return a;
}

// Owns everything a LaunchParams lends.
struct Fixture {
  Paths paths{"/data"};
  versions::VersionMeta meta = base_meta();
  auth::Account acc = account();
  fs::path java = "/jvm/bin/java";
  // The result borrows from this object, so the Fixture has to stay alive until build_command has
  // returned. Memory, collector and profile keep their defaults until a test sets them.
  LaunchParams params() { return LaunchParams{"/data/instances/i1", paths, meta, acc, java}; }
};

// The options between -Xmx and the library path.
std::vector<std::string> jvm_middle(const GameCommand& c) {
  // Both landmarks must be present, with -Xmx first: the range starts one past the first match and
  // stops before the second.
  auto begin = std::find_if(c.args.begin(), c.args.end(), [](auto& a) { return a.starts_with("-Xmx"); });
  auto end = std::find_if(c.args.begin(), c.args.end(), [](auto& a) { return a.starts_with("-Djava.library.path="); });
  return {begin + 1, end};
}

TEST(BuildCommand, JvmOptionsPerSettings) {
  const std::vector<std::string> aikar = {"-XX:+UseG1GC",
                                          "-XX:+ParallelRefProcEnabled",
                                          "-XX:MaxGCPauseMillis=200",
                                          "-XX:+DisableExplicitGC",
                                          "-XX:G1NewSizePercent=30",
                                          "-XX:G1MaxNewSizePercent=40",
                                          "-XX:G1HeapRegionSize=8M",
                                          "-XX:G1ReservePercent=20",
                                          "-XX:G1HeapWastePercent=5",
                                          "-XX:G1MixedGCCountTarget=4",
                                          "-XX:InitiatingHeapOccupancyPercent=15",
                                          "-XX:G1MixedGCLiveThresholdPercent=90",
                                          "-XX:G1RSetUpdatingPauseTimePercent=5",
                                          "-XX:SurvivorRatio=32",
                                          "-XX:+PerfDisableSharedMem",
                                          "-XX:MaxTenuringThreshold=1",
                                          "-Dusing.aikars.flags=https://mcflags.emc.gs",
                                          "-Daikars.new.flags=true"};
  // Puts the option groups together in the order given, which matters because the tests compare
  // complete lists.
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Expected in front of every collector choice. G1NewSizePercent, for example, is an experimental
  // HotSpot option, and the JVM refuses to start when one is given without this switch.
  const std::vector<std::string> unlock = {"-XX:+UnlockExperimentalVMOptions"};
  const std::vector<std::string> fast = {"-XX:TieredStopAtLevel=1", "-Xshare:auto"};
  // The Aikar set replaces the chosen collector, so asking for ZGC with it still gives G1.
  // AlwaysPreTouch is added only without fast start, because touching the whole heap at startup
  // costs the time that fast start saves. java_major keeps its default here, and ZGC then brings
  // ZGenerational along, as it does for major 0 in the next test.
  struct Case {
    const char* name;
    GcKind gc;
    bool aikar;
    bool fast_start;
    std::vector<std::string> want;
  } cases[] = {
      {"g1", GcKind::G1, false, false,
       join({unlock,
             {"-XX:+UseG1GC", "-XX:G1NewSizePercent=20", "-XX:G1ReservePercent=20", "-XX:MaxGCPauseMillis=50"}})},
      {"zgc", GcKind::Zgc, false, false, join({unlock, {"-XX:+UseZGC", "-XX:+ZGenerational"}})},
      {"parallel", GcKind::Parallel, false, false, join({unlock, {"-XX:+UseParallelGC"}})},
      {"parallel fast start", GcKind::Parallel, false, true, join({unlock, fast, {"-XX:+UseParallelGC"}})},
      {"aikar ignores zgc", GcKind::Zgc, true, false, join({unlock, aikar, {"-XX:+AlwaysPreTouch"}})},
      {"aikar with fast start", GcKind::Zgc, true, true, join({unlock, fast, aikar})},
  };
  for (const auto& c : cases) {
    // A new Fixture for each case, so no setting carries over.
    Fixture f;
    auto p = f.params();
    p.min_ram_mb = 1024;
    p.max_ram_mb = 4096;
    p.gc = c.gc;
    p.aikar_flags = c.aikar;
    p.fast_start = c.fast_start;
    auto cmd = build_command(p);
    ASSERT_GE(cmd.args.size(), 2u) << c.name;
    EXPECT_EQ(cmd.args[0], "-Xms1024M") << c.name;
    EXPECT_EQ(cmd.args[1], "-Xmx4096M") << c.name;
    EXPECT_EQ(jvm_middle(cmd), c.want) << c.name;
  }
}

// The collector options follow the Java that runs the game: no option that this Java refuses.
TEST(BuildCommand, JvmOptionsPerJavaVersion) {
  const std::vector<std::string> g1 = {"-XX:+UseG1GC", "-XX:G1NewSizePercent=20", "-XX:G1ReservePercent=20",
                                       "-XX:MaxGCPauseMillis=50"};
  const std::vector<std::string> zgc = {"-XX:+UseZGC"};
  const std::vector<std::string> zgc_gen = {"-XX:+UseZGC", "-XX:+ZGenerational"};
  const std::vector<std::string> parallel = {"-XX:+UseParallelGC"};
  // ZGC doesn't exist in Java 8, so G1 takes its place. On 11 and 17 it is used plainly, from 21
  // to 23 ZGenerational is added, and from 24 on it is left out again because that Java has only
  // the generational mode. Major 0 gets the same options as 21.
  struct Case {
    std::uint32_t major;
    GcKind gc;
    std::vector<std::string> collector;
  } cases[] = {
      {8, GcKind::G1, g1},         {8, GcKind::Zgc, g1},         {8, GcKind::Parallel, parallel},
      {11, GcKind::G1, g1},        {11, GcKind::Zgc, zgc},       {11, GcKind::Parallel, parallel},
      {17, GcKind::G1, g1},        {17, GcKind::Zgc, zgc},       {17, GcKind::Parallel, parallel},
      {21, GcKind::Zgc, zgc_gen},  {23, GcKind::Zgc, zgc_gen},   {24, GcKind::Zgc, zgc},
      {25, GcKind::G1, g1},        {25, GcKind::Zgc, zgc},       {0, GcKind::Zgc, zgc_gen},
  };
  for (const auto& c : cases) {
    // Each of the 15 rows runs with both switches on and off, 60 commands in all, which shows that
    // the collector choice doesn't depend on fast start.
    for (bool aikar : {false, true}) {
      for (bool fast : {false, true}) {
        Fixture f;
        auto p = f.params();
        p.java_major = c.major;
        p.gc = c.gc;
        p.aikar_flags = aikar;
        p.fast_start = fast;
        auto middle = jvm_middle(build_command(p));
        // The enum is cast because fmt doesn't format a scoped enum by itself.
        std::string name = fmt::format("java {} gc {} aikar {} fast {}", c.major, static_cast<int>(c.gc), aikar, fast);
        ASSERT_FALSE(middle.empty()) << name;
        EXPECT_EQ(middle[0], "-XX:+UnlockExperimentalVMOptions") << name;
        // Index of the first collector option: 1 after the unlock switch alone, 3 when the two
        // fast start options follow it.
        std::size_t at = 1;
        if (fast) {
          ASSERT_GE(middle.size(), 3u) << name;
          EXPECT_EQ(middle[1], "-XX:TieredStopAtLevel=1") << name;
          EXPECT_EQ(middle[2], "-Xshare:auto") << name;
          at = 3;
        }
        std::vector<std::string> rest(middle.begin() + at, middle.end());
        if (aikar) {
          // the Aikar set stands for the collector choice on every Java
          ASSERT_FALSE(rest.empty()) << name;
          EXPECT_EQ(rest.front(), "-XX:+UseG1GC") << name;
          EXPECT_EQ(std::count(rest.begin(), rest.end(), "-XX:+UseZGC"), 0) << name;
          // The end of the list tells the two forms apart: with fast start the Aikar set comes
          // last, without it one more option follows.
          EXPECT_EQ(rest.back(), fast ? "-Daikars.new.flags=true" : "-XX:+AlwaysPreTouch") << name;
        } else {
          EXPECT_EQ(rest, c.collector) << name;
        }
      }
    }
  }
}

TEST(BuildCommand, WholeVanillaCommand) {
  Fixture f;
  // The second library is allowed on osx only, so its jar must be missing from the class path
  // below.
  f.meta.libraries = {
      lib("org.lwjgl:lwjgl:3.3.3", "org/lwjgl/lwjgl.jar"),
      lib("com.mojang:mac-only:1", "mac.jar", std::vector<versions::Rule>{{"allow", versions::RuleOs{"osx"}}})};
  auto p = f.params();
  p.min_ram_mb = 512;
  p.max_ram_mb = 2048;
  auto cmd = build_command(p);
  EXPECT_EQ(cmd.program, "/jvm/bin/java");
  EXPECT_EQ(cmd.cwd, "/data/instances/i1");
  std::vector<std::string> want = {"-Xms512M",
                                   "-Xmx2048M",
                                   "-XX:+UnlockExperimentalVMOptions",
                                   "-XX:+UseG1GC",
                                   "-XX:G1NewSizePercent=20",
                                   "-XX:G1ReservePercent=20",
                                   "-XX:MaxGCPauseMillis=50",
                                   "-Djava.library.path=/data/natives",
                                   "-cp",
                                   "/data/libraries/org/lwjgl/lwjgl.jar:/data/versions/1.20.1/1.20.1.jar",
                                   "net.minecraft.client.main.Main",
                                   "--username",
                                   "Steve",
                                   "--gameDir",
                                   "/data/instances/i1"};
  EXPECT_EQ(cmd.args, want);

  auto spawn = spawn_options(cmd);
  EXPECT_EQ(spawn.argv.front(), "/jvm/bin/java");
  // The program itself takes the first place in argv, so 15 arguments give 16 entries.
  EXPECT_EQ(spawn.argv.size(), want.size() + 1);
  // Both output streams are piped to the launcher, while standard input and the environment stay
  // as they are.
  EXPECT_TRUE(spawn.pipe_stdout && spawn.pipe_stderr);
  EXPECT_FALSE(spawn.null_stdin);
  EXPECT_TRUE(spawn.set_env.empty() && spawn.unset_env.empty());
  EXPECT_EQ(spawn.cwd, fs::path("/data/instances/i1"));
}

TEST(BuildCommand, ClassPathDeduplication) {
  // The order is the profile's libraries, the override jar if there is one, the version's
  // libraries, and the vanilla jar last when nothing overrides it. An entry is dropped if its key
  // or its path was seen before. The key is the name without the version but with the classifier,
  // so a:b:1 and a:b:2 collide while the natives jar stays. In the last row q.jar loses to p.jar
  // by key, yet its path is remembered, so z:z can't bring it back.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, fs::path>> profile_libs;  // empty + no override: no profile
    std::optional<fs::path> override_jar;
    std::vector<versions::Library> libs;
    std::string want;
  } cases[] = {
      {"vanilla jar last",
       {},
       {},
       {lib("a:b:1", "a/b-1.jar"), lib("c:d:2", "c/d-2.jar")},
       "/data/libraries/a/b-1.jar:/data/libraries/c/d-2.jar:/data/versions/1.20.1/1.20.1.jar"},
      {"same group and artifact: the profile's jar wins",
       {{"org.ow2.asm:asm", "/data/libraries/asm-9.7.jar"}},
       {},
       {lib("org.ow2.asm:asm:9.6", "asm-9.6.jar")},
       "/data/libraries/asm-9.7.jar:/data/versions/1.20.1/1.20.1.jar"},
      {"classifiers are kept apart",
       {},
       {},
       {lib("org.lwjgl:lwjgl:3.3.3", "l.jar"), lib("org.lwjgl:lwjgl:3.3.3:natives-linux", "ln.jar")},
       "/data/libraries/l.jar:/data/libraries/ln.jar:/data/versions/1.20.1/1.20.1.jar"},
      {"a later version of a library is dropped",
       {},
       {},
       {lib("a:b:1", "b1.jar"), lib("a:b:2", "b2.jar")},
       "/data/libraries/b1.jar:/data/versions/1.20.1/1.20.1.jar"},
      {"override replaces the vanilla jar",
       {{"net.minecraftforge:forge", "/data/libraries/forge.jar"}},
       fs::path("/data/versions/1.20.1-forge/client-patched.jar"),
       {lib("a:b:1", "b1.jar")},
       "/data/libraries/forge.jar:/data/versions/1.20.1-forge/client-patched.jar:/data/libraries/b1.jar"},
      {"same path offered twice stays at its first place",
       {{"x:y", "/data/libraries/shared.jar"}},
       {},
       {lib("a:b:1", "first.jar"), lib("other:key:1", "shared.jar")},
       "/data/libraries/shared.jar:/data/libraries/first.jar:/data/versions/1.20.1/1.20.1.jar"},
      {"a dropped duplicate key still marks its path",
       {{"a:b", "/data/libraries/p.jar"}, {"a:b", "/data/libraries/q.jar"}},
       {},
       {lib("z:z:1", "q.jar")},
       "/data/libraries/p.jar:/data/versions/1.20.1/1.20.1.jar"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.meta.libraries = c.libs;
    loader::LoaderProfile profile{"1", "Main", c.profile_libs, {}, {}, c.override_jar};
    auto p = f.params();
    // With no libraries and no override the profile stays unset, so such a row tests a plain
    // vanilla launch.
    if (!c.profile_libs.empty() || c.override_jar) p.profile = &profile;
    auto cmd = build_command(p);
    auto cp = std::find(cmd.args.begin(), cmd.args.end(), "-cp");
    // Checked before the next line reads the argument after -cp.
    ASSERT_NE(cp, cmd.args.end()) << c.name;
    EXPECT_EQ(*(cp + 1), c.want) << c.name;
  }
}

TEST(BuildCommand, Placeholders) {
  Fixture f;
  f.meta.type = "snapshot";
  // The asset index is "17" here while base_meta says "5", so the expected 17 proves that the
  // value comes from the context. The game folder contains a space and must come back without
  // quotes.
  ArgContext ctx{f.meta, f.acc, 1280, 720, "/g dir", "/data/assets", "17"};
  // Several placeholders in one text are all replaced, repeats included. An unknown name stays as
  // written, braces and all, and text without a placeholder passes through unchanged.
  struct Case {
    const char* in;
    std::string want;
  } cases[] = {
      {"${auth_player_name}", "Steve"},
      {"${version_name}", "1.20.1"},
      {"${game_directory}", "/g dir"},
      {"${assets_root}", "/data/assets"},
      {"${assets_index_name}", "17"},
      {"${auth_uuid}", "01234567-89ab-cdef-0123-456789abcdef"},
      {"${auth_access_token}", "tok-123"},
      {"${auth_session}", "tok-123"},
      {"${clientid}", std::string(build::sign_in_client_id)},
      {"${auth_xuid}", "0"},
      {"${user_type}", "msa"},
      {"${version_type}", "snapshot"},
      {"${user_properties}", "{}"},
      {"${resolution_width}", "1280"},
      {"${resolution_height}", "720"},
      {"${launcher_name}", "MorvaLauncher"},
      {"${launcher_version}", "0.17.3"},
      {"${unknown_thing}", "${unknown_thing}"},
      {"token:${auth_session}/${auth_session}", "token:tok-123/tok-123"},
      {"${resolution_width}x${resolution_height}", "1280x720"},
      {"no placeholder", "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_game_args(c.in, ctx), c.want) << c.in;
}

TEST(BuildCommand, GameArgumentSources) {
  // When both sources are present, only arguments counts, and of its elements only plain strings
  // are used: the object and the number 5 vanish. The old single string is split first and filled
  // in afterwards, so a game folder with a space remains one argument. The ideographic space
  // U+3000 separates words as well.
  struct Case {
    const char* name;
    std::optional<versions::Arguments> arguments;
    std::optional<std::string> minecraft_arguments;
    std::vector<std::string> want;  // game arguments (after the main class)
  } cases[] = {
      {"arguments win over minecraftArguments",
       versions::Arguments{{json("--a"), json{{"rules", 1}}, json(5), json("${auth_player_name}")}, {}},
       "--ignored x",
       {"--a", "Steve"}},
      {"minecraftArguments split at white space runs",
       {},
       "  --username ${auth_player_name}\t\n--gameDir  ${game_directory}\u3000--x ",
       {"--username", "Steve", "--gameDir", "/data/my instances/i1", "--x"}},
      {"neither", {}, {}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.meta.arguments = c.arguments;
    f.meta.minecraft_arguments = c.minecraft_arguments;
    auto p = f.params();
    // Contains a space, which would break the path into two arguments if the placeholder were
    // replaced before the split.
    p.game_dir = "/data/my instances/i1";
    auto cmd = build_command(p);
    auto main = std::find(cmd.args.begin(), cmd.args.end(), f.meta.main_class);
    ASSERT_NE(main, cmd.args.end()) << c.name;
    // No profile and no server are set, so everything after the main class comes from the
    // version's own arguments.
    EXPECT_EQ(std::vector<std::string>(main + 1, cmd.args.end()), c.want) << c.name;
  }
}

TEST(BuildCommand, ProfileArgumentsAndClientMod) {
  test::TempDir dir;
  // The client mod is added only if all three hold: a profile is set, the jar lies in the data
  // root, and the version id is exactly 1.21.4. Comparing just the beginning would let 1.21.41
  // through.
  struct Case {
    const char* name;
    const char* version;
    bool jar_present;
    bool with_profile;
    bool want_add_mods;
  } cases[] = {
      {"1.21.4 with the jar and a profile", "1.21.4", true, true, true},
      {"vanilla never", "1.21.4", true, false, false},
      {"jar missing", "1.21.4", false, true, false},
      {"a version that only begins with 1.21.4", "1.21.41", true, true, false},
  };
  for (const auto& c : cases) {
    // Each case has a root of its own, so the jar written for one can't be found by another.
    Paths paths(dir / c.name);
    if (c.jar_present) test::write_file(paths.root / "morva-client.jar", "jar");
    auto meta = base_meta();
    meta.id = c.version;
    auto acc = account();
    fs::path java = "java";
    loader::LoaderProfile profile{"0.16",
                                  "net.fabricmc.loader.impl.launch.knot.KnotClient",
                                  {},
                                  {"--extra", "${auth_player_name}"},
                                  {"-Dj=1", "-Dk=${version_name}"},
                                  {}};
    LaunchParams p{paths.root / "instances" / "i", paths, meta, acc, java};
    if (c.with_profile) p.profile = &profile;
    JoinServer server{"10.0.0.5", 25565};
    p.server = &server;
    auto cmd = build_command(p);
    auto& a = cmd.args;
    std::string add_mods = "-Dfabric.addMods=" + (paths.root / "morva-client.jar").string();
    auto lib_path = std::find_if(a.begin(), a.end(), [](auto& x) { return x.starts_with("-Djava.library.path="); });
    ASSERT_NE(lib_path, a.end());
    // Covers what stands between the library path and the class path: the profile's JVM options,
    // then the mod option.
    std::vector<std::string> after_lib_path(lib_path + 1, std::find(a.begin(), a.end(), "-cp"));
    std::vector<std::string> want_jvm;
    // The profile's options are passed on as they are, so the placeholder is expected unreplaced,
    // unlike those in the version's own arguments.
    if (c.with_profile) want_jvm = {"-Dj=1", "-Dk=${version_name}"};
    if (c.want_add_mods) want_jvm.push_back(add_mods);
    EXPECT_EQ(after_lib_path, want_jvm) << c.name;
    // The server comes after everything else, with or without a profile, so its four arguments can
    // be counted from the end.
    std::vector<std::string> tail(a.end() - 4, a.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--server", "10.0.0.5", "--port", "25565"})) << c.name;
    if (c.with_profile) {
      // Six from the end is four server arguments plus the profile's two, which also stay
      // unreplaced.
      EXPECT_EQ(*(a.end() - 6), "--extra") << c.name;
      EXPECT_EQ(*(a.end() - 5), "${auth_player_name}") << c.name;
      EXPECT_NE(std::find(a.begin(), a.end(), profile.main_class), a.end()) << c.name;
    }
  }
}

TEST(BuildCommand, PathBytesAreNotAltered) {
  Fixture f;
  // These bytes are not valid UTF-8, yet Linux allows them in a file name. Any step that decodes
  // or repairs the text would change them, and the game would be sent to a folder that doesn't
  // exist.
  f.paths = Paths(fs::path("/data/\xff\xfe"));
  f.meta.libraries = {lib("a:b:1", "b\xe9.jar")};
  f.meta.minecraft_arguments = "--gameDir ${game_directory} --assetsDir ${assets_root}";
  // Needed because arguments would otherwise win and the string set above would be ignored.
  f.meta.arguments.reset();
  auto p = f.params();
  p.game_dir = fs::path("/data/\xff\xfe/instances/i1");
  auto cmd = build_command(p);
  // Compares whole arguments, so a single altered byte makes the search fail.
  auto has = [&](const std::string& s) { return std::find(cmd.args.begin(), cmd.args.end(), s) != cmd.args.end(); };
  EXPECT_TRUE(has("-Djava.library.path=/data/\xff\xfe/natives"));
  EXPECT_TRUE(has("/data/\xff\xfe/libraries/b\xe9.jar:/data/\xff\xfe/versions/1.20.1/1.20.1.jar"));
  EXPECT_TRUE(has("/data/\xff\xfe/instances/i1"));
  EXPECT_TRUE(has("/data/\xff\xfe/assets"));
}

TEST(JoinServer, ReadingTable) {
  // An object may carry extra fields; an array is read by position and must have exactly two
  // elements. The host is checked before the port, so an empty object complains about host. The
  // port has to be a number from 0 to 65535: 65536, -1 and the text "25565" all give the same
  // error.
  struct Case {
    const char* name;
    json value;
    std::optional<JoinServer> want;
    // Used only when want is empty. It is a part of the message, so the rest of the wording may
    // change without breaking the test.
    std::string error_part;
  } cases[] = {
      {"object", json{{"host", "10.0.0.5"}, {"port", 25565}, {"extra", true}}, JoinServer{"10.0.0.5", 25565}, ""},
      {"array", json::array({"10.0.0.5", 25565}), JoinServer{"10.0.0.5", 25565}, ""},
      {"port bounds", json{{"host", "h"}, {"port", 65535}}, JoinServer{"h", 65535}, ""},
      {"missing port", json{{"host", "h"}}, {}, "missing field `port`"},
      {"missing host reported first", json::object(), {}, "missing field `host`"},
      {"port too big", json{{"host", "h"}, {"port", 65536}}, {}, "expected u16"},
      {"negative port", json{{"host", "h"}, {"port", -1}}, {}, "expected u16"},
      {"port as text", json{{"host", "h"}, {"port", "25565"}}, {}, "expected u16"},
      {"host not text", json{{"host", 5}, {"port", 1}}, {}, "expected a string"},
      {"array too short", json::array({"h"}), {}, "struct JoinServer"},
      {"array too long", json::array({"h", 1, 2}), {}, "invalid length 3"},
      {"plain text", json("h:1"), {}, "struct JoinServer"},
  };
  for (const auto& c : cases) {
    auto r = join_server_from_json(c.value);
    if (c.want) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, *c.want) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

}  // namespace
}  // namespace morva::launch
