// The resource-pack tools: listing, switching one pack, switching all off.
#include "tuning/resourcepacks.hpp"

#include <gtest/gtest.h>

#include <set>

#include "tuning_fixture.hpp"

namespace morva::tuning {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::listing;

struct PacksTest : test::InstanceTest {
  PacksTest() : InstanceTest("Packs") {}
  fs::path packs;

  void SetUp() override {
    // The base SetUp must run first: it creates the instance and fills `id` and `inst`, from which
    // `packs` is derived.
    InstanceTest::SetUp();
    packs = inst / "resourcepacks";
    // The content lengths serve as the sizes expected in the listing, for example five bytes for
    // A.zip.disabled.
    test::write_file(packs / "b.zip", "bb");
    test::write_file(packs / "A.zip.disabled", "aaaaa");
    test::write_file(packs / "c.txt", "c");
    test::write_file(packs / "D.ZIP", "d");
    fs::create_directories(packs / "e.zip");
    // The suffix is there twice; the listing is expected to strip both and show "f.zip" as off.
    test::write_file(packs / "f.zip.disabled.disabled", "fff");
    // Without its suffix this name is empty, so it is no pack.
    test::write_file(packs / ".disabled", "x");
    // These two names differ only in case, so the fixture needs a file system that tells them
    // apart.
    test::write_file(packs / "Pack.zip", "P");
    test::write_file(packs / "pack.zip", "p");
    test::write_file(packs / "h.zip", "on");
    test::write_file(packs / "h.zip.disabled", "off");
    test::write_file(packs / "bad\xFF.zip", "?");
    test::write_file(dir / "outside" / "g-target.zip", "g");
    fs::create_symlink(dir / "outside" / "g-target.zip", packs / "g.zip");
  }
  // Adds the instance id to a copy of the arguments, so a test names only what is special to its
  // command.
  Reply call(const char* command, json args = json::object()) {
    args["instanceId"] = id;
    return test::call(state, command, args);
  }
  Reply set(const std::string& name, bool enabled) {
    return call("tuning_set_resourcepack_enabled", {{"filename", name}, {"enabled", enabled}});
  }
};

// Seven of the thirteen entries are packs. Left out are c.txt, D.ZIP (the ending is matched with
// its case), the folder e.zip, the link g.zip, the bare ".disabled" and the name that is not valid
// UTF-8.
TEST_F(PacksTest, ListsRegularZipFilesSortedWithoutCase) {
  auto r = call("tuning_list_resourcepacks");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 7u) << r->dump();
  std::set<std::string> entries;
  for (const auto& p : *r) entries.insert(p.dump());
  // The entries are compared as serialised text, so the order of the keys counts too. A set leaves
  // the order of the entries to the checks below.
  EXPECT_EQ(entries, (std::set<std::string>{
                         R"({"filename":"A.zip","enabled":false,"size":5})",
                         R"({"filename":"b.zip","enabled":true,"size":2})",
                         R"({"filename":"f.zip","enabled":false,"size":3})",
                         R"({"filename":"h.zip","enabled":true,"size":2})",
                         R"({"filename":"h.zip","enabled":false,"size":3})",
                         R"({"filename":"Pack.zip","enabled":true,"size":1})",
                         R"({"filename":"pack.zip","enabled":true,"size":1})",
                     }));
  // Order by lower-cased name; the pairs with equal lower-cased names keep the file system's order.
  std::vector<std::string> names;
  for (const auto& p : *r) names.push_back(p["filename"]);
  EXPECT_EQ(names[0], "A.zip");
  EXPECT_EQ(names[1], "b.zip");
  EXPECT_EQ(names[2], "f.zip");
  // A set folds equal names together, so a single element means that both places hold h.zip.
  EXPECT_EQ(std::set<std::string>({names[3], names[4]}), (std::set<std::string>{"h.zip"}));
  EXPECT_EQ(std::set<std::string>({names[5], names[6]}), (std::set<std::string>{"Pack.zip", "pack.zip"}));
}

