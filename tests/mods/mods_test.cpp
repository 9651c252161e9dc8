/*
 * Runs the mod functions on real files in a temporary directory, with downloads served by a local
 * file server. A typical test lays out the mods folder or the catalogue file, calls one function,
 * then compares the folder, the catalogue and the returned value or error. The catalogue is keyed
 * by file name: listing takes titles, ids and icons from it, install can add or replace an entry,
 * and remove drops one. Many tests also check what a refused or failed call leaves behind, since
 * existing files must survive it.
 */
#include "mods/mods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "file_server.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

namespace fs = std::filesystem;
using mods::InstalledMod;
using mods::ModEntryMeta;

// The data directory starts without any instance, so a test sees just the files it writes itself.
// As paths is initialised from dir, the order of these two members matters.
struct ModsTest : ::testing::Test {
  test::TempDir dir;
  Paths paths{dir.path() / "data"};
  std::shared_ptr<net::HttpClient> client = *net::HttpClient::create("MorvaLauncher/test");
  test::FileServer server;

  fs::path mods() const { return mods::mods_dir(paths, "inst"); }
  // Returns the bare file names in sorted order, so that tests can compare them with a fixed list.
  // The error code passed to the iterator makes a missing folder yield an empty list instead of an
  // exception.
  std::vector<std::string> files_in(const fs::path& d) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(d, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A name is refused when it is empty, is one or two dots alone, or holds a slash, a backslash or a
// NUL byte. Dots inside a longer name are fine: a..b.jar passes because it cannot lead out of the
// folder.
TEST(ModsNames, SafeNameRule) {
  struct Case {
    const char* name;
    // A string_view with an explicit length carries the NUL byte into the call. Built from the
    // plain literal it would end at the NUL and test the harmless name a.
    std::string_view value;
    bool ok;
  };
  const Case cases[] = {
      {"plain jar", "sodium-0.5.jar", true},
      {"two dots inside", "a..b.jar", true},
      {"blanks and umlauts", "Mein Mod Ä.jar", true},
      {"empty", "", false},
      {"slash", "a/b.jar", false},
      {"backslash", "a\\b.jar", false},
      {"two dots alone", "..", false},
      {"single dot names the folder", ".", false},
      {"NUL byte", std::string_view("a\0b.jar", 7), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = mods::safe_name(c.value);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().message(), "invalid filename");
    }
  }
}

// The key turns each plus sign into an underscore and lower-cases the name, beyond ASCII too: the
// bytes C3 84 become C3 A4. A name that already is a key comes back unchanged, so applying the
// function twice does no harm.
TEST(ModsNames, NameKeys) {
  struct Case {
    const char* name;
    std::string_view value;
    std::string_view key;
  };
  const Case cases[] = {
      {"plus and case", "Fast+Chunks-2.1.0+mc1.21.4.jar", "fast_chunks-2.1.0_mc1.21.4.jar"},
      {"already a key", "fast_chunks-2.1.0_mc1.21.4.jar", "fast_chunks-2.1.0_mc1.21.4.jar"},
      {"non-ASCII upper case", "\xC3\x84rger+Mod.JAR", "\xC3\xA4rger_mod.jar"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mods::mod_name_key(c.value), c.key);
  }
  // Four names fall into two keys: the first two differ by plus signs and case, the last two by
  // case alone.
  auto keys = mods::mod_name_keys({"Fast+Chunks-2.1.0+mc1.21.4.jar", "fast_chunks-2.1.0_mc1.21.4.jar", "Lithium.jar",
                                   "LITHIUM.jar"});
  EXPECT_EQ(keys, (std::unordered_set<std::string>{"fast_chunks-2.1.0_mc1.21.4.jar", "lithium.jar"}));
}

TEST_F(ModsTest, ListingWithoutFolderIsEmptyAndCreatesNothing) {
  auto list = mods::list(paths, "inst");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // Looks at the instance folder, not just the mods folder inside it, so a listing that creates
  // any parent directory fails here.
  EXPECT_FALSE(fs::exists(paths.instance_dir("inst")));
}

// A file counts when its name ends in .jar or in .disabled, both matched with case, so E.JAR is
// left out. The .disabled suffix is cut from the reported name and any base is accepted:
// notes.zip.disabled is listed as notes.zip, switched off. A suffix with more text after it, as in
// f.jar.disabled-konflikt, does not count.
TEST_F(ModsTest, ListingPicksJarsAndDisabledForms) {
  test::write_file(mods() / "a.jar", "aaa");
  test::write_file(mods() / "b.jar.disabled", "bbbbb");
  test::write_file(mods() / "c.txt", "c");
  test::write_file(mods() / "d.jar.part", "d");
  test::write_file(mods() / "E.JAR", "e");
  test::write_file(mods() / "notes.zip.disabled", "nn");
  test::write_file(mods() / "f.jar.disabled-konflikt", "f");
  test::write_file(mods() / "x.jar", "x1");
  test::write_file(mods() / "x.jar.disabled", "x22");
  auto list = mods::list(paths, "inst");
  ASSERT_TRUE(list);
  std::vector<std::tuple<std::string, bool, std::uint64_t>> got;
  for (auto& m : *list) got.emplace_back(m.filename, m.enabled, m.size);
  // Sorting the tuples takes the order of the listing out of this check. For equal names false
  // sorts before true, so the disabled x.jar with 3 bytes comes ahead of the enabled one with 2.
  std::sort(got.begin(), got.end());
  std::vector<std::tuple<std::string, bool, std::uint64_t>> want = {
      {"a.jar", true, 3}, {"b.jar", false, 5}, {"notes.zip", false, 2}, {"x.jar", false, 3}, {"x.jar", true, 2}};
  EXPECT_EQ(got, want);
}

// The sort key is the lower-cased title, or the lower-cased file name where there is no title.
// Here the keys are alpha, beta, same.jar twice, y.jar and zeta.jar, which gives the positions 0
// to 5 checked below.
TEST_F(ModsTest, ListingSortsByTitleThenNameKeepingFolderOrderForTies) {
  mods::InstanceMeta meta;
  meta.mods["b.jar"] = {"p1", "v1", "1.0", "beta", std::nullopt};
  meta.mods["a.jar"] = {"p2", "v2", "2.0", "Alpha", "https://icons/a.png"};
  meta.mods["y.jar"] = {"p3", "v3", "3.0", std::nullopt, std::nullopt};  // null title: sorts by name
  ASSERT_TRUE(mods::write_meta(paths, "inst", meta));
  for (auto n : {"zeta.jar", "b.jar", "a.jar", "y.jar", "Same.jar", "same.jar.disabled"})
    test::write_file(mods() / n, "x");
  auto list = mods::list(paths, "inst");
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (auto& m : *list) names.push_back(m.filename);
  // Has to be an ASSERT: the iterator ranges and the indexes up to 5 below are valid only with six
  // entries.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2), (std::vector<std::string>{"a.jar", "b.jar"}));
  EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()), (std::vector<std::string>{"y.jar", "zeta.jar"}));
  // "Same.jar" and "same.jar" share a key: they keep the folder's order.
  std::vector<std::string> folder;
  // The expected order is read from the folder itself, as the file system decides it and it can
  // differ between machines.
  for (auto& e : fs::directory_iterator(mods())) {
    auto n = e.path().filename().string();
    if (n == "Same.jar" || n == "same.jar.disabled") folder.push_back(n == "Same.jar" ? "Same.jar" : "same.jar");
  }
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.begin() + 4), folder);
  EXPECT_EQ((*list)[0].project_title, "Alpha");
  EXPECT_EQ((*list)[0].icon_url, "https://icons/a.png");
  EXPECT_EQ((*list)[4].project_id, "p3");
  // zeta.jar has no catalogue entry, so its catalogue fields stay absent rather than becoming
  // empty strings.
  EXPECT_FALSE((*list)[5].project_id.has_value());
}

