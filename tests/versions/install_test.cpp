/*
 * Runs install_version against a FakeGame on loopback and judges it from outside: by the files on
 * disk, the server's hit count for a route, the progress events and the kind of error. A typical
 * test adds a manifest entry, publishes the version, installs, then changes the disk or the server
 * and installs again. The fixture's install() clears the recorded events, so expectations about
 * one run must come before the next. The InstallHelpers tests at the end call the rule, key and
 * download helpers directly, without a server.
 */
#include "versions/install.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "fake_game.hpp"
#include "test_env.hpp"

namespace morva::versions::install {
namespace {

namespace fs = std::filesystem;
using Event = std::tuple<std::string, std::uint64_t, std::uint64_t>;
using Events = std::vector<Event>;

// The data folder is a path below the temporary folder that the fixture itself does not create, so
// a test can tell whether an install made it.
struct InstallTest : ::testing::Test {
  test::TempDir dir;
  Paths paths{dir.path() / "data"};
  test::FakeGame game;
  Events events;

  // The callback keeps a pointer to the fixture, so it must not outlive it. The stage name is
  // copied because a string_view does not own its text.
  ProgressFn recorder() {
    return [this](std::string_view stage, std::uint64_t cur, std::uint64_t total) {
      events.emplace_back(std::string(stage), cur, total);
    };
  }
  Result<VersionMeta> install(const std::string& id) {
    events.clear();
    return install_version(*game.client, game.endpoints, paths, id, recorder());
  }
  // Repeats the expected layout, two hex digits and then the full hash, independently of the code
  // under test.
  fs::path object_path(int i) const {
    std::string h = test::FakeGame::asset_hash(i);
    return paths.assets_objects() / h.substr(0, 2) / h;
  }
  int object_hits(int i) const {
    std::string h = test::FakeGame::asset_hash(i);
    return game.server.hits("/assets/" + h.substr(0, 2) + "/" + h);
  }
  // Picks the events of one stage in the order they arrived, for tests that do not care about the
  // other stages.
  Events stage(const std::string& name) const {
    Events out;
    for (const auto& e : events)
      if (std::get<0>(e) == name) out.push_back(e);
    return out;
  }
};

// Four runs over one data folder: a full install, one answered by the marker, one that checks the
// files again, and one that fails because the manifest cannot be had.
TEST_F(InstallTest, FullInstallThenMarkerFastPathThenRecheck) {
  game.add_entry("1.0");
  game.publish_version("1.0", 9, 120);

  auto meta = install("1.0");
  ASSERT_TRUE(meta.has_value()) << meta.error().message();
  EXPECT_EQ(meta->id, "1.0");
  fs::path vdir = paths.version_dir("1.0");
  EXPECT_EQ(test::read_file(vdir / "1.0.jar"), "client jar of 1.0");
  EXPECT_EQ(test::read_file(vdir / ".installed-v1"), "1");
  // Number 8 is the last of the nine libraries, so the incomplete last group of four is covered
  // too.
  EXPECT_EQ(test::read_file(paths.libraries() / test::FakeGame::lib_path(8)), "library 8 of 1.0");
  EXPECT_TRUE(fs::exists(paths.assets_indexes() / "idx-1.0.json"));
  for (int i = 0; i < 120; ++i) EXPECT_EQ(test::read_file(object_path(i)), test::FakeGame::asset_body(i)) << i;
  // Libraries report after every fourth and at the end, assets after every fiftieth and at the
  // end: 9 gives 4, 8, 9 and 120 gives 50, 100, 120. The exact list also fixes the order of the
  // stages.
  EXPECT_EQ(events, (Events{{"manifest", 1, 1},
                            {"client", 1, 1},
                            {"libraries", 4, 9},
                            {"libraries", 8, 9},
                            {"libraries", 9, 9},
                            {"assets", 50, 120},
                            {"assets", 100, 120},
                            {"assets", 120, 120}}));

  // Marker and version file present: nothing is fetched.
  int manifest_hits = game.server.hits(test::FakeGame::manifest_path());
  // The fast path reports a single "ready" event in place of the usual stages.
  auto again = install("1.0");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(events, (Events{{"ready", 1, 1}}));
  EXPECT_EQ(game.server.hits(test::FakeGame::manifest_path()), manifest_hits);

  // Without the marker the version is checked again: the manifest and nothing else that is in place.
  fs::remove(vdir / ".installed-v1");
  // Hit counts run on from the first install, so a count of 1 below means that the file was not
  // requested again.
  auto check = install("1.0");
  ASSERT_TRUE(check.has_value()) << check.error().message();
  EXPECT_EQ(game.server.hits(test::FakeGame::manifest_path()), manifest_hits + 1);
  EXPECT_EQ(game.server.hits("/meta/v/1.0.json"), 1);
  EXPECT_EQ(game.server.hits("/files/1.0/client.jar"), 1);
  EXPECT_EQ(game.server.hits("/meta/idx/1.0.json"), 1);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(object_hits(i), 1) << i;
  EXPECT_TRUE(fs::exists(vdir / ".installed-v1"));

  // Without the marker the manifest is needed even though every file is there.
  fs::remove(vdir / ".installed-v1");
  game.server.put_status(test::FakeGame::manifest_path(), 503);
  // The 503 must come back as an Http error; falling back to the files on disk would hide that the
  // version was not checked.
  auto offline = install("1.0");
  ASSERT_FALSE(offline.has_value());
  EXPECT_EQ(offline.error().kind(), ErrorKind::Http);
}

// Starts from four plain libraries and changes the list so that the accepted libraries, the
// downloads and the classpath entries differ in number.
TEST_F(InstallTest, RulesArtifactsAndProgressCadence) {
  game.add_entry("2.0");
  game.publish_version("2.0", 4, 0, [&](nlohmann::json& meta) {
    auto& libs = meta["libraries"];
    // With a single rule that names another system, nothing allows the library, so it is neither
    // fetched nor counted.
    libs[3]["rules"] = nlohmann::json::parse(R"([{"action":"allow","os":{"name":"osx"}}])");  // refused
    libs.push_back({{"name", "org.test:natives-only:1.0"}});                                  // no artifact
    libs.push_back({{"name", "org.test:empty-rules:1.0"}, {"rules", nlohmann::json::array()}});
    libs.push_back(libs[0]);
    // The first rule allows the copy and the second does not apply here, so the same jar is listed
    // twice.
    libs.back()["rules"] = nlohmann::json::parse(R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])");
  });
  // The library without an artifact counts towards the total but finishes no download. Progress
  // therefore stops at 4 of 5, and no closing 5 of 5 event may be expected.
  auto meta = install("2.0");
  ASSERT_TRUE(meta.has_value()) << meta.error().message();
  // Accepted: lib0, lib1, lib2, natives-only (no artifact), lib0 again -> total 5, four downloads finish.
  EXPECT_EQ(stage("libraries"), (Events{{"libraries", 4, 5}}));
  EXPECT_TRUE(stage("assets").empty());
  EXPECT_EQ(game.server.hits("/libs/" + test::FakeGame::lib_path(3)), 0);
  EXPECT_FALSE(fs::exists(paths.libraries() / test::FakeGame::lib_path(3)));

