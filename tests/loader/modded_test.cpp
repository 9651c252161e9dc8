/*
 * Checks how Forge and NeoForge are installed, first through the helper functions on tables of
 * cases and then as whole installs. A whole install talks to a loopback repository and runs a
 * shell script in place of `java`; script, steering files, records and launcher data share one
 * temporary folder. Metadata, libraries and steering files must be in place before the install is
 * called. Its result is then judged by the returned profile, the progress events and the files on
 * disk, among them the arguments `java` was given. Repeated calls on the same folder show when a
 * stored profile or an installer on disk saves a download.
 */
#include "loader/modded.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <tuple>

#include "fake_repo.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"
#include "util/unicode.hpp"
#include "zip_builder.hpp"

namespace morva::loader::modded {
namespace {

using nlohmann::json;
using Event = std::tuple<std::string, std::uint64_t, std::uint64_t>;

// An empty line stays as an empty element, so an empty argument recorded by the fake `java` keeps
// its place in the list.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(test::read_file(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Gives the test control over the exact manifest text, including line ends and letter case. The
// class entry is filler, as the fake `java` loads nothing.
std::string manifest_jar(const std::string& manifest) {
  return test::make_zip({{"META-INF/MANIFEST.MF", manifest}, {"proc/Main.class", "bytecode"}});
}

// A fake `java` for processors: records its arguments in <dir>/proc-<main class>.txt; "--need X" fails unless
// X is a file; "--apply X" writes client-patched.jar beside X; <dir>/exit holds an exit code, <dir>/signal makes
// it kill itself, <dir>/sleep keeps it running.
void write_fake_java(const fs::path& dir) {
  // The order of the steps matters. The version probe exits before anything is recorded, so
  // mains.txt lists processor runs alone. Arguments are recorded before the signal, sleep and exit
  // files are looked at, so a failing run leaves its record too. `kill -9 $$` ends the shell
  // itself, which gives a death without an exit code. `exec` puts the sleep in the shell's own
  // process, so stopping that process leaves no child behind. $3 is the main class because "-cp"
  // and the class path come first.
  test::write_script(dir / "bin" / "java",
                     "#!/bin/sh\n"
                     "D='" +
                         dir.string() +
                         "'\n"
                         "if [ \"$1\" = -version ]; then echo 'openjdk version \"21.0.2\"' >&2; exit 0; fi\n"
                         "printf '%s\\n' \"$@\" > \"$D/proc-$3.txt\"\n"
                         "echo \"$3\" >> \"$D/mains.txt\"\n"
                         "if [ -f \"$D/signal\" ]; then kill -9 $$; fi\n"
                         "if [ -f \"$D/sleep\" ]; then exec sleep 30; fi\n"
                         "prev=''\n"
                         "for a in \"$@\"; do\n"
                         "  if [ \"$prev\" = --need ] && [ ! -f \"$a\" ]; then echo \"missing $a\" >&2; exit 4; fi\n"
                         "  if [ \"$prev\" = --apply ]; then cp \"$a\" \"$(dirname \"$a\")/client-patched.jar\"; fi\n"
                         "  prev=\"$a\"\n"
                         "done\n"
                         "if [ -f \"$D/exit\" ]; then exit \"$(cat \"$D/exit\")\"; fi\n"
                         "exit 0\n");
}

// The pieces are group, artifact, version, classifier and extension. Dots turn into folders in the
// group alone: "a.b:c:1.0:d:zip" gives the folder a/b/c/1.0 and the file c-1.0-d.zip. An "@ext"
// ending replaces "jar" after either the version or the classifier. Text with fewer than three
// pieces comes back unchanged, so a caller cannot take every result for a repository path.
TEST(InstallerHelpers, MavenCoordsToPath) {
  struct Case {
    const char* name;
    std::string coords;
    std::string path;
  } cases[] = {
      {"plain", "a.b:c:1.0", "a/b/c/1.0/c-1.0.jar"},
      {"classifier", "a.b:c:1.0:d", "a/b/c/1.0/c-1.0-d.jar"},
      {"extension as fifth piece", "a.b:c:1.0:d:zip", "a/b/c/1.0/c-1.0-d.zip"},
      {"pieces after the fifth ignored", "a.b:c:1.0:d:zip:x", "a/b/c/1.0/c-1.0-d.zip"},
      {"two pieces unchanged", "a:b", "a:b"},
      {"empty text unchanged", "", ""},
      {"@ext after the classifier", "net.neoforged:neoform:1.21.1-20240808.144430:mappings@tsrg.lzma",
       "net/neoforged/neoform/1.21.1-20240808.144430/neoform-1.21.1-20240808.144430-mappings.tsrg.lzma"},
      {"@ext after the version", "de.oceanlabs.mcp:mcp_config:1.20.1-20230612@zip",
       "de/oceanlabs/mcp/mcp_config/1.20.1-20230612/mcp_config-1.20.1-20230612.zip"},
      {"empty @ext has no meaning", "a:b:1@", "a/b/1@/b-1@.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maven_coords_to_path(c.coords), c.path);
  }
}

TEST(InstallerHelpers, LibSpecFromValue) {
  struct Case {
    const char* name;
    json value;
    // The values stand in the order coordinates, path, url, sha1. An empty url turns into no url,
    // whereas an empty sha1 is kept as empty text and so differs from a missing one.
    std::optional<LibSpec> expected;
  } cases[] = {
      {"without name", json{{"url", "https://m/"}}, std::nullopt},
      {"name not text", json{{"name", 5}}, std::nullopt},
      {"not an object", json("a:b:1"), std::nullopt},
      {"artifact",
       json{{"name", "a:b:1"},
            {"downloads", {{"artifact", {{"path", "x/b.jar"}, {"url", "https://m/x/b.jar"}, {"sha1", "ab"}}}}}},
       LibSpec{"a:b:1", "x/b.jar", "https://m/x/b.jar", "ab"}},
      {"artifact with an empty url",
       json{{"name", "a:b:1"}, {"downloads", {{"artifact", {{"path", "x/b.jar"}, {"url", ""}, {"sha1", "ab"}}}}}},
       LibSpec{"a:b:1", "x/b.jar", std::nullopt, "ab"}},
      {"artifact with an empty sha1",
       json{{"name", "a:b:1"}, {"downloads", {{"artifact", {{"path", "x/b.jar"}, {"sha1", ""}}}}}},
       LibSpec{"a:b:1", "x/b.jar", std::nullopt, ""}},
      {"artifact without path",
       json{{"name", "a:b:1"}, {"url", "https://ignored/"}, {"downloads", {{"artifact", json::object()}}}},
       LibSpec{"a:b:1", "a/b/1/b-1.jar", std::nullopt, std::nullopt}},
      {"repository base with slashes", json{{"name", "a.x:b:1:c"}, {"url", "https://m///"}},
       LibSpec{"a.x:b:1:c", "a/x/b/1/b-1-c.jar", "https://m/a/x/b/1/b-1-c.jar", std::nullopt}},
      {"no url at all", json{{"name", "a:b:1"}, {"downloads", {{"classifiers", json::object()}}}},
       LibSpec{"a:b:1", "a/b/1/b-1.jar", std::nullopt, std::nullopt}},
      {"@ext coordinates", json{{"name", "n:neoform:1:mappings@tsrg.lzma"}, {"url", "https://m"}},
       LibSpec{"n:neoform:1:mappings@tsrg.lzma", "n/neoform/1/neoform-1-mappings.tsrg.lzma",
               "https://m/n/neoform/1/neoform-1-mappings.tsrg.lzma", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LibSpec::from_value(c.value), c.expected);
  }
}

TEST(InstallerHelpers, SubstituteJvmArgAndLibraryEntries) {
  Paths paths("/d");
  // The second library has a classifier, which must survive both in the file name and in the key
  // that library_entries makes.
  std::vector<LibSpec> libs = {{"a:b:1", "a/b/1/b-1.jar", std::nullopt, std::nullopt},
                               {"c:d:2:natives", "c/d/2/d-2-natives.jar", std::nullopt, std::nullopt}};
  // Several placeholders in one argument, or the same one twice, are all replaced: version,
  // separator and natives folder together give "1.20.1:/d/natives". ${game_directory} is not among
  // those known here and stays as written.
  struct Case {
    const char* name;
    std::string arg;
    std::string expected;
  } cases[] = {
      {"library directory", "-Dlibs=${library_directory}", "-Dlibs=/d/libraries"},
      {"classpath", "${classpath}", "/d/libraries/a/b/1/b-1.jar:/d/libraries/c/d/2/d-2-natives.jar"},
      {"several at once",
       "${version_name}${classpath_separator}${natives_directory}|${launcher_name}/${launcher_version}",
       "1.20.1:/d/natives|MorvaLauncher/0.17.3"},
      {"repeated", "${version_name}-${version_name}", "1.20.1-1.20.1"},
      {"other placeholders stay", "-Dx=${game_directory}", "-Dx=${game_directory}"},
      {"no placeholder", "-Xss2M", "-Xss2M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(substitute_jvm_arg(c.arg, paths, "1.20.1", libs), c.expected);
  }
  // The key is the coordinates without the version: "a:b:1" gives "a:b" and "c:d:2:natives" gives
  // "c:d:natives". Two versions of one library would thus share a key, while a jar with a
  // classifier keeps a key of its own. The order of the list is kept.
  EXPECT_EQ(library_entries(paths, libs),
            (std::vector<std::pair<std::string, fs::path>>{{"a:b", "/d/libraries/a/b/1/b-1.jar"},
                                                           {"c:d:natives", "/d/libraries/c/d/2/d-2-natives.jar"}}));
}

// Reading a list and choosing from it are separate steps with separate failures: a malformed body
// is an error, whereas a good list without a build for the version gives an empty choice.
TEST(InstallerHelpers, BuildLists) {
  // Keys are the whole game version with "-recommended" or "-latest" added. A recommended build
  // wins even when it is older, so 47.2.0 is taken over 47.2.20. The key "1.20-latest" does not
  // serve 1.20.1.
  struct Promo {
    const char* name;
    std::string body;
    std::optional<std::string> build;  // none: no build; "!" : the body does not read
  } promos[] = {
      {"latest only", R"({"homepage":"x","promos":{"1.20.1-latest":"47.2.20"}})", "47.2.20"},
      {"recommended wins", R"({"promos":{"1.20.1-latest":"47.2.20","1.20.1-recommended":"47.2.0"}})", "47.2.0"},
      {"other versions only", R"({"promos":{"1.20-latest":"46.0.1"}})", std::nullopt},
      {"without promos", R"({"homepage":"x"})", "!"},
      {"number as a build", R"({"promos":{"1.20.1-latest":47}})", "!"},
      {"not JSON", "<html>", "!"},
  };
  for (const auto& c : promos) {
    SCOPED_TRACE(c.name);
    auto p = parse_forge_promotions(c.body);
    // The body must be refused here, so there is no list to choose from and the case ends.
    if (c.build == "!") {
      EXPECT_FALSE(p);
      continue;
    }
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(choose_forge_build(*p, "1.20.1"), c.build);
  }
  // The message has to name the missing field, so that a changed reply from the service can be
  // recognised.
  EXPECT_NE(parse_forge_promotions("{}").error().find("promos"), std::string::npos);

  // The game version without its leading "1." is the prefix: 1.20.1 gives 20.1, which fits 20.1.5
  // and 20.1.7 but not 20.10.1, and the later match is taken. 1.21 gives 21, so 21.1.3 fits as
  // well as 21.0.1. Betas are taken if no other build fits. An id such as 24w14a has no "1." and
  // is the prefix as it stands.
  struct Neo {
    const char* name;
    std::string mc;
    std::vector<std::string> versions;
    std::optional<std::string> chosen;
  } neo[] = {
      {"prefix 20.1", "1.20.1", {"20.1.5", "20.1.7", "20.10.1", "21.1.1"}, "20.1.7"},
      {"prefix 21 takes the last 21.*", "1.21", {"21.0.1", "21.1.3", "20.6.1"}, "21.1.3"},
      {"betas passed over", "1.21.1", {"21.1.1", "21.1.2-beta"}, "21.1.1"},
      {"only betas", "1.21.1", {"21.1.1-beta", "21.1.2-beta"}, "21.1.2-beta"},
      {"snapshot id used whole", "24w14a", {"24w14a.1", "21.1.1"}, "24w14a.1"},
      {"nothing for the version", "1.19.2", {"20.1.5"}, std::nullopt},
  };
  for (const auto& c : neo) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_neoforge_version(NeoForgeVersions{c.versions}, c.mc), c.chosen);
  }
  // One number among the versions makes the whole reply unreadable; it is not passed over. A reply
  // without the list is refused too.
  EXPECT_TRUE(parse_neoforge_versions(R"({"isSnapshot":false,"versions":["21.1.1"]})"));
  EXPECT_FALSE(parse_neoforge_versions(R"({"versions":[21]})"));
  EXPECT_FALSE(parse_neoforge_versions(R"({"isSnapshot":false})"));
}

// The error kind tells the causes apart: Io for an absent file, Zip for a file that is no archive,
// Json for an entry that does not parse, and Other for an entry that cannot be used.
TEST(InstallerHelpers, ReadZipJson) {
  test::TempDir dir;
  // The `true` on the last item marks it as encrypted. Such an entry is reported with the same
  // message as one that is absent.
  test::write_file(dir / "installer.jar", test::make_zip({{"version.json", R"({"id":"x"})"},
                                                          {"install_profile.json", "{not json"},
                                                          {"secret.json", "{}", test::ZipItem::Kind::File, true}}));
  test::write_file(dir / "plain.txt", "not an archive");
  struct Case {
    const char* name;
    fs::path archive;
    std::string entry;
    // No kind means that the read must succeed.
    std::optional<ErrorKind> kind;
    std::string message;
  } cases[] = {
      {"present", dir / "installer.jar", "version.json", std::nullopt, ""},
      {"missing entry", dir / "installer.jar", "data/x.json", ErrorKind::Other, "installer missing data/x.json"},
      {"names match exactly", dir / "installer.jar", "VERSION.json", ErrorKind::Other,
       "installer missing VERSION.json"},
      {"encrypted entry", dir / "installer.jar", "secret.json", ErrorKind::Other, "installer missing secret.json"},
      {"not JSON", dir / "installer.jar", "install_profile.json", ErrorKind::Json, ""},
      {"not an archive", dir / "plain.txt", "version.json", ErrorKind::Zip, ""},
      {"no file", dir / "absent.jar", "version.json", ErrorKind::Io, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_zip_json(c.archive, c.entry);
    if (!c.kind) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, json({{"id", "x"}}));
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), *c.kind) << r.error().message();
    // Cases with an empty message check the kind alone.
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

// The form of a value decides its meaning. Quotes enclose literal text, square brackets enclose
// coordinates that become a path under the libraries folder, and a leading slash names a file in
// the installer, which is unpacked to the work folder. Anything else is passed on as it is, and so
// is a lone quote, which has no partner.
TEST(InstallerHelpers, DataValues) {
  test::TempDir dir;
  Paths paths(dir / "data");
  fs::path work = dir / "work";
  fs::path installer = dir / "installer.jar";
  test::write_file(installer, test::make_zip({{"data/client.lzma", "binpatch"}, {"data/server.lzma", "server"}}));
  // The installer holds no such entry, so the "/data/pre.txt" case can succeed only if a file
  // already in the work folder is used as it stands.
  test::write_file(work / "data_pre.txt", "already here");
  struct Case {
    const char* name;
    std::string value;
    std::string expected;  // "!" + text: the error's message
  } cases[] = {
      {"empty", "", ""},
      {"quoted", "'abc'", "abc"},
      {"lone quote", "'", "'"},
      {"coordinates", "[a:b:c]", (paths.libraries() / "a/b/c/b-c.jar").string()},
      {"@ext coordinates", "[a:b:1:mappings@txt]", (paths.libraries() / "a/b/1/b-1-mappings.txt").string()},
      {"installer file", "/data/client.lzma", (work / "data_client.lzma").string()},
      {"leading slashes", "//data/server.lzma", (work / "data_server.lzma").string()},
      {"file already there", "/data/pre.txt", (work / "data_pre.txt").string()},
      {"missing installer file", "/data/absent", "!installer file data/absent missing"},
      {"plain text", "net.minecraft.client.main.Main", "net.minecraft.client.main.Main"},
      {"coordinates leaving the libraries folder", "[a:..:1]", "!data value leaves the libraries folder: a:..:1"},
      {"no file name", "/", "!installer file  has no usable name"},
      {"dot dot file name", "/..", "!installer file .. has no usable name"},
  };
  // An installer file's leading slashes are dropped and the slash that remains becomes "_", so
  // "//data/server.lzma" is stored as data_server.lzma. For "/" nothing remains, which explains
  // the two spaces in its message. ".." is refused as a name because, joined to the work folder,
  // it would point to the parent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_data_value(c.value, work, installer, paths);
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.expected.substr(1));
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
  // A resolved path is of use to a processor only if the file is there, so the unpacked bytes are
  // checked as well as the name.
  EXPECT_EQ(test::read_file(work / "data_client.lzma"), "binpatch");
  EXPECT_EQ(test::read_file(work / "data_pre.txt"), "already here");
}

// Entries under "maven/" are unpacked with that prefix removed, and other entries are left alone.
// An entry that cannot be accepted is passed over and does not fail the whole extraction.
TEST(InstallerHelpers, PayloadStaysInTheLibrariesFolder) {
  test::TempDir dir;
  // The libraries folder lies one level down, so "maven/../escape.jar" would land in "root", where
  // the test can look for it.
  fs::path libs = dir / "root" / "libraries";
  // Stands for a library that is already in place; the payload carries a different text under the
  // same path and must not replace it.
  test::write_file(libs / "keep" / "y.jar", "mine");
  using K = test::ZipItem::Kind;
  test::write_file(dir / "installer.jar", test::make_zip({{"maven/", "", K::Dir},
                                                          {"maven/dir/", "", K::Dir},
                                                          {"maven/ok/x.jar", "payload"},
                                                          {"maven/keep/y.jar", "theirs"},
                                                          {"maven/../escape.jar", "x"},
                                                          {"maven//abs.jar", "x"},
                                                          {"maven/a/./b.jar", "x"},
                                                          {"maven/link.jar", "/etc/passwd", K::Symlink},
                                                          {"data/client.lzma", "x"},
                                                          {"mavenx/y.jar", "x"}}));
  ASSERT_TRUE(extract_installer_payload(dir / "installer.jar", libs));
  EXPECT_EQ(test::read_file(libs / "ok" / "x.jar"), "payload");
  EXPECT_EQ(test::read_file(libs / "keep" / "y.jar"), "mine");
  EXPECT_FALSE(fs::exists(dir / "root" / "escape.jar"));
  EXPECT_FALSE(fs::exists(libs / "abs.jar"));
  // The path a/./b.jar would stay inside the folder and is still passed over: a "." part is enough
  // to refuse an entry.
  EXPECT_FALSE(fs::exists(libs / "a" / "b.jar"));
  // symlink_status looks at the link itself. Plain fs::exists would follow it and report on the
  // target, so a link to a missing file would go unnoticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(libs / "link.jar")));
  EXPECT_FALSE(fs::exists(libs / "client.lzma"));
  // "mavenx/y.jar" begins with "maven" but not with "maven/", so the slash must be part of the
  // comparison.
  EXPECT_FALSE(fs::exists(libs / "y.jar"));

  auto bad = extract_installer_payload(dir / "absent.jar", libs);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::Io);
}

// A processor's main class comes from the manifest of its jar, and the class path is that jar
// followed by the listed libraries. Coordinates are checked to stay inside the libraries folder
// before `java` is started.
TEST(InstallerHelpers, RunProcessor) {
  test::TempDir dir;
  write_fake_java(dir.path());
  Paths paths(dir / "data");
  const fs::path libs = paths.libraries();
  const fs::path java = dir / "bin" / "java";
  // The line ends are CRLF and there are spaces around the value; both must be trimmed to get
  // "pkg.Main".
  test::write_file(libs / "a/b/1/b-1.jar", manifest_jar("Manifest-Version: 1.0\r\nMain-Class:  pkg.Main  \r\n"));
  // The header name is matched with its exact case, so this jar counts as having no main class.
  test::write_file(libs / "a/lower/1/lower-1.jar", manifest_jar("main-class: pkg.Main\n"));
  test::write_file(libs / "a/bare/1/bare-1.jar", test::make_zip({{"pkg/Main.class", "x"}}));
  test::write_file(libs / "a/text/1/text-1.jar", "not a zip");
  DataMap data = {{"KEY", "value"}, {"SIDE", "client"}};
  // Covers the forms an argument can take. Replacement needs the brackets or braces to enclose the
  // whole argument, so "--out=[a:b:1]" and a lone "[" stay as they are, and so does the unknown
  // key {MISSING}. The numbers 5 and 7 are not text and are dropped, while the empty argument is
  // kept.
  const json full = {
      {"jar", "a:b:1"},
      {"classpath", {"c:d:2", 5, "e:f:3:natives"}},
      {"args",
       {"[x:y:1]", "{KEY}", "{MISSING}", "[", "--out=[a:b:1]", 7, "", "{SIDE}", "[n:neoform:1:mappings@tsrg.lzma]"}}};

  struct Case {
    const char* name;
    json processor;
    const char* flag;      // a file that steers the fake java
    std::string expected;  // empty: success; "~" + text: the message starts with text
    // False where the processor's description or its jar is refused before a process is started.
    bool java_runs = true;
  } cases[] = {
      {"success", full, nullptr, ""},
      {"without args and classpath", json{{"jar", "a:b:1"}}, nullptr, ""},
      {"exit code 1", json{{"jar", "a:b:1"}}, "exit", "processor pkg.Main failed: Some(1)"},
      {"killed by a signal", json{{"jar", "a:b:1"}}, "signal", "processor pkg.Main failed: None"},
      {"runs past its time limit", json{{"jar", "a:b:1"}}, "sleep",
       "processor pkg.Main failed: did not finish within 1 s"},
      {"jar not text", json{{"jar", 5}}, nullptr, "processor missing jar", false},
      {"without jar", json{{"args", {"x"}}}, nullptr, "processor missing jar", false},
      {"jar file missing", json{{"jar", "a:gone:1"}}, nullptr,
       "~open processor jar " + (libs / "a/gone/1/gone-1.jar").string() + ": No such file or directory (os error 2)",
       false},
      {"manifest missing", json{{"jar", "a:bare:1"}}, nullptr, "processor jar missing manifest", false},
      {"Main-Class in lower case", json{{"jar", "a:lower:1"}}, nullptr, "Main-Class not found in processor jar", false},
      {"jar not an archive", json{{"jar", "a:text:1"}}, nullptr, "~zip: ", false},
      {"jar leaving the libraries folder", json{{"jar", "a:..:1"}}, nullptr,
       "processor jar leaves the libraries folder: a:..:1", false},
      {"class path entry leaving the libraries folder", json{{"jar", "a:b:1"}, {"classpath", {"../../x:y:1"}}}, nullptr,
       "processor class path entry leaves the libraries folder: ../../x:y:1", false},
      {"argument leaving the libraries folder", json{{"jar", "a:b:1"}, {"args", {"[x:y:..]"}}}, nullptr,
       "processor argument leaves the libraries folder: x:y:..", false},
  };
  // The failure text shows an exit code as "Some(1)" and a death by signal, which has no code, as
  // "None". A run past its limit has a wording of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by the previous case would otherwise pass for a run of this one.
    fs::remove(dir / "proc-pkg.Main.txt");
    // The script uses the content as its exit code when the file is "exit"; for "signal" and
    // "sleep" it is enough that the file exists.
    if (c.flag) test::write_file(dir / c.flag, "1");
    // The sleeping script would run for 30 s, so a limit of 1 s is sure to cut it off; the other
    // cases get 60 s, which leaves room for a slow machine.
    auto r = run_processor(java, paths, c.processor, data,
                           std::chrono::milliseconds(c.flag && std::string(c.flag) == "sleep" ? 1000 : 60000));
    // Removed before the checks, because a failed ASSERT leaves the test at once and a file left
    // in place would steer later cases.
    if (c.flag) fs::remove(dir / c.flag);
    // Holds for failing runs as well, since the script records its arguments before it fails.
    EXPECT_EQ(fs::exists(dir / "proc-pkg.Main.txt"), c.java_runs);
    if (c.expected.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      // A "~" case looks at the start of the text alone; the error kind is checked where the
      // message is compared whole.
      if (c.expected.starts_with("~")) {
        EXPECT_TRUE(r.error().message().starts_with(c.expected.substr(1))) << r.error().message();
      } else {
        EXPECT_EQ(r.error().kind(), ErrorKind::Other);
        EXPECT_EQ(r.error().message(), c.expected);
      }
    }
  }