// Keys are compared byte by byte: the underscore is 5F, z is 7A, and both lower-cased titles begin
// with C3 A4. That puts _x.jar first, then zeta.jar, then the title ending in a, then the one
// ending in b. Without lower-casing beyond ASCII, C3 84 would sort before C3 A4 and 1.jar would
// come before 2.jar.
TEST_F(ModsTest, ListingSortsByUnicodeLowerCaseBytes) {
  mods::InstanceMeta meta;
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, the b would become part of the escape.
  meta.mods["1.jar"] = {"p1", "v1", "1", "\xC3\x84" "b", std::nullopt};  // A with diaeresis, then b
  meta.mods["2.jar"] = {"p2", "v2", "2", "\xC3\xA4" "a", std::nullopt};  // a with diaeresis, then a
  ASSERT_TRUE(mods::write_meta(paths, "inst", meta));
  for (auto n : {"1.jar", "2.jar", "zeta.jar", "_x.jar"}) test::write_file(mods() / n, "x");
  auto list = mods::list(paths, "inst");
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (auto& m : *list) names.push_back(m.filename);
  EXPECT_EQ(names, (std::vector<std::string>{"_x.jar", "zeta.jar", "2.jar", "1.jar"}));
}

// Reading never reports an error: content that does not fit gives an empty catalogue, just like an
// empty object. It is all or nothing, so one entry without version_number also discards the valid
// entry beside it. Unknown keys such as extra are ignored, and project_title and icon_url may be
// missing or null.
TEST_F(ModsTest, CatalogueFileShapes) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t entries;
  };
  const Case cases[] = {
      {"no mods key", "{\"other\": 1}", 0},
      {"empty object", "{}", 0},
      {"null mods", "{\"mods\": null}", 0},
      {"missing version_number spoils the file",
       R"({"mods":{"a.jar":{"project_id":"p","version_id":"v","version_number":"1"},
                   "b.jar":{"project_id":"p","version_id":"v"}}})",
       0},
      {"duplicate key spoils the file", R"({"mods":{},"mods":{}})", 0},
      {"not json", "{", 0},
      {"two entries, optional fields absent or null",
       R"({"mods":{"a.jar":{"project_id":"p","version_id":"v","version_number":"1","icon_url":null},
                   "b.jar":{"project_id":"q","version_id":"w","version_number":"2","extra":true}}})",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(mods::meta_path(paths, "inst"), c.content);
    EXPECT_EQ(mods::read_meta(paths, "inst").mods.size(), c.entries);
    EXPECT_EQ(test::read_file(mods::meta_path(paths, "inst")), c.content);  // reading changes nothing
  }
}