  auto cp = classpath_entries(*meta, paths, "2.0");
  std::vector<std::string> keys;
  for (const auto& [k, p] : cp) keys.push_back(k);
  // The repeated library stays in the list, in file order, and the library without an artifact
  // adds no entry. The client jar comes last under an empty key.
  EXPECT_EQ(keys, (std::vector<std::string>{"org.test:lib0", "org.test:lib1", "org.test:lib2", "org.test:lib0", ""}));
  EXPECT_EQ(cp.front().second, paths.libraries() / test::FakeGame::lib_path(0));
  EXPECT_EQ(cp.back().second, paths.version_dir("2.0") / "2.0.jar");
}

// A file already in place is judged by its size alone. The planted bodies would fail a hash check,
// so finding them unchanged proves that they were neither read nor fetched again.
TEST_F(InstallTest, PresentFilesOfTheRightSizeAreKeptUnread) {
  game.add_entry("3.0");
  game.publish_version("3.0", 2, 3);
  // Same length as the real bodies, other content.
  const std::size_t lib_size = std::string("library 1 of 3.0").size();
  // "library 1 of 3.0" has 16 characters, so 16 times 'x' passes for the real jar. With another
  // length the file would not count as present.
  test::write_file(paths.libraries() / test::FakeGame::lib_path(1), std::string(lib_size, 'x'));
  test::write_file(object_path(2), std::string(test::FakeGame::asset_body(2).size(), 'y'));
  auto meta = install("3.0");
  ASSERT_TRUE(meta.has_value()) << meta.error().message();
  EXPECT_EQ(test::read_file(paths.libraries() / test::FakeGame::lib_path(1)), std::string(lib_size, 'x'));
  EXPECT_EQ(game.server.hits("/libs/" + test::FakeGame::lib_path(1)), 0);
  EXPECT_EQ(object_hits(2), 0);
  // Object 1 was not planted and is fetched once, which shows that the asset stage did run.
  EXPECT_EQ(object_hits(1), 1);
}

TEST_F(InstallTest, RepeatedAssetHashIsFetchedOnce) {
  game.add_entry("4.0");
  // Adds a second name for object 0, so the index has four entries but three different hashes.
  game.publish_version("4.0", 0, 3, [&](nlohmann::json&) {
    game.index_objects["4.0"]["copy/of/zero"] = game.index_objects["4.0"]["minecraft/sounds/s0.ogg"];
  });
  auto meta = install("4.0");
  ASSERT_TRUE(meta.has_value()) << meta.error().message();
  EXPECT_EQ(object_hits(0), 1);
  EXPECT_EQ(test::read_file(object_path(0)), test::FakeGame::asset_body(0));
  // Progress counts index entries, not downloads: the total is 4 although three objects are
  // fetched. With fewer than fifty entries there is just the closing event.
  EXPECT_EQ(stage("assets"), (Events{{"assets", 4, 4}}));
}

// A download is written beside its target under a ".part" name, and the final name appears only
// once the body is complete. Otherwise a cut file could be taken for a finished one later.
TEST_F(InstallTest, CutBodyLeavesPartFileThatTheNextRunReplaces) {
  game.add_entry("5.0");
  game.publish_version("5.0", 0, 2);
  std::string h = test::FakeGame::asset_hash(1);
  std::string route = "/assets/" + h.substr(0, 2) + "/" + h;
  // Announces the object's stated size (a longer one is refused before any byte), then breaks off.
  game.server.put_cut(route, "asset obj", test::FakeGame::asset_body(1).size() - 9);
  auto failed = install("5.0");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Http);
  EXPECT_FALSE(fs::exists(object_path(1)));
  fs::path part = object_path(1);
  // += appends to the file name itself, whereas / would name a child of the object.
  part += ".part";
  EXPECT_EQ(test::read_file(part), "asset obj");
  // Without the marker the next run cannot take the fast path and has to look at the files again.
  EXPECT_FALSE(fs::exists(paths.version_dir("5.0") / ".installed-v1"));

