// The ultra boost and its revert, and the fast-start and Aikar switches.
#include "tuning/ultra_boost.hpp"

#include <gtest/gtest.h>

#include "tuning_fixture.hpp"

namespace morva::tuning {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::tuning_fixture;

struct UltraBoostTest : test::InstanceTest {
  UltraBoostTest() : InstanceTest("Boost") {}
  fs::path options, sodium;

  // Only derives the two paths after the base has set `inst`; a test that needs one of the files
  // writes it itself.
  void SetUp() override {
    InstanceTest::SetUp();
    options = inst / "options.txt";
    sodium = inst / "config" / "sodium-options.json";
  }
  Reply call(const char* command) { return test::call(state, command, {{"instanceId", id}}); }
  // Parses the file anew on each call, so the checks see what was saved rather than the state in
  // memory.
  json settings_file() { return json::parse(test::read_file(state->paths.root / "settings.json")); }
};

// Boost and revert each run twice in a row, because either must be repeatable with the same bytes
// as the result.
TEST_F(UltraBoostTest, BoostThenRevertTwice) {
  test::write_file(options, tuning_fixture("options-game.txt"));
  test::write_file(inst / "mods" / "voicechat-fabric-2.5.jar", "v");
  test::write_file(inst / "mods" / "sodium-0.6.jar", "s");
  // Switched on beforehand so that the boost's switching it off can be seen in settings.json.
  ASSERT_TRUE(test::call(state, "tuning_set_aikar_flags", {{"enabled", true}}));

  for (int round = 0; round < 2; ++round) {
    auto r = call("tuning_ultra_boost");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(),
              R"({"options_written":true,"sodium_written":true,"gpu_registry_set":false,"aikar_enabled":false})");
    EXPECT_EQ(test::read_file(options), tuning_fixture("options-game.ultra.txt")) << round;
    EXPECT_EQ(test::read_file(sodium), tuning_fixture("sodium-options.json")) << round;
    EXPECT_EQ(settings_file()["aikar_flags"], false);
    // The ultra boost includes the PvP jar switch: the voicechat jar goes off and sodium stays on.
    // In the second round the jar is already off and must remain so.
    EXPECT_TRUE(fs::exists(inst / "mods" / "voicechat-fabric-2.5.jar.disabled"));
    EXPECT_TRUE(fs::exists(inst / "mods" / "sodium-0.6.jar"));
  }
  // The file equals the golden file, so a fixed size pins the golden file as well.
  EXPECT_EQ(test::read_file(sodium).size(), 584u);

  // Switched on again before the revert, which is expected to leave the flag off rather than bring
  // back an earlier value.
  ASSERT_TRUE(test::call(state, "tuning_set_aikar_flags", {{"enabled", true}}));
  // The first revert deletes the sodium file, so the second has none to delete and answers false.
  // options.txt still exists after the first, so it counts as reset both times.
  const char* answers[] = {R"({"sodium_deleted":true,"options_reset":true,"gpu_registry_removed":false})",
                           R"({"sodium_deleted":false,"options_reset":true,"gpu_registry_removed":false})"};
  for (const char* expected : answers) {
    auto r = call("tuning_revert_ultra_boost");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), expected);
    EXPECT_EQ(test::read_file(options), tuning_fixture("options-game.revert.txt"));
    EXPECT_FALSE(fs::exists(sodium));
    EXPECT_EQ(settings_file()["aikar_flags"], false);
    EXPECT_TRUE(fs::exists(inst / "mods" / "voicechat-fabric-2.5.jar"));
  }
  // The instance's own flags are not the boost's business.
  auto list = test::call(state, "list_instances");
  EXPECT_EQ((*list)[0]["pvp_boost_enabled"], false);
  EXPECT_EQ((*list)[0]["pvp_settings_enabled"], false);
}