// Fixes the exact bytes of the file: two-space indents, fields in a set order, null for an absent
// value and no newline at the end.
TEST_F(ModsTest, CatalogueIsWrittenPrettyWithNulls) {
  mods::InstanceMeta meta;
  meta.mods["a.jar"] = {"p", "v", "1.0", std::nullopt, "i"};
  ASSERT_TRUE(mods::write_meta(paths, "inst", meta));
  EXPECT_EQ(test::read_file(mods::meta_path(paths, "inst")),
            "{\n  \"mods\": {\n    \"a.jar\": {\n      \"project_id\": \"p\",\n      \"version_id\": \"v\",\n"
            "      \"version_number\": \"1.0\",\n      \"project_title\": null,\n      \"icon_url\": \"i\"\n"
            "    }\n  }\n}");
  // Writing replaces the whole catalogue and merges nothing, so an empty one wipes the entry
  // written above.
  ASSERT_TRUE(mods::write_meta(paths, "inst", {}));
  EXPECT_EQ(test::read_file(mods::meta_path(paths, "inst")), "{\n  \"mods\": {}\n}");
  EXPECT_EQ(mods::read_meta(paths, "inst"), mods::InstanceMeta{});
}

TEST_F(ModsTest, InstallChecksHashAndReplaces) {
  const std::string body = "jar-bytes-v2";
  const std::string good = crypto::sha1_hex(body);
  // The hash is compared with case, so the right digest in upper case still counts as a mismatch.
  std::string upper = good;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  server.put("/m.jar", body);
  server.put_status("/gone.jar", 404);
  server.put_cut("/cut.jar", "partial", 1000);

  // An absent sha1 skips the hash check, whereas an empty string is compared like any other value
  // and fails. The missing and cut downloads carry no hash, so their failure has to come from the
  // transfer. An absent error marks the case that must succeed.
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> sha1;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {"upper-case hash", "/m.jar", upper, ErrorKind::HashMismatch},
      {"empty hash", "/m.jar", "", ErrorKind::HashMismatch},
      {"wrong hash", "/m.jar", crypto::sha1_hex("other"), ErrorKind::HashMismatch},
      {"not found", "/gone.jar", std::nullopt, ErrorKind::Http},
      {"cut body", "/cut.jar", std::nullopt, ErrorKind::Http},
      {"good hash", "/m.jar", good, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old file back before each case, so a failed install can be seen to leave it alone
    // and the good one to replace it.
    test::write_file(mods() / "m.jar", "old");
    auto r = mods::install(*client, paths, "inst", server.url(c.path), "m.jar", c.sha1, std::nullopt);
    EXPECT_FALSE(fs::exists(mods() / "m.jar.part"));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), *c.error);
      if (*c.error == ErrorKind::HashMismatch) {
        // The message names the final target, not the temporary file that was hashed.
        EXPECT_EQ(r.error().message(), "hash mismatch for " + (mods() / "m.jar").string());
      }
      EXPECT_EQ(test::read_file(mods() / "m.jar"), "old");
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, (InstalledMod{"m.jar", body.size(), true}));
      EXPECT_EQ(test::read_file(mods() / "m.jar"), body);
    }
    // Comparing the whole folder catches a leftover under any temporary name, not just the .part
    // name checked above.
    EXPECT_EQ(files_in(mods()), std::vector<std::string>{"m.jar"});
  }
}