  game.server.put(route, test::FakeGame::asset_body(1));
  auto ok = install("5.0");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(test::read_file(object_path(1)), test::FakeGame::asset_body(1));
  EXPECT_FALSE(fs::exists(part));
}

// An id becomes a folder name, so it is checked before anything is created or requested; the hit
// count of 0 at the end shows that not even the manifest was asked for.
TEST_F(InstallTest, UnsafeVersionIdIsRefusedBeforeAnyFolder) {
  // The last id needs its explicit length: built from the literal alone, the string would end at
  // the NUL and be the harmless "a".
  for (const std::string& id : std::vector<std::string>{"../evil", "a/b", "..", ".", "", std::string("a\0b", 3)}) {
    auto r = install(id);
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error().kind(), ErrorKind::Other) << id;
    EXPECT_FALSE(fs::exists(paths.root)) << id;
  }
  EXPECT_EQ(game.server.hits(test::FakeGame::manifest_path()), 0);
}

// One row per way an install can fail. Each row sets up its own server, and the run must give the
// stated kind, a message containing the text, and no marker.
TEST_F(InstallTest, FailureTable) {
  struct Case {
    const char* name;
    std::string id;
    std::function<void(test::FakeGame&, const std::string&)> setup;
    ErrorKind kind;
    std::string text;  // part of the message
  };
  // Changes the second of two libraries, hence "org.test:lib1" in the expected messages. The path
  // is captured by value because the returned setup runs after this call has ended.
  auto lib_path_is = [](std::string path) {
    return [path](test::FakeGame& g, const std::string& id) {
      g.add_entry(id);
      g.publish_version(id, 2, 1,
                        [&](nlohmann::json& m) { m["libraries"][1]["downloads"]["artifact"]["path"] = path; });
    };
  };
  // Adds one bad entry next to two good ones. The callback runs before the index is published, so
  // the index still matches its SHA-1 and the failure comes from the entry.
  auto asset_hash_is = [](std::string hash) {
    return [hash](test::FakeGame& g, const std::string& id) {
      g.add_entry(id);
      g.publish_version(id, 0, 2, [&](nlohmann::json&) { g.index_objects[id]["zzz"] = {{"hash", hash}, {"size", 3}}; });
    };
  };
  const Case cases[] = {
      {"id differs in case", "1.21.4-rc1", [](test::FakeGame& g, const std::string&) { g.add_entry("1.21.4-RC1"); },
       ErrorKind::VersionNotFound, "version not found: 1.21.4-rc1"},
      {"unknown version type in manifest", "t1",
       [](test::FakeGame& g, const std::string& id) {
         // The entry asked for is fine; the other one, with its unknown type, makes the whole
         // manifest unreadable.
         g.add_entry(id);
         g.add_entry("x", "pending");
       },
       ErrorKind::Http, "unknown variant `pending`"},
      {"manifest missing", "t2", [](test::FakeGame&, const std::string&) {}, ErrorKind::Http, "404"},
      {"version file 404", "t3", [](test::FakeGame& g, const std::string& id) { g.add_entry(id); }, ErrorKind::Http,
       "404"},
      {"library 404", "t4",
       [](test::FakeGame& g, const std::string& id) {
         g.add_entry(id);
         g.publish_version(id, 3, 1);
         g.server.put_status("/libs/" + test::FakeGame::lib_path(2), 404);
       },
       ErrorKind::Http, "404"},
      {"library of the wrong hash", "t5",
       [](test::FakeGame& g, const std::string& id) {
         g.add_entry(id);
         g.publish_version(id, 1, 0);
         // Replaces the body after publish_version has recorded the digest of "library 0 of t5",
         // so the served jar no longer matches the version file.
         g.server.put("/libs/" + test::FakeGame::lib_path(0), "tampered");
       },
       ErrorKind::HashMismatch, test::FakeGame::lib_path(0)},
      {"library path climbs out", "t6", lib_path_is("../../escape.jar"), ErrorKind::Other, "org.test:lib1"},
      {"library path absolute", "t7", lib_path_is("/tmp/escape.jar"), ErrorKind::Other, "org.test:lib1"},
      {"library path with dot", "t8", lib_path_is("a/./b.jar"), ErrorKind::Other, "org.test:lib1"},
      {"asset index id with slash", "t9",
       [](test::FakeGame& g, const std::string& id) {
         g.add_entry(id);
         g.publish_version(id, 0, 1, [](nlohmann::json& m) { m["assetIndex"]["id"] = "../idx"; });
       },
       ErrorKind::Other, "../idx"},
      {"asset hash climbs out", "t10", asset_hash_is("../../../../x"), ErrorKind::Other, "../../../../x"},
      {"asset hash too short", "t11", asset_hash_is("a"), ErrorKind::Other, "invalid asset object hash"},
      {"asset hash not hex", "t12", asset_hash_is("zz"), ErrorKind::Other, "invalid asset object hash"},
      {"asset entry not an object", "t13",
       [](test::FakeGame& g, const std::string& id) {
         g.add_entry(id);
         g.publish_version(id, 0, 1, [&](nlohmann::json&) { g.index_objects[id]["zzz"] = "text"; });
       },
       ErrorKind::Json, "expected struct AssetObject"},
      {"broken version file", "t14",
       [](test::FakeGame& g, const std::string& id) {
         g.add_entry(id);
         // Served directly, without publish_version, so that `mainClass` is absent.
         g.server.put("/meta/v/" + id + ".json", R"({"id":"t14"})");
       },
       ErrorKind::Json, "missing field `mainClass`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row keeps routes and manifest entries of earlier rows out. The folder
    // named after the id does the same for the files, and the checks after the loop find it again
    // by that id.
    test::FakeGame g;
    c.setup(g, c.id);
    Paths p{dir.path() / c.id};
    auto r = install_version(*g.client, g.endpoints, p, c.id, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
    EXPECT_FALSE(fs::exists(p.version_dir(c.id) / ".installed-v1"));
  }
  // The broken version file stays and fails every later launch the same way.
  EXPECT_TRUE(fs::exists(Paths{dir.path() / "t14"}.version_dir("t14") / "t14.json"));
  // A mismatching or missing download leaves neither the final file nor a temporary one.
  for (const char* id : {"t4", "t5"}) {
    // t4 fails on library 2 and t5 on library 0. The std::string makes == compare the text; two
    // char pointers would compare addresses.
    fs::path lib = Paths{dir.path() / id}.libraries() / test::FakeGame::lib_path(id == std::string("t4") ? 2 : 0);
    EXPECT_FALSE(fs::exists(lib)) << id;
    EXPECT_FALSE(fs::exists(net::temp_path(lib))) << id;
  }
}

TEST_F(InstallTest, MarkerThatCannotBeWrittenFailsWithIo) {
  game.add_entry("6.0");
  game.publish_version("6.0", 1, 1);
  // A folder that is not empty takes the marker's name, so no file can be written or moved there.
  // The install still gets through the jar and the objects, which shows that the marker comes
  // after them.
  fs::create_directories(paths.version_dir("6.0") / ".installed-v1" / "blocker");
  auto r = install("6.0");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(fs::exists(paths.version_dir("6.0") / "6.0.jar"));
  EXPECT_TRUE(fs::exists(object_path(0)));
}

// The last rule that applies decides, and a list in which none applies refuses the library; a
// missing list allows it. The expected values hold for Linux on x86_64, so another platform would
// need its own table.
TEST(InstallHelpers, LibraryRulesTable) {
  auto rule = [](std::string action, std::optional<std::string> name = {}, std::optional<std::string> arch = {}) {
    Rule r{std::move(action), std::nullopt};
    // Without a name or an architecture the rule gets no `os` and applies everywhere.
    if (name || arch) r.os = RuleOs{std::move(name), std::move(arch), std::nullopt};
    return r;
  };
  struct Case {
    const char* name;
    std::optional<std::vector<Rule>> rules;
    bool allowed;
  };
  const Case cases[] = {
      {"no rules", std::nullopt, true},
      {"empty rules", std::vector<Rule>{}, false},
      {"allow for osx only", std::vector<Rule>{rule("allow", "osx")}, false},
      {"allow, then disallow osx", std::vector<Rule>{rule("allow"), rule("disallow", "osx")}, true},
      {"allow, then disallow linux", std::vector<Rule>{rule("allow"), rule("disallow", "linux")}, false},
      {"allow linux x86_64", std::vector<Rule>{rule("allow", "linux", "x86_64")}, true},
      {"allow linux arm64", std::vector<Rule>{rule("allow", "linux", "arm64")}, false},
      {"allow any os, arch x86", std::vector<Rule>{rule("allow", std::nullopt, "x86")}, false},
      {"unknown action", std::vector<Rule>{rule("Allow")}, false},
      {"disallow, then allow", std::vector<Rule>{rule("disallow"), rule("allow")}, true},
  };
  for (const auto& c : cases) {
    Library lib{"a:b:1", std::nullopt, c.rules, std::nullopt};
    EXPECT_EQ(library_allowed(lib), c.allowed) << c.name;
  }
}

// The key drops the third field, the version, and keeps the fourth, the classifier, so that native
// jars differ from the main jar: a:b:c:d:e gives a:b:d. Coordinates with fewer than three fields
// come back unchanged.
TEST(InstallHelpers, MavenGaTable) {
  struct Case {
    const char* coords;
    const char* key;
  } cases[] = {
      {"org.lwjgl:lwjgl:3.3.3", "org.lwjgl:lwjgl"},
      {"org.lwjgl:lwjgl:3.3.3:natives-linux", "org.lwjgl:lwjgl:natives-linux"},
      {"a:b", "a:b"},
      {"a", "a"},
      {"a:b:c:d:e", "a:b:d"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maven_ga(c.coords), c.key) << c.coords;
}

TEST(InstallHelpers, AssetObjectDownloadJob) {
  net::Endpoints e;
  e.assets = "http://assets.test";
  // The first two characters of the hash become a folder in both the url and the path, so "ab12cd"
  // ends in ab/ab12cd. No file or server is touched.
  auto job = asset_object_download({"ab12cd", 7}, "/data/assets/objects", e);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->url, "http://assets.test/ab/ab12cd");
  EXPECT_EQ(job->path, fs::path("/data/assets/objects/ab/ab12cd"));
  EXPECT_EQ(job->sha1, "ab12cd");
  EXPECT_EQ(job->size, 7u);
  // The first two are too short to give a two-character folder; the others contain characters that
  // are not hex digits and could change the path. The full forty digits are not demanded, as the
  // six above show.
  for (const char* bad : {"a", "", "ab/cd", "..", "ab.cd", "ab\\cd"})
    EXPECT_FALSE(asset_object_download({bad, 1}, "/o", e).has_value()) << bad;
  EXPECT_TRUE(asset_object_download({"ABCDEF", 1}, "/o", e).has_value());  // passed on as given
}

}  // namespace
}  // namespace morva::versions::install
