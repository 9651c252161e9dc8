// The mod and pack commands through the dispatcher.
#include <gtest/gtest.h>

#include "file_server.hpp"
#include "mods/mods.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sends mod and pack commands by name with JSON arguments, then checks the JSON reply or error
// text and what is left under the instance folder. gtest builds a new fixture for each test, so
// the temp folder, state and file server are not shared between tests. Within a test the calls
// build on each other: a file is put on the server, installed, switched off, listed and removed,
// and changing that order changes what the later checks see.
struct ModCommandsTest : ::testing::Test {
  test::TempDir dir;
  // Members are built in declaration order and destroyed in reverse, so dir has to stay above
  // state: its path is needed here, and the folder must outlive the state.
  std::shared_ptr<AppState> state = test::make_state(dir / "data");
  test::FileServer server;
  // The id must match the instance id sent in the commands, or the disk checks would look in
  // another folder.
  fs::path inst() const { return state->paths.instance_dir("inst"); }
};

TEST_F(ModCommandsTest, InstallListSwitchRemove) {
  server.put("/sodium.jar", "sodium-bytes");
  // The hash is taken from the same bytes the server hands out, so both literals have to change
  // together.
  json args = {{"instance_id", "inst"},     {"url", server.url("/sodium.jar")},
               {"filename", "sodium.jar"},  {"sha1", crypto::sha1_hex("sodium-bytes")},
               {"project_id", "AANobbMI"},  {"version_id", "v1"},
               {"version_number", "0.5.8"}, {"project_title", "Sodium"},
               {"icon_url", nullptr}};
  auto r = test::call(state, "install_mod", {{"args", args}});
  ASSERT_TRUE(r) << r.error();
  // This compares text, so key order counts too, and it is not the alphabetical order a default
  // nlohmann::json object would give. Size 12 is the length of "sodium-bytes".
  EXPECT_EQ(r->dump(), R"({"filename":"sodium.jar","size":12,"enabled":true,"project_id":"AANobbMI","version_id":"v1",)"
                       R"("version_number":"0.5.8","project_title":"Sodium","icon_url":null})");

  r = test::call(state, "set_mod_enabled", {{"instanceId", "inst"}, {"filename", "sodium.jar"}, {"enabled", false}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  r = test::call(state, "list_instance_mods", {{"instanceId", "inst"}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["enabled"], false);
  // The title comes from the install arguments, so this shows that the record survives switching
  // the mod off.
  EXPECT_EQ((*r)[0]["project_title"], "Sodium");

  // The mod is disabled at this point, yet it is still addressed by its plain file name.
  r = test::call(state, "remove_instance_mod", {{"instanceId", "inst"}, {"filename", "sodium.jar"}});
  ASSERT_TRUE(r) << r.error();
  r = test::call(state, "list_instance_mods", {{"instanceId", "inst"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  // Removal has to drop the metadata entry as well as the file.
  EXPECT_TRUE(mods::read_meta(state->paths, "inst").mods.empty());
}

TEST_F(ModCommandsTest, InstallModNeedsAllThreeCatalogueKeys) {
  server.put("/a.jar", "a");
  // Array form, version_number missing (null): installed, nothing recorded, catalogue fields null.
  json args = json::array({"inst", server.url("/a.jar"), "a.jar", nullptr, "P", "V", nullptr, "Title", "icon"});
  // Array values go by position, in the key order of the object form above.
  auto r = test::call(state, "install_mod", {{"args", args}});
  ASSERT_TRUE(r) << r.error();
  // "P", "V", "Title" and "icon" were sent, but one missing key of the three turns all five fields
  // null.
  for (auto key : {"project_id", "version_id", "version_number", "project_title", "icon_url"})
    EXPECT_TRUE((*r)[key].is_null()) << key;
  EXPECT_TRUE(fs::exists(inst() / "mods" / "a.jar"));
  EXPECT_FALSE(fs::exists(inst() / "morva-meta.json"));
}

TEST_F(ModCommandsTest, InstallModArgumentErrors) {
  struct Case {
    const char* name;
    json args;
    std::string contains;
  };
  const Case cases[] = {
      {"missing url", {{"instance_id", "i"}, {"filename", "a.jar"}}, "missing field `url`"},
      {"number for sha1", {{"instance_id", "i"}, {"url", "u"}, {"filename", "a"}, {"sha1", 5}}, "invalid type"},
      {"not a record", 5, "struct InstallModArgs"},
      {"short array", json::array({"i", "u", "a.jar"}), "struct InstallModArgs with 9 elements"},
  };
  // Each row fails on the shape of its arguments, so no file is put on the server.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = test::call(state, "install_mod", {{"args", c.args}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.contains), std::string::npos) << r.error();
    // The message must also name the command, whichever argument was wrong.
    EXPECT_NE(r.error().find("install_mod"), std::string::npos) << r.error();
  }
}

TEST_F(ModCommandsTest, PackCommandsRoundTrip) {
  server.put("/pack.zip", "zipbytes");
  auto r = test::call(state, "install_resource",
                      {{"instanceId", "inst"},
                       {"subdir", "resourcepacks"},
                       {"url", server.url("/pack.zip")},
                       {"filename", "pack.zip"},
                       {"sha1", nullptr}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "pack.zip");
  r = test::call(state, "set_resource_enabled",
                 {{"instanceId", "inst"}, {"subdir", "resourcepacks"}, {"filename", "pack.zip"}, {"enabled", false}});
  ASSERT_TRUE(r) << r.error();
  r = test::call(state, "list_instance_resources", {{"instanceId", "inst"}, {"subdir", "resourcepacks"}});
  ASSERT_TRUE(r) << r.error();
  // The listing keeps the plain name and shows the switch only in enabled. Size 8 is the length of
  // "zipbytes".
  EXPECT_EQ(r->dump(), R"([{"filename":"pack.zip","enabled":false,"size":8}])");
  r = test::call(state, "remove_instance_resource",
                 {{"instanceId", "inst"}, {"subdir", "resourcepacks"}, {"filename", "pack.zip"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  // The pack was disabled before removal, so the path checked is the one with the .disabled
  // suffix.
  EXPECT_FALSE(fs::exists(inst() / "resourcepacks" / "pack.zip.disabled"));
}

TEST_F(ModCommandsTest, BadSubdirAndNameOrder) {
  // Both bad: install reports the name first, the other commands the folder.
  json base = {{"instanceId", "inst"}, {"subdir", "mods"}, {"filename", "../x.zip"}};
  // Copies keep base free of the extra key each command needs.
  json install = base;
  install["url"] = server.url("/x.zip");
  auto r = test::call(state, "install_resource", install);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid filename");
  r = test::call(state, "remove_instance_resource", base);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid subdir");
  json sw = base;
  sw["enabled"] = true;
  r = test::call(state, "set_resource_enabled", sw);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid subdir");
  r = test::call(state, "list_instance_resources", {{"instanceId", "inst"}, {"subdir", ".."}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid subdir");
  // Refused calls must not even create the instance folder.
  EXPECT_FALSE(fs::exists(inst()));
}

}  // namespace
}  // namespace morva
