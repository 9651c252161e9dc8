/*
 * Checks how resource packs and shader packs are listed, installed, switched and removed, with
 * real files in a temporary directory and downloads from a local file server. The functions take
 * the subfolder as text, so the tests cover which subfolders are accepted as well as which file
 * names. There is no catalogue here: a pack is described by its file alone, through its name, its
 * size and whether it ends in .disabled. Refused and failed calls are followed by a look at the
 * folder to see that it did not change.
 */
#include "mods/resources.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "file_server.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

namespace fs = std::filesystem;
using mods::InstalledResource;

struct PacksTest : ::testing::Test {
  test::TempDir dir;
  Paths paths{dir.path() / "data"};
  std::shared_ptr<net::HttpClient> client = *net::HttpClient::create("MorvaLauncher/test");
  test::FileServer server;
  fs::path folder(const char* sub = "resourcepacks") const { return paths.instance_dir("inst") / sub; }
  // Throws when the folder does not exist, so a test has to write something there before calling
  // it.
  std::vector<std::string> files_in(const fs::path& d) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PacksTest, ListingRules) {
  // An instance that does not exist gives an empty list, not an error.
  auto none = mods::list_resources(paths, "no-such-instance", "shaderpacks");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Only regular files whose name ends in .zip, matched with case and after at most one .disabled
  // is cut off, are listed. So e.zip.disabled.disabled drops out, as e.zip.disabled remains, and
  // so does .disabled, which leaves an empty name. The folder f.zip and the link g.zip are skipped
  // despite their names, even though the link leads to a listed pack.
  test::write_file(folder() / "b.zip", "bb");
  test::write_file(folder() / "A.zip.disabled", "aaa");
  test::write_file(folder() / "c.txt", "c");
  test::write_file(folder() / "d.ZIP", "d");
  test::write_file(folder() / "e.zip.disabled.disabled", "e");
  test::write_file(folder() / ".disabled", "x");
  fs::create_directories(folder() / "f.zip");
  fs::create_symlink(folder() / "b.zip", folder() / "g.zip");
  auto list = mods::list_resources(paths, "inst", "resourcepacks");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (std::vector<InstalledResource>{{"A.zip", false, 3}, {"b.zip", true, 2}}));
}

TEST_F(PacksTest, SortsByUnicodeLowerCaseBytes) {
  // "\xC3\x84" is A with diaeresis: its lower-case form sorts by bytes after every ASCII letter.
  for (auto n : {"\xC3\x84" "b.zip", "\xC3\xA4" "a.zip", "z.zip", "_x.zip"}) test::write_file(folder() / n, "p");
  auto list = mods::list_resources(paths, "inst", "resourcepacks");
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (auto& r : *list) names.push_back(r.filename);
  // The two umlaut names share the lower-case bytes C3 A4, so the letters a and b after them
  // decide. Sorting the raw names would swap the two, as C3 84 is below C3 A4.
  EXPECT_EQ(names, (std::vector<std::string>{"_x.zip", "z.zip", "\xC3\xA4" "a.zip", "\xC3\x84" "b.zip"}));
}

// Both names have the key a.zip, so the sort must be stable to keep them as the folder yields
// them. The test needs a file system that tells case apart; elsewhere the second write would hit
// the first file and the size check would fail.
TEST_F(PacksTest, EqualKeysKeepFolderOrder) {
  test::write_file(folder() / "a.zip", "1");
  test::write_file(folder() / "A.zip", "22");
  std::vector<std::string> folder_order;
  for (auto& e : fs::directory_iterator(folder())) folder_order.push_back(e.path().filename().string());
  auto list = mods::list_resources(paths, "inst", "resourcepacks");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].filename, folder_order[0]);
  EXPECT_EQ((*list)[1].filename, folder_order[1]);
}

