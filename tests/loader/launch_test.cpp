/*
 * Launches the game end to end for four mod loaders against loopback services and checks the
 * command line that reaches a fake `java`. The fixture publishes the repositories, points the
 * endpoints at them and then builds the application state from those endpoints. The test creates
 * an instance, sets its loader and launches it twice. The script writes its arguments to a file,
 * which is read back once a game:exit event has come in. Progress events tell whether the second
 * launch reused the installed loader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "fake_ms.hpp"
#include "fake_repo.hpp"
#include "game_version.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"
#include "zip_builder.hpp"

namespace morva {
namespace {

using nlohmann::json;

// Fits the script's output of one argument per line; the last line break adds no empty element,
// and empty text gives an empty vector.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Keeps an empty part between two separators, so "a::b" gives three parts and a stray ':' inside a
// class path shows up as a mismatch.
std::vector<std::string> split_colons(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ':');) out.push_back(part);
  return out;
}

// The game's services and all four loaders' services on loopback, a signed-in account, and a fake `java` on PATH
// that answers the version probe, acts as an installer processor for main classes "proc.*" (writing the patched
// client beside the "--apply" file) and otherwise records the game's arguments.
class LoaderLaunch : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after the state and the PATH entry that refer to folders
  // in it.
  test::TempDir dir;
  test::FakeRepo repo;
  test::FakeMs ms;
  std::unique_ptr<test::PathPrepend> path;
  // Stays empty when JAVA_HOME was not set, and TearDown then has nothing to put back.
  std::optional<std::string> java_home;
  std::shared_ptr<AppState> state;
  // Collects the events of every launch in a test, so a count has to be compared with an earlier
  // one or a known total.
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>();

  void SetUp() override {
    test::clear_proxies();
    // Saved and then removed, so that a JDK named by the host's environment cannot take the place
    // of the script.
    if (const char* v = std::getenv("JAVA_HOME")) java_home = v;
    ::unsetenv("JAVA_HOME");
    fs::create_directories(dir / "jvm");
    // A processor is started as `java -cp <class path> <main class> ...`, which makes $3 its main
    // class; the `case` relies on that order. printf repeats its format for every argument, giving
    // one line each. The version goes to stderr, where the real `java -version` writes it.
    test::write_script(
        dir / "bin" / "java",
        "#!/bin/sh\n"
        "if [ \"$1\" = -version ]; then echo 'openjdk version \"21.0.2\" 2024-01-16' >&2; exit 0; fi\n"
        "D='" +
            dir.path().string() +
            "'\n"
            "case \"$3\" in proc.*)\n"
            "  prev=''\n"
            "  for a in \"$@\"; do\n"
            "    if [ \"$prev\" = --apply ]; then cp \"$a\" \"$(dirname \"$a\")/client-patched.jar\"; fi\n"
            "    prev=\"$a\"\n"
            "  done\n"
            "  exit 0;;\n"
            "esac\n"
            "printf '%s\\n' \"$@\" > \"$D/game-args.txt\"\n"
            "exit 0\n");
    path = std::make_unique<test::PathPrepend>(dir / "bin");

    serve_game();
    serve_loaders();

    // Starts from the account service's endpoints and overrides the rest. Each loader service has
    // its own prefix on the one repository, so a request sent to the wrong service meets a path
    // where nothing was put.
    auto endpoints = ms.endpoints();
    endpoints.launcher_meta = repo.url("");
    endpoints.assets = repo.url("/assets");
    endpoints.maker_download_base = repo.url("/maker");
    endpoints.fabric_meta = repo.url("/fabric-meta");
    endpoints.fabric_maven = repo.url("/fabric-maven");
    endpoints.quilt_meta = repo.url("/quilt-meta");
    endpoints.quilt_maven = repo.url("/quilt-maven");
    endpoints.forge_files = repo.url("/forge-files");
    endpoints.forge_maven = repo.url("/forge-maven");
    endpoints.neoforge_api = repo.url("/neo-api");
    endpoints.neoforge_maven = repo.url("/neo-maven");
    endpoints.jvm_root = dir / "jvm";
    state = test::make_state(dir / "data", endpoints);

    auto accounts = state->accounts->lock();
    // The expiry lies an hour ahead, so the token is still current while the test runs.
    accounts->accounts.push_back(auth::Account{test::FakeMs::profile_uuid, "Steve", "token",
                                               timeutil::now() + std::chrono::hours(1), "refresh"});
    accounts->active_uuid = test::FakeMs::profile_uuid;
    ASSERT_TRUE(accounts->save(state->paths));
  }

  void TearDown() override {
    if (java_home) ::setenv("JAVA_HOME", java_home->c_str(), 1);
  }

  void serve_game() {
    auto v = test::game_version(repo.url(""));
    for (auto& [path, body] : v.files) repo.put(path, body);
    repo.put(test::kVersionManifestPath, test::version_manifest({v.manifest_entry}).dump());
  }

  // The digest is taken from the same bytes that are served, so the installer passes its checksum
  // test.
  void serve_installer(const std::string& target, const std::string& jar) {
    repo.put(target, jar);
    repo.put(target + ".sha1", crypto::sha1_hex(jar));
  }

  void serve_loaders() {
    // Fabric and Quilt.
    repo.put("/fabric-meta/v2/versions/loader", R"([{"version":"0.16.9","stable":true}])");
    // The JVM argument begins its value with a space and ends with one. It must reach `java` as a
    // single argument with both spaces kept, because the test looks for the exact text.
    repo.put("/fabric-meta/v2/versions/loader/1.20.1/0.16.9/profile/json",
             json{{"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                  {"libraries",
                   {{{"name", "net.fabricmc:fabric-loader:0.16.9"}}, {{"name", "net.fabricmc:intermediary:1.20.1"}}}},
                  {"arguments", {{"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}}}
                 .dump());
    repo.put("/fabric-maven/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar", "loader");
    repo.put("/fabric-maven/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar", "intermediary");
    // The beta stands first but has neither profile nor jar here, so the install succeeds only if
    // 0.25.1 is chosen.
    repo.put("/quilt-meta/v3/versions/loader", R"([{"version":"0.26.0-beta.1"},{"version":"0.25.1"}])");
    // Here mainClass is an object with a "client" member, while the Fabric reply above has plain
    // text; both forms must be understood.
    repo.put("/quilt-meta/v3/versions/loader/1.20.1/0.25.1/profile/json",
             json{{"mainClass", {{"client", "org.quiltmc.loader.impl.launch.knot.KnotClient"}}},
                  {"libraries", {{{"name", "org.quiltmc:quilt-loader:0.25.1"}}}}}
                 .dump());
    repo.put("/quilt-maven/org/quiltmc/quilt-loader/0.25.1/quilt-loader-0.25.1.jar", "quilt");

    // Forge: a patching processor whose output replaces the game's client jar.
    std::string patcher = test::make_zip({{"META-INF/MANIFEST.MF", "Main-Class: proc.Patch\n"}});
    repo.put("/forge-maven/net/minecraftforge/binarypatcher/1.1.1/binarypatcher-1.1.1.jar", patcher);
    // The build is joined to the game version, giving the 1.20.1-47.2.0 in the installer's path
    // below.
    repo.put("/forge-files/net/minecraftforge/forge/promotions_slim.json", R"({"promos":{"1.20.1-latest":"47.2.0"}})");
    // BINPATCH names a file inside the installer. It is unpacked to the work folder, its path
    // takes the place of {BINPATCH}, and the script copies it to client-patched.jar in the same
    // folder.
    json forge_profile = {
        {"data", {{"BINPATCH", {{"client", "/data/client.lzma"}}}}},
        {"processors", {{{"jar", "net.minecraftforge:binarypatcher:1.1.1"}, {"args", {"--apply", "{BINPATCH}"}}}}},
        {"libraries", {{{"name", "net.minecraftforge:binarypatcher:1.1.1"}, {"url", repo.url("/forge-maven")}}}}};
    // The universal jar has no url: it comes from the installer's own maven/ folder.
    json forge_version = {
        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
        {"arguments",
         {{"game", {"--launchTarget", "forgeclient"}}, {"jvm", {"-DlibraryDirectory=${library_directory}"}}}},
        {"libraries", {{{"name", "net.minecraftforge:forge:1.20.1-47.2.0:universal"}}}}};
    serve_installer("/forge-maven/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar",
                    test::make_zip({{"install_profile.json", forge_profile.dump()},
                                    {"version.json", forge_version.dump()},
                                    {"data/client.lzma", "patched client"},
                                    {"maven/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar",
                                     "universal"}}));

    // NeoForge: libraries only, no processor.
    repo.put("/neo-api/maven/versions/releases/net/neoforged/neoforge", R"({"versions":["20.1.5","20.1.6-beta"]})");
    repo.put("/neo-maven/net/neoforged/fancymodloader/loader/4.0.0/loader-4.0.0.jar", "fml");
    // With neither "data" nor "processors" nothing gets patched, so the vanilla client must stay
    // on the class path.
    json neo_profile = {{"libraries", json::array()}};
    json neo_version = {
        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
        {"arguments", {{"game", {"--fml.neoForgeVersion", "20.1.5"}}}},
        {"libraries", {{{"name", "net.neoforged.fancymodloader:loader:4.0.0"}, {"url", repo.url("/neo-maven")}}}}};
    serve_installer(
        "/neo-maven/net/neoforged/neoforge/20.1.5/neoforge-20.1.5-installer.jar",
        test::make_zip({{"install_profile.json", neo_profile.dump()}, {"version.json", neo_version.dump()}}));
  }

  std::string create(const std::string& loader) {
    auto r = test::call(state, "create_instance", json{{"name", loader}, {"versionId", "1.20.1"}});
    EXPECT_TRUE(r);
    std::string id = (*r)["id"];
    EXPECT_TRUE(test::call(state, "set_instance_loader", json{{"id", id}, {"loader", loader}}));
    return id;
  }

  // Counts from the start of the test; the comparison adds 1 for a match and 0 otherwise.
  std::size_t exits() {
    std::size_t n = 0;
    for (auto& [e, p] : app->events()) n += e == "game:exit";
    return n;
  }

  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (auto& [e, p] : app->events())
      if (e == "install:progress") out.push_back(p["stage"].get<std::string>());
    return out;
  }

  // Launches and waits for the game to end; gives its arguments.
  std::vector<std::string> launch(const std::string& id) {
    // Taken before the call, because the game may end before launch_instance has returned.
    std::size_t before = exits();
    // Without this, a launch that did not reach `java` could be judged by the previous run's
    // arguments. Removing a file that is not there is no error.
    fs::remove(dir / "game-args.txt");
    auto r = test::call(state, "launch_instance", json{{"instanceId", id}}, app);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return {};
    // The game's end is reported through an event, so the wait polls for it; the limit turns a
    // lost event into a test failure instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (exits() == before) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no game:exit";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The script writes this file before it exits, so it is complete by the time the exit is
    // reported.
    return split_lines(test::read_file(dir / "game-args.txt"));
  }
};

TEST_F(LoaderLaunch, EveryLoaderStartsTheGameWithItsProfile) {
  const fs::path libs = state->paths.libraries();
  const fs::path vanilla = state->paths.version_dir("1.20.1") / "1.20.1.jar";
  const fs::path lwjgl = libs / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar";
  // The class path is compared whole and in order, with loader libraries before the game's lwjgl.
  // For Forge the patched client replaces the vanilla jar and stands before lwjgl; the other three
  // end with the vanilla jar.
  struct Case {
    const char* loader;
    std::string main_class;
    std::vector<fs::path> classpath;  // in order
    std::vector<std::string> extra;   // arguments that must be on the command line
    std::string ready_stage;
  } cases[] = {
      {"fabric",
       "net.fabricmc.loader.impl.launch.knot.KnotClient",
       {libs / "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
        libs / "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar", lwjgl, vanilla},
       {"-DFabricMcEmu= net.minecraft.client.main.Main "},
       "fabric-ready"},
      {"quilt",
       "org.quiltmc.loader.impl.launch.knot.KnotClient",
       {libs / "org/quiltmc/quilt-loader/0.25.1/quilt-loader-0.25.1.jar", lwjgl, vanilla},
       {},
       "quilt-ready"},
      {"forge",
       "cpw.mods.bootstraplauncher.BootstrapLauncher",
       {libs / "net/minecraftforge/binarypatcher/1.1.1/binarypatcher-1.1.1.jar",
        libs / "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar",
        state->paths.root / "versions/1.20.1-forge/client-patched.jar", lwjgl},
       {"--launchTarget", "forgeclient", "-DlibraryDirectory=" + libs.string()},
       "forge-ready"},
      {"neoforge",
       "cpw.mods.bootstraplauncher.BootstrapLauncher",
       {libs / "net/neoforged/fancymodloader/loader/4.0.0/loader-4.0.0.jar", lwjgl, vanilla},
       {"--fml.neoForgeVersion", "20.1.5"},
       "neoforge-ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loader);
    std::string id = create(c.loader);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first launch" : "second launch");
      auto args = launch(id);
      auto cp = std::find(args.begin(), args.end(), "-cp");
      ASSERT_NE(cp, args.end());
      // The class path and the main class follow "-cp" directly, so both must exist before they
      // are read.
      ASSERT_LT(cp + 2, args.end());
      std::vector<fs::path> entries;
      for (const auto& e : split_colons(*(cp + 1))) entries.emplace_back(e);
      EXPECT_EQ(entries, c.classpath);
      EXPECT_EQ(*(cp + 2), c.main_class);
      for (const auto& e : c.extra) EXPECT_NE(std::find(args.begin(), args.end(), e), args.end()) << e;
      auto s = stages();
      // The ready stage is reported when a stored profile is used: 0 times after the first launch
      // (run 0), once after the second (run 1). Counting over all launches works because every
      // loader has its own stage name.
      EXPECT_EQ(std::count(s.begin(), s.end(), c.ready_stage), run);
    }
  }
}

}  // namespace
}  // namespace morva