  // The later cases have removed or replaced the record of the first one, so the full form is run
  // once more before its arguments are compared.
  ASSERT_TRUE(run_processor(java, paths, full, data));
  // The processor's own jar leads the class path, and "e:f:3:natives" has become f-3-natives.jar.
  // The dropped numbers leave no gap, while the empty argument keeps its own line between
  // "--out=[a:b:1]" and "client".
  EXPECT_EQ(lines_of(dir / "proc-pkg.Main.txt"),
            (std::vector<std::string>{"-cp",
                                      (libs / "a/b/1/b-1.jar").string() + ":" + (libs / "c/d/2/d-2.jar").string() +
                                          ":" + (libs / "e/f/3/f-3-natives.jar").string(),
                                      "pkg.Main", (libs / "x/y/1/y-1.jar").string(), "value", "{MISSING}", "[",
                                      "--out=[a:b:1]", "", "client",
                                      (libs / "n/neoform/1/neoform-1-mappings.tsrg.lzma").string()}));

  // A `java` that cannot be started must be told apart from a processor that ran and failed, hence
  // the different wording.
  auto missing_java = run_processor(dir / "no-java", paths, json{{"jar", "a:b:1"}}, data);
  ASSERT_FALSE(missing_java);
  EXPECT_EQ(missing_java.error().message(), "processor exec: No such file or directory (os error 2)");
}