// Subfolder names are matched exactly: ResourcePacks is refused although it differs from the
// accepted name only in case. Install, remove and switch must all refuse a case with the same
// message.
TEST_F(PacksTest, SubdirAndNameChecks) {
  struct Case {
    const char* name;
    std::string subdir;
    std::string filename;
    std::string message;
  };
  const Case cases[] = {
      {"mods folder", "mods", "x.zip", "invalid subdir"},
      {"two dots", "..", "x.zip", "invalid subdir"},
      {"empty", "", "x.zip", "invalid subdir"},
      {"case differs", "ResourcePacks", "x.zip", "invalid subdir"},
      {"name leaves the folder", "shaderpacks", "../x.zip", "invalid filename"},
      {"empty name", "shaderpacks", "", "invalid filename"},
  };
  server.put("/x.zip", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = mods::install_resource(*client, paths, "inst", c.subdir, server.url("/x.zip"), c.filename, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    auto rm = mods::remove_resource(paths, "inst", c.subdir, c.filename);
    ASSERT_FALSE(rm);
    EXPECT_EQ(rm.error().message(), c.message);
    auto sw = mods::set_resource_enabled(paths, "inst", c.subdir, c.filename, true);
    ASSERT_FALSE(sw);
    EXPECT_EQ(sw.error().message(), c.message);
  }
  // The refused installs neither created a folder nor sent a request, so both checks come before
  // any work on disk or network.
  EXPECT_FALSE(fs::exists(paths.instance_dir("inst")));
  EXPECT_EQ(server.hits("/x.zip"), 0);

  auto bad_id = mods::list_resources(paths, "../../etc", "resourcepacks");
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().kind(), ErrorKind::InstanceNotFound);
}

TEST_F(PacksTest, InstallReplacesThroughPartFile) {
  const std::string body = "pack-v2";
  server.put("/pack.zip", body);
  test::write_file(folder("shaderpacks") / "pack.zip", "v1");
  std::string upper = crypto::sha1_hex(body);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

  // The upper-case digest is a mismatch here as well, which makes it a handy failing install: v1
  // must survive and nothing may be left beside it.
  auto bad = mods::install_resource(*client, paths, "inst", "shaderpacks", server.url("/pack.zip"), "pack.zip", upper);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::HashMismatch);
  EXPECT_EQ(files_in(folder("shaderpacks")), std::vector<std::string>{"pack.zip"});
  EXPECT_EQ(test::read_file(folder("shaderpacks") / "pack.zip"), "v1");

  auto good = mods::install_resource(*client, paths, "inst", "shaderpacks", server.url("/pack.zip"), "pack.zip",
                                     crypto::sha1_hex(body));
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(*good, "pack.zip");
  EXPECT_EQ(files_in(folder("shaderpacks")), std::vector<std::string>{"pack.zip"});
  EXPECT_EQ(test::read_file(folder("shaderpacks") / "pack.zip"), body);

  // No hash is given, so only the broken transfer can make this install fail. There was no cut.zip
  // before, and none may appear now.
  server.put_cut("/cut.zip", "abc", 100);
  auto cut =
      mods::install_resource(*client, paths, "inst", "shaderpacks", server.url("/cut.zip"), "cut.zip", std::nullopt);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), ErrorKind::Http);
  EXPECT_EQ(files_in(folder("shaderpacks")), std::vector<std::string>{"pack.zip"});
}

TEST_F(PacksTest, RemoveAndSwitch) {
  test::write_file(folder() / "x.zip", "on");
  test::write_file(folder() / "x.zip.disabled", "off");
  // Both forms exist, so the switch is refused rather than overwriting one pack with the other.
  auto conflict = mods::set_resource_enabled(paths, "inst", "resourcepacks", "x.zip", false);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().message(), "cannot switch x.zip: both x.zip and x.zip.disabled exist");
  EXPECT_EQ(test::read_file(folder() / "x.zip"), "on");
  EXPECT_EQ(test::read_file(folder() / "x.zip.disabled"), "off");

  // One call deletes both forms. The second call finds neither and still succeeds, so removal can
  // be repeated.
  ASSERT_TRUE(mods::remove_resource(paths, "inst", "resourcepacks", "x.zip"));
  EXPECT_TRUE(files_in(folder()).empty());
  ASSERT_TRUE(mods::remove_resource(paths, "inst", "resourcepacks", "x.zip"));

  test::write_file(folder() / "y.zip", "y");
  ASSERT_TRUE(mods::set_resource_enabled(paths, "inst", "resourcepacks", "y.zip", false));
  // Switching off twice must not add a second .disabled, a form the listing would no longer show.
  ASSERT_TRUE(mods::set_resource_enabled(paths, "inst", "resourcepacks", "y.zip", false));
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{"y.zip.disabled"});
  ASSERT_TRUE(mods::set_resource_enabled(paths, "inst", "resourcepacks", "y.zip", true));
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{"y.zip"});
}

}  // namespace
}  // namespace morva
