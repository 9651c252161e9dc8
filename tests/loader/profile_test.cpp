/*
 * Checks the JSON file in which a loader profile is kept: how its text is parsed, the exact bytes
 * written, when a stored profile may be used again, and where the file lives. Profiles go out
 * through store_cached and come back through parse_loader_profile or load_cached, so the writer
 * and the reader are held to the same form. The tests that write files do so inside a temporary
 * folder of their own.
 */
#include "loader/profile.hpp"

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace morva::loader {
namespace {

namespace test = morva::test;

// Serves both as input and as expected output: the reading table parses it, and the storing test
// compares the written file with it byte for byte. The two-space indent, the key order, the
// explicit null and the lack of a final newline therefore all matter.
constexpr const char* kFull = R"({
  "loader_version": "0.16.9",
  "main_class": "Knot",
  "library_entries": [
    [
      "net.fabricmc:fabric-loader",
      "/l/loader.jar"
    ]
  ],
  "extra_game_args": [
    "--a"
  ],
  "extra_jvm_args": [
    "-Db=1"
  ],
  "client_jar_override": null
})";

TEST(LoaderProfileFile, ReadingTable) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // Looked at only for rows that parse. A row that leaves it out expects no override.
    bool has_override = false;
  } cases[] = {
      {"complete", kFull, true},
      {"unknown key ignored",
       R"({"x":1,"loader_version":"1","main_class":"M","library_entries":[],"extra_game_args":[],"extra_jvm_args":[]})",
       true},
      {"override set",
       R"({"loader_version":"1","main_class":"M","library_entries":[],"extra_game_args":[],"extra_jvm_args":[],"client_jar_override":"/v/client-patched.jar"})",
       true, true},
      {"missing extra_jvm_args", R"({"loader_version":"1","main_class":"M","library_entries":[],"extra_game_args":[]})",
       false},
      {"missing loader_version", R"({"main_class":"M","library_entries":[],"extra_game_args":[],"extra_jvm_args":[]})",
       false},
      {"missing main_class", R"({"loader_version":"1","library_entries":[],"extra_game_args":[],"extra_jvm_args":[]})",
       false},
      {"missing library_entries", R"({"loader_version":"1","main_class":"M","extra_game_args":[],"extra_jvm_args":[]})",
       false},
      {"missing extra_game_args", R"({"loader_version":"1","main_class":"M","library_entries":[],"extra_jvm_args":[]})",
       false},
      {"key given twice",
       R"({"loader_version":"1","loader_version":"2","main_class":"M","library_entries":[],"extra_game_args":[],"extra_jvm_args":[]})",
       false},
      {"pair of three",
       R"({"loader_version":"1","main_class":"M","library_entries":[["a","b","c"]],"extra_game_args":[],"extra_jvm_args":[]})",
       false},
      {"pair with a number",
       R"({"loader_version":"1","main_class":"M","library_entries":[["a",1]],"extra_game_args":[],"extra_jvm_args":[]})",
       false},
      {"argument not text",
       R"({"loader_version":"1","main_class":"M","library_entries":[],"extra_game_args":[1],"extra_jvm_args":[]})",
       false},
      {"override not text",
       R"({"loader_version":"1","main_class":"M","library_entries":[],"extra_game_args":[],"extra_jvm_args":[],"client_jar_override":3})",
       false},
      {"array form is not the file's form", R"(["1","M",[],[],[]])", false},
      {"trailing text", std::string(kFull) + " x", false},
      {"key case matters",
       R"({"Loader_version":"1","main_class":"M","library_entries":[],"extra_game_args":[],"extra_jvm_args":[]})",
       false},
  };
  for (const auto& c : cases) {
    auto p = parse_loader_profile(c.text);
    // The error exists only when there is no value, so it is added to the failure text in that
    // case alone.
    EXPECT_EQ(p.has_value(), c.ok) << c.name << (p ? "" : ": " + p.error());
    if (p) {
      // An explicit null and an absent key must both come out as no override: the first row has
      // the null, the second lacks the key.
      EXPECT_EQ(p->client_jar_override.has_value(), c.has_override) << c.name;
    }
  }
}

TEST(LoaderProfileFile, StoredFormAndRoundTrip) {
  test::TempDir dir;
  // Filled by position: version, main class, library pairs, game arguments, JVM arguments, and an
  // empty override that has to be written as null.
  LoaderProfile p{"0.16.9", "Knot", {{"net.fabricmc:fabric-loader", "/l/loader.jar"}}, {"--a"}, {"-Db=1"}, {}};
  fs::path file = dir / "versions" / "1.21.4-fabric" / "fabric-version.json";
  store_cached(file, p);  // creates the folder
  EXPECT_EQ(test::read_file(file), kFull);
  auto back = parse_loader_profile(test::read_file(file));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);

  // Stored over the file from the first half, so leftover old text would show up in the
  // comparison. Empty lists must come out as [] on one line.
  LoaderProfile empty{"1", "M", {}, {}, {}, fs::path("/v/c.jar")};
  store_cached(file, empty);
  EXPECT_EQ(test::read_file(file),
            "{\n  \"loader_version\": \"1\",\n  \"main_class\": \"M\",\n  \"library_entries\": [],\n"
            "  \"extra_game_args\": [],\n  \"extra_jvm_args\": [],\n  \"client_jar_override\": \"/v/c.jar\"\n}");
}