// An installer jar with its two descriptions and extra entries.
std::string installer_jar(const json& install_profile, const json& version, std::vector<test::ZipItem> extra = {}) {
  std::vector<test::ZipItem> items = {{"install_profile.json", install_profile.dump(2)},
                                      {"version.json", version.dump(2)}};
  // `extra` is taken by value, so its items can be moved out without touching anything the caller
  // holds.
  for (auto& e : extra) items.push_back(std::move(e));
  return test::make_zip(items);
}

// Forge and NeoForge against a fake files service, Maven repository and version API, with a fake java.
struct ModdedInstall {
  // Must stay the first member: `paths` is initialised from it, and members are initialised in the
  // order of their declaration.
  test::TempDir dir;
  test::FakeRepo repo;
  std::shared_ptr<net::HttpClient> client;
  net::Endpoints endpoints;
  Paths paths{dir / "data"};
  // Holds the events of the latest forge() or neoforge() call, since both clear it first.
  std::vector<Event> events;

  ModdedInstall() {
    // Done before the client is created, so that proxy settings in the environment cannot send the
    // loopback requests elsewhere.
    test::clear_proxies();
    write_fake_java(dir.path());
    client = *net::HttpClient::create("MorvaLauncher/test");
    endpoints.forge_files = repo.url("/forge-files");
    endpoints.forge_maven = repo.url("/forge-maven");
    endpoints.neoforge_api = repo.url("/neo-api");
    endpoints.neoforge_maven = repo.url("/neo-maven");
  }
  // The callback keeps `this`, so the object must stay where it is while an install runs. The
  // stage is copied to a string because a string_view does not keep its text alive.
  ProgressFn progress() {
    return [this](std::string_view stage, std::uint64_t cur, std::uint64_t total) {
      events.emplace_back(std::string(stage), cur, total);
    };
  }
  // Takes the game version and gives the fake `java` by its full path, so PATH plays no part in
  // these installs.
  Result<LoaderProfile> forge(std::string_view mc) {
    events.clear();
    return install_forge(*client, endpoints, paths, mc, dir / "bin" / "java", progress());
  }
  Result<LoaderProfile> neoforge(std::string_view mc) {
    events.clear();
    return install_neoforge(*client, endpoints, paths, mc, dir / "bin" / "java", progress());
  }
  // Serves the installer and its checksum file (upper case, with a file name, as some repositories write it).
  void serve_installer(const std::string& target, const std::string& jar) {
    repo.put(target, jar);
    // The checksum test therefore has to ignore letter case and stop at the first blank; comparing
    // the whole file with the digest would refuse a good installer.
    repo.put(target + ".sha1", unicode::to_upper(crypto::sha1_hex(jar)) + "  installer.jar\n");
  }
  fs::path lib(const std::string& rel) const { return paths.libraries() / rel; }
};