// Install does not insist on a .jar ending, and without a hash it keeps whatever body arrives.
TEST_F(ModsTest, InstallWithoutHashAcceptsAnyBodyAndNamesWithoutExtension) {
  server.put("/x", "anything");
  auto r = mods::install(*client, paths, "inst", server.url("/x"), "plain", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(test::read_file(mods() / "plain"), "anything");
  EXPECT_EQ(files_in(mods()), std::vector<std::string>{"plain"});
}

TEST_F(ModsTest, InstallFetchesOnlyHttpAddresses) {
  // The address points at a file that really exists, so the failure comes from its scheme and not
  // from a missing file.
  test::write_file(dir / "secret.txt", "secret");
  auto r = mods::install(*client, paths, "inst", "file://" + (dir / "secret.txt").string(), "s.jar", std::nullopt,
                         std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_FALSE(fs::exists(mods() / "s.jar"));
  EXPECT_FALSE(fs::exists(mods() / "s.jar.part"));
}

// Runs three installs of the same file in a row, and each step depends on the catalogue left by
// the one before.
TEST_F(ModsTest, InstallRecordsOrKeepsCatalogueEntry) {
  server.put("/a.jar", "a");
  ModEntryMeta first{"p", "v1", "1.0", "Title", std::nullopt};
  ModEntryMeta second{"p", "v2", "2.0", std::nullopt, "icon"};
  auto r = mods::install(*client, paths, "inst", server.url("/a.jar"), "a.jar", std::nullopt, first);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->project_title, "Title");
  EXPECT_EQ(mods::read_meta(paths, "inst").mods.at("a.jar"), first);
  // Without catalogue data the older entry stays.
  r = mods::install(*client, paths, "inst", server.url("/a.jar"), "a.jar", std::nullopt, std::nullopt);
  ASSERT_TRUE(r);
  // The returned mod reflects the metadata given to this call. The stored entry survives, as the
  // next line shows, but it is not copied into the result.
  EXPECT_FALSE(r->project_id.has_value());
  EXPECT_EQ(mods::read_meta(paths, "inst").mods.at("a.jar"), first);
  // With catalogue data it is replaced.
  r = mods::install(*client, paths, "inst", server.url("/a.jar"), "a.jar", std::nullopt, second);
  ASSERT_TRUE(r);
  EXPECT_EQ(mods::read_meta(paths, "inst").mods.at("a.jar"), second);
}

// All twelve installs update the same catalogue file. If two of them read it at the same time and
// then both wrote it back, the later write would drop the other's entry and the count would end
// below 12.
TEST_F(ModsTest, ConcurrentInstallsKeepEveryCatalogueEntry) {
  constexpr int n = 12;
  for (int i = 0; i < n; ++i) server.put("/m" + std::to_string(i) + ".jar", "mod " + std::to_string(i));
  std::vector<std::thread> threads;
  std::vector<char> ok(n, false);  // one byte per thread: vector<bool> packs the flags into shared words
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      auto name = "m" + std::to_string(i) + ".jar";
      auto r = mods::install(*client, paths, "inst", server.url("/" + name), name, std::nullopt,
                             ModEntryMeta{"p" + std::to_string(i), "v", "1", std::nullopt, std::nullopt});
      // Threads only store their outcome; the main thread checks it once all have been joined.
      ok[i] = r.has_value();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(ok.begin(), ok.end(), true), n);
  auto meta = mods::read_meta(paths, "inst");
  EXPECT_EQ(meta.mods.size(), static_cast<std::size_t>(n));
}