TEST(LoaderProfileFile, StoreFailuresAreQuiet) {
  test::TempDir dir;
  // A path that is not UTF-8 text cannot be written: the old file stays as it was.
  fs::path file = dir / "loader-profile.json";
  test::write_file(file, "old");
  // The byte 0xFF cannot occur in UTF-8. The store has to find this out before it touches the
  // target, or the old content would be lost.
  store_cached(file, LoaderProfile{"1", "M", {{"k", fs::path("/l/\xff.jar")}}, {}, {}, {}});
  EXPECT_EQ(test::read_file(file), "old");
  // A folder that cannot be created.
  test::write_file(dir / "blocker", "file");
  // A regular file stands where the parent folder should be, so creating the folders fails, and
  // that failure must not reach the caller as an exception.
  EXPECT_NO_THROW(store_cached(dir / "blocker" / "sub" / "loader-profile.json", LoaderProfile{"1", "M"}));
  EXPECT_FALSE(fs::exists(dir / "blocker" / "sub"));
}

TEST(LoaderProfileFile, ReuseCheck) {
  test::TempDir dir;
  fs::path jar = dir / "libraries" / "a.jar";
  fs::path folder_lib = dir / "libraries" / "folder";
  fs::path override_jar = dir / "v" / "client-patched.jar";
  test::write_file(jar, "jar");
  // A library entry may be a directory, so the reuse check must not insist on regular files.
  fs::create_directories(folder_lib);
  test::write_file(override_jar, "jar");
  struct Case {
    const char* name;
    LoaderProfile profile;
    // Passed to load_cached to say whether a missing override jar rules the profile out. The last
    // two rows store the same absent nope.jar: with true nothing comes back, with false the
    // profile does.
    bool check_override;
    bool want;
  } cases[] = {
      {"every jar present", LoaderProfile{"1", "M", {{"a:a", jar}}}, false, true},
      {"no libraries at all", LoaderProfile{"1", "M"}, true, true},
      {"a folder passes", LoaderProfile{"1", "M", {{"f:f", folder_lib}}}, false, true},
      {"a jar gone", LoaderProfile{"1", "M", {{"a:a", jar}, {"b:b", dir / "libraries" / "gone.jar"}}}, false, false},
      {"override present", LoaderProfile{"1", "M", {}, {}, {}, override_jar}, true, true},
      {"override missing, forge checks it", LoaderProfile{"1", "M", {}, {}, {}, dir / "v" / "nope.jar"}, true, false},
      {"override missing, fabric does not", LoaderProfile{"1", "M", {}, {}, {}, dir / "v" / "nope.jar"}, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets a folder of its own, so a row cannot read back a profile that an earlier one
    // stored.
    fs::path file = dir / "profiles" / std::to_string(++n) / "loader-profile.json";
    store_cached(file, c.profile);
    auto got = load_cached(file, c.check_override);
    EXPECT_EQ(got.has_value(), c.want) << c.name;
    if (got) {
      EXPECT_EQ(*got, c.profile) << c.name;
    }
  }
  // A file that is absent and one that does not parse both give an empty result.
  EXPECT_FALSE(load_cached(dir / "missing.json", false));
  test::write_file(dir / "broken.json", "{");
  EXPECT_FALSE(load_cached(dir / "broken.json", false));
}

TEST(LoaderProfileFile, FolderAndFileNames) {
  Paths paths("/data");
  struct Case {
    Loader loader;
    const char* want;
  } cases[] = {
      {Loader::Fabric, "/data/versions/1.21.4-fabric/fabric-version.json"},
      {Loader::Quilt, "/data/versions/1.21.4-quilt/loader-profile.json"},
      {Loader::Forge, "/data/versions/1.21.4-forge/loader-profile.json"},
      {Loader::NeoForge, "/data/versions/1.21.4-neoforge/loader-profile.json"},
  };
  // Fabric has a file name of its own. The other three share loader-profile.json and are told
  // apart by the folder, which ends in the loader's name.
  for (const auto& c : cases) EXPECT_EQ(profile_file(paths, "1.21.4", c.loader), fs::path(c.want)) << c.want;
}

}  // namespace
}  // namespace morva::loader