TEST_F(UltraBoostTest, FromNothing) {
  auto r = apply_ultra_boost(state->paths, id);
  ASSERT_TRUE(r);
  // With no options.txt to start from, the file consists of the table's rows in table order, one
  // "key:value" line each.
  std::string expected;
  for (const auto& row : ultra_boost_options()) expected += std::string(row.key) + ":" + std::string(row.value) + "\n";
  EXPECT_EQ(test::read_file(options), expected);

  // Keys already present keep their line and get a new value: renderDistance goes from 12 to 6,
  // guiScale from 2 to 0. Missing keys follow after them. Twelve line ends in total mean two lines
  // replaced and ten added, with no key written twice.
  test::write_file(options, "renderDistance:12\nguiScale:2\n");
  ASSERT_TRUE(apply_ultra_boost(state->paths, id));
  auto text = test::read_file(options);
  EXPECT_TRUE(text.starts_with("renderDistance:6\nguiScale:0\nsimulationDistance:6\nparticles:minimal\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);

  // Revert on an instance with neither file: nothing is created.
  fs::remove(options);
  fs::remove(sodium);
  auto rev = call("tuning_revert_ultra_boost");
  ASSERT_TRUE(rev) << rev.error();
  EXPECT_EQ(rev->dump(), R"({"sodium_deleted":false,"options_reset":false,"gpu_registry_removed":false})");
  EXPECT_FALSE(fs::exists(options));
  EXPECT_FALSE(fs::exists(sodium));
}

TEST_F(UltraBoostTest, NoWriteThroughALinkedConfigFolder) {
  fs::create_directories(dir / "elsewhere");
  // The sodium file would go through this link into a folder outside the instance, so the boost
  // has to fail and leave that folder empty.
  fs::create_directory_symlink(dir / "elsewhere", inst / "config");
  auto r = call("tuning_ultra_boost");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // The revert deletes the sodium file, so the same rule must hold for deleting: a file reached
  // through the link stays.
  test::write_file(dir / "elsewhere" / "sodium-options.json", "theirs");
  r = call("tuning_revert_ultra_boost");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  EXPECT_EQ(test::read_file(dir / "elsewhere" / "sodium-options.json"), "theirs");
}

TEST_F(UltraBoostTest, BadOrUnknownIdChangesNothing) {
  // On success both commands switch this flag off. That it is still true at the end shows that the
  // id is checked before any setting is saved.
  ASSERT_TRUE(test::call(state, "tuning_set_aikar_flags", {{"enabled", true}}));
  for (const char* command : {"tuning_ultra_boost", "tuning_revert_ultra_boost"}) {
    for (const char* bad : {"", ".", "..", "a/b", "no-such-instance"}) {
      auto r = test::call(state, command, {{"instanceId", bad}});
      ASSERT_FALSE(r) << command << " " << bad;
      EXPECT_EQ(r.error(), std::string("instance not found: ") + bad);
    }
  }
  EXPECT_EQ(settings_file()["aikar_flags"], true);
  EXPECT_FALSE(fs::exists(state->paths.instance_dir("no-such-instance")));
}

TEST_F(UltraBoostTest, LaunchSwitchesSaveEveryTimeAndReportFailures) {
  struct Case {
    const char* command;
    const char* field;
  } cases[] = {{"tuning_set_fast_start", "fast_start"}, {"tuning_set_aikar_flags", "aikar_flags"}};
  const fs::path file = state->paths.root / "settings.json";
  for (const auto& c : cases) {
    // The repeated true covers a call that changes no value; the final false leaves the setting
    // off for the failure check below.
    for (bool value : {true, true, false}) {
      fs::remove(file);  // the same value again still writes the file
      auto r = test::call(state, c.command, {{"enabled", value}});
      ASSERT_TRUE(r) << c.command << ": " << r.error();
      EXPECT_TRUE(r->is_null());
      EXPECT_EQ(settings_file()[c.field], value) << c.command;
    }
    fs::remove(file);
    // A folder stands where the file belongs, so the save fails.
    fs::create_directories(file);  // settings.json cannot be replaced
    auto r = test::call(state, c.command, {{"enabled", true}});
    ASSERT_FALSE(r) << c.command;
    EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
    // The setting was false before the failed call. Reading true now shows that the new value
    // stays in memory although it could not be saved.
    auto shown = test::call(state, "get_settings");
    EXPECT_EQ((*shown)[c.field], true) << c.command;
    // Clears the obstacle and saves once more, so that the next case and the final check find a
    // proper file again.
    fs::remove_all(file);
    ASSERT_TRUE(test::call(state, c.command, {{"enabled", false}}));
  }
  auto s = settings_file();
  EXPECT_EQ(s["fast_start"], false);
  EXPECT_EQ(s["aikar_flags"], false);
}

}  // namespace
}  // namespace morva::tuning