// Install has to add its entry to a catalogue it cannot parse. It starts a new one, which holds
// just n.jar, and keeps the broken file under another name with its bytes unchanged, so the old
// data can still be recovered.
TEST_F(ModsTest, UnreadableCatalogueIsKeptAsideNotOverwritten) {
  const std::string broken = "{\"mods\": {\"old.jar\": {\"project_id\": \"p\"";
  test::write_file(mods::meta_path(paths, "inst"), broken);
  server.put("/n.jar", "n");
  auto r = mods::install(*client, paths, "inst", server.url("/n.jar"), "n.jar", std::nullopt,
                         ModEntryMeta{"p", "v", "1", std::nullopt, std::nullopt});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(mods::read_meta(paths, "inst").mods.size(), 1u);
  int kept = 0;
  for (auto& e : fs::directory_iterator(paths.instance_dir("inst"))) {
    auto n = e.path().filename().string();
    // The part of the name after this prefix is not fixed, so the copy is found by its prefix.
    // Exactly one must exist.
    if (n.starts_with("morva-meta.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(test::read_file(e.path()), broken);
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(ModsTest, SwitchingRenamesAndRefusesToOverwrite) {
  // Off, off again, on, on again.
  test::write_file(mods() / "a.jar", "A");
  ASSERT_TRUE(mods::set_enabled(paths, "inst", "a.jar", false));
  EXPECT_EQ(files_in(mods()), std::vector<std::string>{"a.jar.disabled"});
  // Asking for the state a mod already has succeeds and changes nothing, and so does switching a
  // mod that has no file at all.
  ASSERT_TRUE(mods::set_enabled(paths, "inst", "a.jar", false));
  EXPECT_EQ(files_in(mods()), std::vector<std::string>{"a.jar.disabled"});
  ASSERT_TRUE(mods::set_enabled(paths, "inst", "a.jar", true));
  ASSERT_TRUE(mods::set_enabled(paths, "inst", "a.jar", true));
  EXPECT_EQ(files_in(mods()), std::vector<std::string>{"a.jar"});
  ASSERT_TRUE(mods::set_enabled(paths, "inst", "missing.jar", true));

  // Both forms present: neither direction overwrites the other.
  test::write_file(mods() / "a.jar.disabled", "A-old");
  // With both files present even the direction that would need no rename is refused: enabling
  // a.jar fails although a.jar is there.
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    auto r = mods::set_enabled(paths, "inst", "a.jar", enabled);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Other);
    EXPECT_EQ(r.error().message(), "cannot switch a.jar: both a.jar and a.jar.disabled exist");
    EXPECT_EQ(test::read_file(mods() / "a.jar"), "A");
    EXPECT_EQ(test::read_file(mods() / "a.jar.disabled"), "A-old");
  }
}

// Removing a.jar takes away the enabled file, the disabled file and the catalogue entry in one
// call, and leaves b.jar and its entry in place.
TEST_F(ModsTest, RemoveDeletesBothFormsAndTheEntry) {
  mods::InstanceMeta meta;
  meta.mods["a.jar"] = {"p", "v", "1", std::nullopt, std::nullopt};
  meta.mods["b.jar"] = {"q", "w", "2", std::nullopt, std::nullopt};
  ASSERT_TRUE(mods::write_meta(paths, "inst", meta));
  test::write_file(mods() / "a.jar", "A");
  test::write_file(mods() / "a.jar.disabled", "A2");
  test::write_file(mods() / "b.jar", "B");
  ASSERT_TRUE(mods::remove(paths, "inst", "a.jar"));
  EXPECT_EQ(files_in(mods()), std::vector<std::string>{"b.jar"});
  EXPECT_EQ(mods::read_meta(paths, "inst").mods.size(), 1u);

  // Neither form present: success, and the catalogue file is still written.
  fs::remove(mods::meta_path(paths, "other"));
  ASSERT_TRUE(mods::remove(paths, "other", "none.jar"));
  EXPECT_EQ(test::read_file(mods::meta_path(paths, "other")), "{\n  \"mods\": {}\n}");
}

// Each case has either a bad id or a bad file name, never both, so the expected message shows
// which check refused the call.
TEST_F(ModsTest, BadIdsAndNamesTouchNothing) {
  server.put("/a.jar", "a");
  // This file lies directly in the instances folder, outside any single instance, and must keep
  // its content through every refused call.
  test::write_file(dir / "data" / "instances" / "victim.jar", "keep");
  struct Case {
    const char* name;
    std::string id;
    std::string filename;
    std::string message;
  };
  const Case cases[] = {
      {"parent id", "..", "victim.jar", "instance not found: .."},
      {"id with slash", "a/../..", "victim.jar", "instance not found: a/../.."},
      {"empty id", "", "victim.jar", "instance not found: "},
      {"name with slash", "inst", "../victim.jar", "invalid filename"},
      {"name with backslash", "inst", "..\\victim.jar", "invalid filename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto i = mods::install(*client, paths, c.id, server.url("/a.jar"), c.filename, std::nullopt, std::nullopt);
    auto s = mods::set_enabled(paths, c.id, c.filename, false);
    auto r = mods::remove(paths, c.id, c.filename);
    auto l = mods::list(paths, c.id);
    ASSERT_FALSE(i);
    ASSERT_FALSE(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(i.error().message(), c.message);
    EXPECT_EQ(s.error().message(), c.message);
    EXPECT_EQ(r.error().message(), c.message);
    // Listing takes no file name, so it can be expected to fail only in the cases with a bad id.
    if (c.message != "invalid filename") {
      ASSERT_FALSE(l);
      EXPECT_EQ(l.error().message(), c.message);
    }
    EXPECT_EQ(test::read_file(dir / "data" / "instances" / "victim.jar"), "keep");
  }
  // No request reached the server, so ids and names are checked before the download starts.
  EXPECT_EQ(server.hits("/a.jar"), 0);
}

}  // namespace
}  // namespace morva