TEST_F(PacksTest, SwitchesOnePackAndNeverReplacesTheOtherForm) {
  auto r = set("A.zip", true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(test::read_file(packs / "A.zip"), "aaaaa");
  EXPECT_FALSE(fs::exists(packs / "A.zip.disabled"));
  ASSERT_TRUE(set("A.zip", true));  // already on: nothing to do
  // Taken after A.zip was switched on; the calls that follow are either refused or have nothing to
  // do, so this listing must hold to the end.
  auto before = listing(packs);
  // Switching a pack that is in neither form is a success without effect, not an error.
  ASSERT_TRUE(set("missing.zip", false));
  EXPECT_EQ(listing(packs), before);

  // Renaming h.zip to its off form would overwrite the file already there, so the call fails and
  // both contents survive.
  r = set("h.zip", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot switch h.zip: both h.zip and h.zip.disabled exist");
  EXPECT_EQ(test::read_file(packs / "h.zip"), "on");
  EXPECT_EQ(test::read_file(packs / "h.zip.disabled"), "off");

  // The backslash is refused as well, although it is an ordinary character in a Linux file name.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../b.zip", "/etc/passwd"}) {
    r = set(bad, false);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "invalid filename") << bad;
  }
  EXPECT_EQ(listing(packs), before);
}

TEST_F(PacksTest, DisableAllRenamesZipEntriesThatHaveRoom) {
  auto r = call("tuning_disable_all_resourcepacks");
  ASSERT_TRUE(r) << r.error();
  // b.zip, the folder e.zip, the link g.zip, Pack.zip and pack.zip; h.zip stays on (its off form exists).
  EXPECT_EQ(*r, 5);
  // The rules differ from the listing: a folder and a link are renamed here although they are not
  // listed. D.ZIP and the name with the byte 0xFF stay as they are.
  EXPECT_EQ(listing(packs),
            (std::set<std::string>{"b.zip.disabled", "A.zip.disabled", "c.txt", "D.ZIP", "e.zip.disabled",
                                   "f.zip.disabled.disabled", ".disabled", "Pack.zip.disabled", "pack.zip.disabled",
                                   "h.zip", "h.zip.disabled", "bad\xFF.zip", "g.zip.disabled"}));
  EXPECT_TRUE(fs::is_symlink(packs / "g.zip.disabled"));
  EXPECT_EQ(listing(dir / "outside"), std::set<std::string>{"g-target.zip"});
  EXPECT_EQ(test::read_file(packs / "h.zip"), "on");
  EXPECT_EQ(test::read_file(packs / "h.zip.disabled"), "off");

  // With no pack left that can be renamed, the count is zero even though h.zip is still on.
  r = call("tuning_disable_all_resourcepacks");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0);
}

TEST_F(PacksTest, MissingLinkedAndUnknownFolders) {
  fs::remove_all(packs);
  auto r = call("tuning_list_resourcepacks");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), "[]");
  r = call("tuning_disable_all_resourcepacks");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0);
  // With the folder gone, even switching a pack on succeeds, and no call may create the folder as
  // a side effect.
  ASSERT_TRUE(set("x.zip", true));
  EXPECT_FALSE(fs::exists(packs));

  // A folder that links out of the instance is listed but never renamed in.
  test::write_file(dir / "shared" / "s.zip", "s");
  // The link can take this place because the real folder was removed at the start of the test.
  fs::create_directory_symlink(dir / "shared", packs);
  r = call("tuning_list_resourcepacks");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"([{"filename":"s.zip","enabled":true,"size":1}])");
  // Both calls run while the list is built, before the first check, so the listing afterwards
  // judges the two together.
  for (auto attempt : {call("tuning_disable_all_resourcepacks"), set("s.zip", false)}) {
    ASSERT_FALSE(attempt);
    EXPECT_TRUE(attempt.error().starts_with("io: ")) << attempt.error();
  }
  EXPECT_EQ(listing(dir / "shared"), std::set<std::string>{"s.zip"});

  // One argument object serves all three commands. The message must name the id in each case, so a
  // bad id is what gets reported even where a filename is given too.
  for (const char* command :
       {"tuning_list_resourcepacks", "tuning_set_resourcepack_enabled", "tuning_disable_all_resourcepacks"}) {
    for (const char* bad : {"", "..", "a/b", "no-such-instance"}) {
      auto b = test::call(state, command, {{"instanceId", bad}, {"filename", "b.zip"}, {"enabled", false}});
      ASSERT_FALSE(b) << command << " " << bad;
      EXPECT_EQ(b.error(), std::string("instance not found: ") + bad);
    }
  }
}

}  // namespace
}  // namespace morva::tuning