// The full Forge version is the game version, a dash and the build, and it appears both as a
// folder and in the file name.
constexpr const char* kForgeInstaller =
    "/forge-maven/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
constexpr const char* kPromotions = "/forge-files/net/minecraftforge/forge/promotions_slim.json";

// A Forge installer close to the real ones: a patcher processor with its class path, a server-only processor,
// data values of every form, a payload library and a library with an "@ext" coordinate.
struct ForgeSetup {
  // Tests may change the two descriptions after construction. jar() builds a new archive from them
  // on each call, so a change has to be made before that call.
  json install_profile;
  json version;
  // The repository serves this text and the install profile carries its digest; both must come
  // from the same string, or the download fails its checksum test.
  std::string patcher_jar = manifest_jar("Manifest-Version: 1.0\nMain-Class: proc.Patch\n");

  explicit ForgeSetup(ModdedInstall& t) {
    const std::string m = t.repo.url("/forge-maven");
    t.repo.put("/forge-maven/net/minecraftforge/binarypatcher/1.1.1/binarypatcher-1.1.1.jar", patcher_jar);
    t.repo.put("/forge-maven/net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar", "jopt");
    t.repo.put("/forge-maven/de/oceanlabs/mcp/mcp_config/1.20.1/mcp_config-1.20.1-mappings.txt", "mappings");
    t.repo.put("/forge-maven/net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar", "tools");
    t.repo.put("/forge-maven/org/ow2/asm/asm/9.5/asm-9.5.jar", "asm");
    // The first processor is for the server side and must be skipped; the second names no sides
    // and runs. SERVER_ONLY has no client value and must become empty text instead of staying as a
    // placeholder. MINECRAFT_JAR, SIDE and ROOT are not listed under "data", so the installer has
    // to supply them itself. The two --need arguments make the script fail unless the mappings and
    // the universal jar are on disk by then.
    install_profile = {
        {"spec", 1},
        {"data",
         {{"BINPATCH", {{"client", "/data/client.lzma"}, {"server", "/data/server.lzma"}}},
          {"MAPPINGS", {{"client", "[de.oceanlabs.mcp:mcp_config:1.20.1:mappings@txt]"}, {"server", "x"}}},
          {"NAME", {{"client", "'patched'"}}},
          {"SERVER_ONLY", {{"server", "x"}}}}},
        {"processors",
         {{{"sides", {"server"}}, {"jar", "net.minecraftforge:installertools:1.3.0"}, {"args", {"--task", "X"}}},
          {{"jar", "net.minecraftforge:binarypatcher:1.1.1"},
           {"classpath", {"net.sf.jopt-simple:jopt-simple:5.0.4"}},
           {"args",
            {"--clean", "{MINECRAFT_JAR}", "--apply", "{BINPATCH}", "--need", "{MAPPINGS}", "--name", "{NAME}",
             "--side", "{SIDE}", "--empty", "{SERVER_ONLY}", "--need",
             "[net.minecraftforge:forge:1.20.1-47.2.0:universal]", "--root", "{ROOT}"}}}}},
        {"libraries",
         {{{"name", "net.minecraftforge:binarypatcher:1.1.1"},
           {"downloads",
            {{"artifact",
              {{"path", "net/minecraftforge/binarypatcher/1.1.1/binarypatcher-1.1.1.jar"},
               {"url", m + "/net/minecraftforge/binarypatcher/1.1.1/binarypatcher-1.1.1.jar"},
               {"sha1", crypto::sha1_hex(patcher_jar)}}}}}},
          {{"name", "net.sf.jopt-simple:jopt-simple:5.0.4"}, {"url", m + "/"}},
          {{"name", "de.oceanlabs.mcp:mcp_config:1.20.1:mappings@txt"}, {"url", m}},
          {{"name", "net.minecraftforge:installertools:1.3.0"}, {"url", m}}}}};
    // Argument entries that are objects with rules must be left out, and plain text kept. The
    // universal jar has an empty url, so it has to come from the payload. Its sha1 "0" is no
    // possible digest, so the install succeeds only if that jar is not held to it.
    version = {{"id", "1.20.1-forge-47.2.0"},
               {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
               {"arguments",
                {{"game", {"--launchTarget", "forgeclient", {{"rules", json::array()}, {"value", "x"}}}},
                 {"jvm",
                  {"-DlibraryDirectory=${library_directory}",
                   "-DlegacyClassPath=${classpath}",
                   "-DignoreList=${version_name}.jar",
                   {{"rules", json::array()}}}}}},
               {"libraries",
                {{{"name", "net.minecraftforge:forge:1.20.1-47.2.0:universal"},
                  {"downloads",
                   {{"artifact",
                     {{"path", "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar"},
                      {"url", ""},
                      {"sha1", "0"}}}}}},
                 {{"name", "org.ow2.asm:asm:9.5"}, {"url", m}}}}};
  }
  // The payload's asm jar differs in content from the one in the repository, so the file on disk
  // tells which of them was kept. The "maven/../" entry must not leave the libraries folder.
  std::string jar() const {
    return installer_jar(
        install_profile, version,
        {{"data/client.lzma", "binpatch"},
         {"maven/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar", "universal"},
         {"maven/org/ow2/asm/asm/9.5/asm-9.5.jar", "asm from the payload"},
         {"maven/../escape.jar", "x"}});
  }
};

// Makes three installs on one folder: a fresh one, one that reuses the stored profile, and one
// after the patched client has been removed.
TEST(ForgeInstall, InstallsRunsProcessorsAndReuses) {
  ModdedInstall t;
  ForgeSetup f(t);
  // The newer build is listed as latest, but an installer is served for the recommended 47.2.0
  // alone, so a wrong choice ends in a failed download.
  t.repo.put(kPromotions, R"({"homepage":"h","promos":{"1.20.1-latest":"47.2.20","1.20.1-recommended":"47.2.0"}})");
  t.serve_installer(kForgeInstaller, f.jar());
  const fs::path game_jar = t.paths.version_dir("1.20.1") / "1.20.1.jar";
  // The game's own client has to be there first: it is copied to client.jar in the work folder.
  // {MINECRAFT_JAR} still gives the processor this original path.
  test::write_file(game_jar, "vanilla client");
  const fs::path work = t.paths.root / "versions" / "1.20.1-forge";

  auto p = t.forge("1.20.1");
  ASSERT_TRUE(p) << p.error().message();

  // In the order the profile must keep: the four libraries of the install profile first, then the
  // two of the version description.
  const std::vector<std::string> paths = {"net/minecraftforge/binarypatcher/1.1.1/binarypatcher-1.1.1.jar",
                                          "net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar",
                                          "de/oceanlabs/mcp/mcp_config/1.20.1/mcp_config-1.20.1-mappings.txt",
                                          "net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar",
                                          "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar",
                                          "org/ow2/asm/asm/9.5/asm-9.5.jar"};
  std::string classpath;
  for (const auto& rel : paths) classpath += (classpath.empty() ? "" : ":") + t.lib(rel).string();
  // ${classpath} expands to all six libraries in the order of the library entries. ${version_name}
  // is the game's "1.20.1" and not the description's own id "1.20.1-forge-47.2.0", which gives
  // "-DignoreList=1.20.1.jar". The entry with rules adds no argument.
  LoaderProfile expected{"1.20.1-47.2.0",
                         "cpw.mods.bootstraplauncher.BootstrapLauncher",
                         {{"net.minecraftforge:binarypatcher", t.lib(paths[0])},
                          {"net.sf.jopt-simple:jopt-simple", t.lib(paths[1])},
                          {"de.oceanlabs.mcp:mcp_config:mappings@txt", t.lib(paths[2])},
                          {"net.minecraftforge:installertools", t.lib(paths[3])},
                          {"net.minecraftforge:forge:universal", t.lib(paths[4])},
                          {"org.ow2.asm:asm", t.lib(paths[5])}},
                         {"--launchTarget", "forgeclient"},
                         {"-DlibraryDirectory=" + t.paths.libraries().string(), "-DlegacyClassPath=" + classpath,
                          "-DignoreList=1.20.1.jar"},
                         work / "client-patched.jar"};
  EXPECT_EQ(*p, expected);
  // The libraries are counted together, 4 from the install profile and 2 from the version
  // description, hence 4 of 6 and then 6 of 6. The processor total of 2 includes the one for the
  // server, which is skipped without an event of its own.
  EXPECT_EQ(t.events, (std::vector<Event>{{"forge-meta", 0, 1},
                                          {"forge-installer", 0, 1},
                                          {"forge-installer", 1, 1},
                                          {"forge-libs", 4, 6},
                                          {"forge-libs", 6, 6},
                                          {"forge-processors", 2, 2}}));

  // Only the client processor ran, with every argument form resolved.
  EXPECT_EQ(lines_of(t.dir / "mains.txt"), (std::vector<std::string>{"proc.Patch"}));
  // {BINPATCH} has become the unpacked data_client.lzma in the work folder, the quotes around
  // 'patched' are gone, and {SERVER_ONLY} leaves an empty line after "--empty".
  EXPECT_EQ(
      lines_of(t.dir / "proc-proc.Patch.txt"),
      (std::vector<std::string>{"-cp", t.lib(paths[0]).string() + ":" + t.lib(paths[1]).string(), "proc.Patch",
                                "--clean", game_jar.string(), "--apply", (work / "data_client.lzma").string(), "--need",
                                t.lib(paths[2]).string(), "--name", "patched", "--side", "client", "--empty", "",
                                "--need", t.lib(paths[4]).string(), "--root", t.paths.root.string()}));
  EXPECT_EQ(test::read_file(work / "installer.jar"), f.jar());
  EXPECT_EQ(test::read_file(work / "client.jar"), "vanilla client");
  // The script copies its --apply file, so this text shows that the processor was handed the bytes
  // of data/client.lzma.
  EXPECT_EQ(test::read_file(work / "client-patched.jar"), "binpatch");
  EXPECT_EQ(test::read_file(t.lib(paths[4])), "universal");
  EXPECT_EQ(test::read_file(t.lib(paths[5])), "asm");  // downloaded first, kept by the payload
  EXPECT_FALSE(fs::exists(t.paths.root / "escape.jar"));
  // The stored form has to read back as the same profile, because later launches rely on it
  // instead of a new install.
  auto stored = parse_loader_profile(test::read_file(work / "loader-profile.json"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, expected);

  // Reused without any request.
  std::size_t requests = t.repo.requests().size();
  auto again = t.forge("1.20.1");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, expected);
  EXPECT_EQ(t.events, (std::vector<Event>{{"forge-ready", 1, 1}}));
  EXPECT_EQ(t.repo.requests().size(), requests);

  // Without the patched client the stored profile is unusable: the build list is asked again, the installer on
  // disk serves again.
  fs::remove(work / "client-patched.jar");
  auto rebuilt = t.forge("1.20.1");
  ASSERT_TRUE(rebuilt) << rebuilt.error().message();
  // Asked by the first and the third call; the second made no request. The installer was fetched
  // in the first call alone.
  EXPECT_EQ(t.repo.hits(kPromotions), 2);
  EXPECT_EQ(t.repo.hits(kForgeInstaller), 1);
  // With the installer already on disk, the library stage follows the build list directly and no
  // forge-installer event stands between them.
  EXPECT_EQ(t.events.front(), Event("forge-meta", 0, 1));
  EXPECT_EQ(std::get<0>(t.events[1]), "forge-libs");
}

// Each case breaks one step of an install that would otherwise succeed, so the reported error must
// come from that step.
TEST(ForgeInstall, Failures) {
  struct Case {
    const char* name;
    // Runs before the install. It may change the descriptions, provided it does so before it calls
    // f.jar().
    std::function<void(ModdedInstall&, ForgeSetup&)> serve;
    ErrorKind kind;
    std::string message;  // "@work" stands for the work folder; empty: only the kind is checked
  } cases[] = {
      {"no build for the version",
       [](ModdedInstall& t, ForgeSetup&) { t.repo.put(kPromotions, R"({"promos":{"1.20-latest":"46.0.1"}})"); },
       ErrorKind::Other, "no Forge build for MC 1.20.1"},
      {"promotions unreadable",
       [](ModdedInstall& t, ForgeSetup&) { t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":47}})"); },
       ErrorKind::Http, ""},
      {"promotions refused", [](ModdedInstall& t, ForgeSetup&) { t.repo.put(kPromotions, "down", 503); },
       ErrorKind::Http, ""},
      {"installer differs from its checksum",
       [](ModdedInstall& t, ForgeSetup& f) {
         // The jar itself is whole; the digest belongs to other bytes, so the comparison has to
         // fail.
         t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":"47.2.0"}})");
         t.repo.put(kForgeInstaller, f.jar());
         t.repo.put(std::string(kForgeInstaller) + ".sha1", crypto::sha1_hex("another jar"));
       },
       ErrorKind::HashMismatch, "hash mismatch for @work/installer.jar"},
      {"checksum file missing",
       [](ModdedInstall& t, ForgeSetup& f) {
         // No ".sha1" file is put for the jar, and the install must stop instead of going on with
         // an unchecked installer.
         t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":"47.2.0"}})");
         t.repo.put(kForgeInstaller, f.jar());
       },
       ErrorKind::Http, ""},
      {"installer without install_profile.json",
       [](ModdedInstall& t, ForgeSetup& f) {
         t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":"47.2.0"}})");
         t.serve_installer(kForgeInstaller, test::make_zip({{"version.json", f.version.dump()}}));
       },
       ErrorKind::Other, "installer missing install_profile.json"},
      {"library path leaving the libraries folder",
       [](ModdedInstall& t, ForgeSetup& f) {
         t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":"47.2.0"}})");
         // Added before jar() is called, or the archive would not contain it. Two levels up from
         // the libraries folder is outside the data folder altogether.
         f.version["libraries"].push_back(
             {{"name", "evil:lib:1"},
              {"downloads", {{"artifact", {{"path", "../../evil.jar"}, {"url", "http://x/"}}}}}});
         t.serve_installer(kForgeInstaller, f.jar());
       },
       ErrorKind::Other, "library evil:lib:1 has a path outside the libraries folder: ../../evil.jar"},
      {"library download fails",
       [](ModdedInstall& t, ForgeSetup& f) {
         t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":"47.2.0"}})");
         // Replaces the good answer that ForgeSetup has put under this path. The copy of asm in
         // the installer's payload does not make up for the failed download.
         t.repo.put("/forge-maven/org/ow2/asm/asm/9.5/asm-9.5.jar", "gone", 404);
         t.serve_installer(kForgeInstaller, f.jar());
       },
       ErrorKind::Http, ""},
      {"data file missing from the installer",
       [](ModdedInstall& t, ForgeSetup& f) {
         t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":"47.2.0"}})");
         // No processor refers to EXTRA, so the failure shows that data values are resolved
         // whether or not they are used.
         f.install_profile["data"]["EXTRA"] = {{"client", "/data/extra.bin"}};
         t.serve_installer(kForgeInstaller, f.jar());
       },
       ErrorKind::Other, "installer file data/extra.bin missing"},
      {"processor fails",
       [](ModdedInstall& t, ForgeSetup& f) {
         t.repo.put(kPromotions, R"({"promos":{"1.20.1-latest":"47.2.0"}})");
         t.serve_installer(kForgeInstaller, f.jar());
         // The script reads this code after it has copied the patched client. The work folder then
         // looks nearly complete, and yet no profile may be stored.
         test::write_file(t.dir / "exit", "2");
       },
       ErrorKind::Other, "processor proc.Patch failed: Some(2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and repository for every case, so neither files nor served answers carry over.
    ModdedInstall t;
    ForgeSetup f(t);
    c.serve(t, f);
    const fs::path work = t.paths.root / "versions" / "1.20.1-forge";
    auto p = t.forge("1.20.1");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), c.kind) << p.error().message();
    std::string message = c.message;
    // The folder is known only at run time, so the marker, five characters long, is replaced here.
    if (auto at = message.find("@work"); at != std::string::npos) message.replace(at, 5, work.string());
    if (!message.empty()) {
      EXPECT_EQ(p.error().message(), message);
    }
    // A stored profile marks a finished install and would be taken up by the next call, so a
    // failure at any step must not leave one.
    EXPECT_FALSE(fs::exists(work / "loader-profile.json"));
    EXPECT_FALSE(fs::exists(t.paths.root / "evil.jar"));
    if (c.kind == ErrorKind::HashMismatch) {
      // Nothing of the refused installer is left behind.
      EXPECT_TRUE(fs::is_empty(work));
    }
  }
}

