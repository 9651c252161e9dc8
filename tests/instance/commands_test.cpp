/*
 * Drives the instance commands by name through test::call, with JSON arguments, against an
 * AppState whose data lives in a temporary folder. The fixture gives each test a fresh folder and
 * state, so no test depends on another. Checks look at three places: the command's reply or error
 * text, the list the state reports, and the files below the data root. The last two can differ, as
 * when a save fails but the change stays in memory.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "test_env.hpp"

namespace morva {
namespace {

using nlohmann::json;

class InstanceCommands : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path root = dir / "data";
  std::shared_ptr<AppState> state = test::make_state(root);

  json create(const std::string& name = "Survival") {
    auto r = test::call(state, "create_instance", json{{"name", name}, {"versionId", "1.21.4"}});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    // Dumped and parsed again so that the tests hold a plain json value, whatever JSON type the
    // reply uses.
    return json::parse(r->dump());
  }
  json list() { return json::parse(test::call(state, "list_instances")->dump()); }
};

TEST_F(InstanceCommands, CreateListRenameAndPersist) {
  EXPECT_EQ(list(), json::array());
  auto a = create("");
  EXPECT_EQ(a["name"], "");
  EXPECT_EQ(a["loader"], "vanilla");
  EXPECT_EQ(a["min_ram_mb"], 1024);
  EXPECT_TRUE(a["last_played"].is_null());
  EXPECT_TRUE(fs::is_directory(root / "instances" / a["id"].get<std::string>()));
  ASSERT_TRUE(test::call(state, "rename_instance", json{{"id", a["id"]}, {"name", " Neu "}}));
  // Loads the store from disk, which shows that the rename was saved and not just held in the
  // running state.
  auto reloaded = InstanceStore::load(Paths(root));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->instances.at(0).name, " Neu ");

  // An unknown id changes nothing and leaves the file alone (a save would replace its inode).
  struct stat before {}, after {};
  ASSERT_EQ(::stat((root / "instances.json").c_str(), &before), 0);
  auto missing = test::call(state, "rename_instance", json{{"id", "nope"}, {"name", "x"}});
  EXPECT_EQ(missing.error(), "instance not found: nope");
  ASSERT_EQ(::stat((root / "instances.json").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(InstanceCommands, CreateUsesSettingsDefaultsUnchanged) {
  // The minimum is above the maximum on purpose: creation takes both defaults as they are, unlike
  // update_instance_ram, which puts them in order.
  ASSERT_TRUE(test::call(state, "save_settings",
                         json{{"settings", {{"default_min_ram_mb", 8192}, {"default_max_ram_mb", 2048}}}}));
  auto a = create();
  EXPECT_EQ(a["min_ram_mb"], 8192);
  EXPECT_EQ(a["max_ram_mb"], 2048);
}

TEST_F(InstanceCommands, RamFloorAndOrder) {
  auto id = create()["id"];
  struct Case {
    std::uint32_t min, max, want_min, want_max;
  } cases[] = {{0, 0, 256, 256}, {100, 8192, 256, 8192}, {257, 0, 257, 257}, {4096, 1024, 4096, 4096},
               {1024, 8192, 1024, 8192}};
  for (const auto& c : cases) {
    ASSERT_TRUE(test::call(state, "update_instance_ram", json{{"id", id}, {"minRamMb", c.min}, {"maxRamMb", c.max}}));
    auto i = list()[0];
    EXPECT_EQ(i["min_ram_mb"], c.want_min) << c.min << "/" << c.max;
    EXPECT_EQ(i["max_ram_mb"], c.want_max) << c.min << "/" << c.max;
  }
  EXPECT_EQ(test::call(state, "update_instance_ram", json{{"id", "x"}, {"minRamMb", 1}, {"maxRamMb", 1}}).error(),
            "instance not found: x");
}

TEST_F(InstanceCommands, SetLoaderTouchesOnlyLoader) {
  auto id = create()["id"].get<std::string>();
  test::write_file(root / "instances" / id / "mods" / "a.jar", "jar");
  ASSERT_TRUE(test::call(state, "set_instance_loader", json{{"id", id}, {"loader", "fabric"}}));
  EXPECT_EQ(list()[0]["loader"], "fabric");
  EXPECT_TRUE(fs::exists(root / "instances" / id / "mods" / "a.jar"));
}

TEST_F(InstanceCommands, DuplicateCopiesTreeAndFollowsFileLinks) {
  auto id = create("Survival")["id"].get<std::string>();
  auto src = root / "instances" / id;
  test::write_file(src / "options.txt", "fov:90");
  test::write_file(src / "a/b/c/deep.txt", "deep");
  fs::create_directories(src / "empty");
  test::write_file(dir / "outside.txt", "linked");
  // The target lies outside the instance, so the copy has to hold the content as a regular file
  // and not another link.
  fs::create_symlink(dir / "outside.txt", src / "link.txt");

  auto r = test::call(state, "duplicate_instance", json{{"id", id}});
  ASSERT_TRUE(r) << r.error();
  auto copy = json::parse(r->dump());
  EXPECT_EQ(copy["name"], "Survival (1)");
  auto dst = root / "instances" / copy["id"].get<std::string>();
  EXPECT_EQ(test::read_file(dst / "options.txt"), "fov:90");
  EXPECT_EQ(test::read_file(dst / "a/b/c/deep.txt"), "deep");
  EXPECT_TRUE(fs::is_directory(dst / "empty"));
  EXPECT_FALSE(fs::is_symlink(dst / "link.txt"));
  EXPECT_EQ(test::read_file(dst / "link.txt"), "linked");
}

// Files that a write in progress holds for a moment (an options file being replaced, a mod downloading) are
// not copied; a file that vanishes while the copy runs does not fail it.
TEST_F(InstanceCommands, DuplicateLeavesOutFilesOfWritesInProgress) {
  auto id = create("Busy")["id"].get<std::string>();
  auto src = root / "instances" / id;
  test::write_file(src / "options.txt", "fov:90");
  test::write_file(src / ".options.txt.morva-pvp.bak.tmp-13882-b40c4667", "half");
  test::write_file(src / "mods" / "sodium.jar.part", "half a jar");
  test::write_file(src / "mods" / "lithium.jar", "jar");
  // Has a ".tmp-" ending like the options file above but no leading dot, and counts as the user's
  // own file that must be copied.
  test::write_file(src / "notes.tmp-1-0000abcd", "kept");

  auto r = test::call(state, "duplicate_instance", json{{"id", id}});
  ASSERT_TRUE(r) << r.error();
  auto dst = root / "instances" / json::parse(r->dump())["id"].get<std::string>();
  std::vector<std::string> copied;
  for (auto& e : fs::recursive_directory_iterator(dst))
    if (e.is_regular_file()) copied.push_back(fs::relative(e.path(), dst).string());
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"mods/lithium.jar", "notes.tmp-1-0000abcd", "options.txt"}));
}

TEST_F(InstanceCommands, DuplicateWithoutFolderAndWithFolderLink) {
  auto id = create()["id"].get<std::string>();
  // The entry stays listed while its folder is gone; duplicating must still succeed and make a
  // folder for the copy.
  fs::remove_all(root / "instances" / id);
  auto r = test::call(state, "duplicate_instance", json{{"id", id}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(fs::is_directory(root / "instances" / (*r)["id"].get<std::string>()));

  fs::create_directories(root / "instances" / id);
  // The link leads to a folder that contains the data root itself, so following it would lead back
  // into the instance being copied. The command reports an error instead.
  fs::create_directory_symlink(dir.path(), root / "instances" / id / "dirlink");
  auto bad = test::call(state, "duplicate_instance", json{{"id", id}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "io: the source path is neither a regular file nor a symlink to a regular file");
  // Three entries: the original, the copy made without a source folder, and the one whose copying
  // failed.
  EXPECT_EQ(list().size(), 3u);  // the copy stays listed
  EXPECT_EQ(test::call(state, "duplicate_instance", json{{"id", "nope"}}).error(), "instance not found: nope");
}

TEST_F(InstanceCommands, DeleteRemovesEntryAndFolderButNeverOutside) {
  auto id = create()["id"].get<std::string>();
  test::write_file(root / "instances" / id / "x.txt", "x");
  // The second round deletes an id that no longer exists, which must give the same null reply and
  // no error.
  for (int i = 0; i < 2; ++i) {
    auto r = test::call(state, "delete_instance", json{{"id", id}});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
  }
  EXPECT_FALSE(fs::exists(root / "instances" / id));
  EXPECT_EQ(list(), json::array());
  // Joined to the instances folder, "" and "." would name that folder itself and ".." the whole
  // data root. The call succeeds but must remove neither; the versions folder checked below stands
  // for the root.
  for (const char* bad : {"", ".", ".."}) {
    ASSERT_TRUE(test::call(state, "delete_instance", json{{"id", bad}}));
    EXPECT_TRUE(fs::is_directory(root / "instances")) << bad;
  }
  EXPECT_TRUE(fs::is_directory(root / "versions"));
}

TEST_F(InstanceCommands, FailedSaveKeepsChangeInMemory) {
  // A file cannot be renamed over or written to a directory, so each save of the store fails.
  fs::create_directories(root / "instances.json" / "blocker");  // a folder where the file goes
  auto r = test::call(state, "create_instance", json{{"name", "A"}, {"versionId", "1.21.4"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  // The command failed, yet the new instance is still listed from memory.
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(InstanceCommands, OpenFolderStartsXdgOpenWithCleanEnvironment) {
  test::TempDir bin;
  auto log = dir / "xdg.log";
  test::write_script(bin / "xdg-open", "#!/bin/sh\necho \"$1|${LD_LIBRARY_PATH-unset}|${GTK_PATH-unset}|${KEEP-unset}\" > " +
                                           log.string() + "\n");
  test::PathPrepend path(bin.path());
  ::setenv("LD_LIBRARY_PATH", "/evil", 1);
  ::setenv("GTK_PATH", "/evil", 1);
  ::setenv("KEEP", "yes", 1);
  // The id is in no store entry; a plain name is enough for the folder to be created and opened.
  auto r = test::call(state, "open_instance_folder", json{{"instanceId", "not-an-instance"}});
  ::unsetenv("LD_LIBRARY_PATH");
  ::unsetenv("GTK_PATH");
  ::unsetenv("KEEP");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_directory(root / "instances" / "not-an-instance"));
  // The program may still be running when the call returns, so this polls for up to 100 × 20 ms,
  // or two seconds.
  for (int i = 0; i < 100 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell creates the log before echo fills it, so an existing file may still be empty for a
  // moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test::read_file(log), (root / "instances" / "not-an-instance").string() + "|unset|unset|yes\n");
}

TEST_F(InstanceCommands, OpenFolderRefusesPathsAndReportsMissingProgram) {
  auto r = test::call(state, "open_instance_folder", json{{"instanceId", "../escape"}});
  EXPECT_EQ(r.error(), "instance not found: ../escape");
  EXPECT_FALSE(fs::exists(root / "escape"));

  test::TempDir empty;
  const char* old = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  auto missing = test::call(state, "open_instance_folder", json{{"instanceId", "abc"}});
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("xdg-open: ")) << missing.error();
  // The folder is created before the program is started, so it remains even though the start
  // failed.
  EXPECT_TRUE(fs::is_directory(root / "instances" / "abc"));
}

}  // namespace
}  // namespace morva