TEST(ForgeInstall, InstallerOnDiskIsUsedWithoutARequest) {
  ModdedInstall t;
  ForgeSetup f(t);
  t.repo.put(kPromotions, R"({"promos":{"1.20.1-recommended":"47.3.0"}})");
  const fs::path work = t.paths.root / "versions" / "1.20.1-forge";
  // The repository has no installer in this test, so the install can succeed only with this copy.
  test::write_file(work / "installer.jar", f.jar());
  auto p = t.forge("1.20.1");
  ASSERT_TRUE(p) << p.error().message();
  // The version is built from the game version and the chosen build, not read from the jar, whose
  // libraries say 47.2.0.
  EXPECT_EQ(p->loader_version, "1.20.1-47.3.0");
  // The search covers the checksum file as well, since "installer.jar.sha1" contains the same
  // text.
  for (const auto& r : t.repo.requests()) EXPECT_EQ(r.find("installer.jar"), std::string::npos) << r;
  // A download would have put its forge-installer event at this place.
  EXPECT_EQ(std::get<0>(t.events[1]), "forge-libs");
  // The game's client jar was not there: nothing copied.
  EXPECT_FALSE(fs::exists(work / "client.jar"));
}

TEST(NeoForgeInstall, ChoosesTheBuildAndFindsAtExtFiles) {
  ModdedInstall t;
  // 1.21.1 gives the prefix 21.1. That fits 21.1.1 and 21.1.2-beta, of which the beta is passed
  // over; 21.10.5 belongs to another game version, although its text also begins with "21.1".
  t.repo.put("/neo-api/maven/versions/releases/net/neoforged/neoforge",
             R"({"isSnapshot":false,"versions":["21.0.1","21.1.1","21.1.2-beta","21.10.5"]})");
  const std::string m = t.repo.url("/neo-maven");
  const std::string tools = manifest_jar("Main-Class: proc.Neo\n");
  t.repo.put("/neo-maven/net/neoforged/installertools/installertools/2.1.2/installertools-2.1.2.jar", tools);
  const std::string mappings =
      "/neo-maven/net/neoforged/neoform/1.21.1-20240808.144430/"
      "neoform-1.21.1-20240808.144430-mappings.tsrg.lzma";
  t.repo.put(mappings, "tsrg");
  // An empty "sides" list does not limit the processor, so it runs for the client. MOJMAPS names a
  // file that nothing has put there: it is an output, so its path must be resolved without asking
  // that the file exists.
  json install_profile = {
      {"data", {{"MOJMAPS", {{"client", "[net.minecraft:client:1.21.1-20240808.144430:mappings@txt]"}}}}},
      {"processors",
       {{{"sides", json::array()},
         {"jar", "net.neoforged.installertools:installertools:2.1.2"},
         {"args",
          {"--need", "[net.neoforged:neoform:1.21.1-20240808.144430:mappings@tsrg.lzma]", "--out", "{MOJMAPS}"}}}}},
      {"libraries",
       {{{"name", "net.neoforged.installertools:installertools:2.1.2"}, {"url", m}},
        {{"name", "net.neoforged:neoform:1.21.1-20240808.144430:mappings@tsrg.lzma"}, {"url", m}}}}};
  // There is no mainClass, so the game's own main class is used. The older single text of
  // arguments is split at blanks, and the two spaces in a row must not produce an empty argument.
  // Without "libraries" the list comes from the install profile alone.
  json version = {{"id", "neoforge-21.1.1"}, {"minecraftArguments", "--tweakClass  cpw.Tweaker"}};
  t.serve_installer("/neo-maven/net/neoforged/neoforge/21.1.1/neoforge-21.1.1-installer.jar",
                    installer_jar(install_profile, version));

  auto p = t.neoforge("1.21.1");
  ASSERT_TRUE(p) << p.error().message();
  const fs::path tsrg =
      t.lib("net/neoforged/neoform/1.21.1-20240808.144430/neoform-1.21.1-20240808.144430-mappings.tsrg.lzma");
  EXPECT_EQ(p->loader_version, "21.1.1");
  EXPECT_EQ(p->main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(p->extra_game_args, (std::vector<std::string>{"--tweakClass", "cpw.Tweaker"}));
  EXPECT_TRUE(p->extra_jvm_args.empty());
  // This processor has no --apply argument, so no client-patched.jar was written and the vanilla
  // client is not replaced.
  EXPECT_FALSE(p->client_jar_override);
  ASSERT_EQ(p->library_entries.size(), 2u);
  // The "@ext" part stays in the key, with the version alone removed, while the path ends in the
  // real extension.
  EXPECT_EQ(p->library_entries[1],
            (std::pair<std::string, fs::path>{"net.neoforged:neoform:mappings@tsrg.lzma", tsrg}));
  EXPECT_EQ(test::read_file(tsrg), "tsrg");
  // The processor got the file that the library download wrote.
  auto args = lines_of(t.dir / "proc-proc.Neo.txt");
  // The seven are "-cp", the class path, the main class, "--need" and its file, "--out" and its
  // file; indexes 4 and 6 are therefore the two resolved paths.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[4], tsrg.string());
  EXPECT_EQ(args[6],
            t.lib("net/minecraft/client/1.21.1-20240808.144430/client-1.21.1-20240808.144430-mappings.txt").string());
  // Both libraries come from the install profile, so one event already reports 2 of 2.
  EXPECT_EQ(t.events, (std::vector<Event>{{"neoforge-meta", 0, 1},
                                          {"neoforge-installer", 0, 1},
                                          {"neoforge-installer", 1, 1},
                                          {"neoforge-libs", 2, 2},
                                          {"neoforge-processors", 1, 1}}));
  EXPECT_TRUE(fs::exists(t.paths.root / "versions" / "1.21.1-neoforge" / "loader-profile.json"));

  // The second call must stop at the stored profile, which the single ready event shows.
  auto again = t.neoforge("1.21.1");
  ASSERT_TRUE(again);
  EXPECT_EQ(t.events, (std::vector<Event>{{"neoforge-ready", 1, 1}}));

  // 1.19.2 gives the prefix 19.2, which fits nothing in the served list. The profile stored for
  // 1.21.1 must not be offered in its place.
  auto none = t.neoforge("1.19.2");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no NeoForge build for MC 1.19.2");
}

}  // namespace
}  // namespace morva::loader::modded
