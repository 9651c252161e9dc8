// The PvP boost: which jars it switches, in both directions, and the command with its flag.
#include "tuning/pvp_boost.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tuning_fixture.hpp"

namespace morva::tuning {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::listing;

// Takes its argument by value, so a result list can be compared without regard to the order it was
// filled in and without changing the result itself. The order is by bytes, so upper-case names
// come before lower-case ones.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The rows pin how far a match may reach. "Essential_Mod.jar" and "essential mod.jar" match
// because a separator follows the word, while "essentialaddons.jar" does not; "carpet-extra.jar"
// matches, plain "carpet.jar" does not. Case plays no part, and an empty name is simply not
// hostile.
TEST(PvpBoost, PatternsMatchLowerCasedNames) {
  struct Case {
    const char* name;
    bool hostile;
  } cases[] = {
      {"Essential-Container-1.0.jar", true},
      {"essential-loader.jar", true},
      {"essential mod.jar", true},
      {"Essential_Mod.jar", true},
      {"essential-x.jar", true},
      {"essentialaddons.jar", false},
      {"WaveyCapes.jar", true},
      {"VoiceChat-2.5.jar", true},
      {"tier-tagger.jar", true},
      {"TierTagger.jar", true},
      {"carpet-extra.jar", true},
      {"carpet.jar", false},
      {"CreativeCore.jar", true},
      {"ClearWaterLava.jar", true},
      {"FullBrightnessToggle.jar", true},
      {"NoDeathAnimation.jar", true},
      {"MarlowCrystal.jar", true},
      {"ShulkerBoxTooltip.jar", true},
      {"sodium-0.6.jar", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_pvp_hostile(c.name), c.hostile) << c.name;
}

struct PvpBoostTest : ::testing::Test {
  // The declaration order matters: `paths` is built from `dir` and `mods` from `paths`, and
  // members are initialised from top to bottom.
  test::TempDir dir;
  Paths paths{dir / "data"};
  fs::path mods = paths.instance_dir("inst") / "mods";

  void SetUp() override {
    // Each file holds its own name as content. The set mixes hostile jars that are on, hostile
    // jars already off (with the suffix in either case), harmless jars, and near misses: endings
    // such as ".zip", ".bak" and ".disabled-konflikt", and a name with the byte 0xFF, which is not
    // valid UTF-8.
    for (const char* f :
         {"Essential-Container-1.0.jar", "voicechat-fabric-2.5.jar", "sodium-0.6.jar", "WaveyCapes.jar.disabled",
          "CarPet-Extra.JAR", "X-voicechat.JAR.DISABLED", "essentialaddons.jar", "essential mod.jar",
          "voicechat-1.0.zip", "tiertagger.jar.disabled-konflikt", "waveycapes.jar.bak", "voicechat\xFF.jar"})
      test::write_file(mods / f, f);
    // Both forms present: neither is renamed, both keep their content.
    test::write_file(mods / "creativecore.jar", "on");
    test::write_file(mods / "creativecore.jar.disabled", "off");
    // A folder and a link named like hostile jars are renamed like files; the link's target is not touched.
    fs::create_directories(mods / "voicechat.jar");
    test::write_file(dir / "outside" / "shared.jar", "shared");
    fs::create_symlink(dir / "outside" / "shared.jar", mods / "carpet-link.jar");
  }
};

// Three calls run over one folder, so the state each leaves is the input of the next: off, off
// again, then on.
TEST_F(PvpBoostTest, SwitchesOffAndBackOn) {
  auto off = apply_pvp_boost(paths, "inst", true);
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_TRUE(off->enabled.empty());
  // The result reports the names as they were before the rename, which is why "CarPet-Extra.JAR"
  // still shows its upper-case ending here.
  EXPECT_EQ(sorted(off->disabled),
            (std::vector<std::string>{"CarPet-Extra.JAR", "Essential-Container-1.0.jar", "carpet-link.jar",
                                      "essential mod.jar", "voicechat-fabric-2.5.jar", "voicechat.jar"}));
  // Comparing the whole folder also catches renames that should not have happened. Six entries
  // change their name and the total stays at sixteen. The ending is normalised on the way:
  // "CarPet-Extra.JAR" becomes "CarPet-Extra.jar.disabled".
  const std::set<std::string> after_off = {"Essential-Container-1.0.jar.disabled",
                                           "voicechat-fabric-2.5.jar.disabled",
                                           "sodium-0.6.jar",
                                           "WaveyCapes.jar.disabled",
                                           "CarPet-Extra.jar.disabled",
                                           "X-voicechat.JAR.DISABLED",
                                           "essentialaddons.jar",
                                           "essential mod.jar.disabled",
                                           "voicechat-1.0.zip",
                                           "tiertagger.jar.disabled-konflikt",
                                           "waveycapes.jar.bak",
                                           "voicechat\xFF.jar",
                                           "creativecore.jar",
                                           "creativecore.jar.disabled",
                                           "voicechat.jar.disabled",
                                           "carpet-link.jar.disabled"};
  EXPECT_EQ(listing(mods), after_off);
  EXPECT_EQ(test::read_file(mods / "creativecore.jar"), "on");
  EXPECT_EQ(test::read_file(mods / "creativecore.jar.disabled"), "off");
  EXPECT_TRUE(fs::is_symlink(mods / "carpet-link.jar.disabled"));
  EXPECT_EQ(test::read_file(dir / "outside" / "shared.jar"), "shared");
  EXPECT_EQ(listing(dir / "outside"), std::set<std::string>{"shared.jar"});

  // The same direction again renames nothing.
  auto again = apply_pvp_boost(paths, "inst", true);
  ASSERT_TRUE(again);
  // A default-made result has two empty lists, so a repeated call succeeds and reports no change.
  EXPECT_EQ(*again, PvpBoostResult{});
  EXPECT_EQ(listing(mods), after_off);

  auto on = apply_pvp_boost(paths, "inst", false);
  ASSERT_TRUE(on) << on.error().message();
  EXPECT_TRUE(on->disabled.empty());
  // Switching on goes by name, not by a record of what was switched off before: WaveyCapes and
  // X-voicechat were off from the start and come on too, making eight names instead of six. These
  // are the new names. "CarPet-Extra.jar" does not get its old ".JAR" back, while
  // "X-voicechat.JAR" keeps it because only the ".DISABLED" part is cut.
  EXPECT_EQ(
      sorted(on->enabled),
      (std::vector<std::string>{"CarPet-Extra.jar", "Essential-Container-1.0.jar", "WaveyCapes.jar", "X-voicechat.JAR",
                                "carpet-link.jar", "essential mod.jar", "voicechat-fabric-2.5.jar", "voicechat.jar"}));
  EXPECT_EQ(test::read_file(mods / "creativecore.jar"), "on");
  EXPECT_EQ(test::read_file(mods / "creativecore.jar.disabled"), "off");
  EXPECT_TRUE(fs::is_directory(mods / "voicechat.jar"));
  EXPECT_TRUE(fs::exists(mods / "tiertagger.jar.disabled-konflikt"));
}

TEST(PvpBoostFolder, MissingFolderCreatedLinkedFolderRefused) {
  test::TempDir dir;
  Paths paths{dir / "data"};
  // The function receives only the paths and an id, so an instance that no store knows is accepted
  // and its mods folder is made.
  auto r = apply_pvp_boost(paths, "fresh", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(to_json(*r).dump(), R"({"disabled":[],"enabled":[]})");
  EXPECT_TRUE(fs::is_directory(paths.instance_dir("fresh") / "mods"));

  test::write_file(dir / "shared-mods" / "voicechat.jar", "v");
  fs::create_directories(paths.instance_dir("linked"));
  // Here the mods folder itself is a link. Renaming inside it would change a folder outside the
  // instance, so the call must fail and voicechat.jar must keep its name.
  fs::create_directory_symlink(dir / "shared-mods", paths.instance_dir("linked") / "mods");
  r = apply_pvp_boost(paths, "linked", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(fs::exists(dir / "shared-mods" / "voicechat.jar"));

  // None of these is a plain folder name: joined to a parent path they would lead to the parent,
  // above it or into a nested folder.
  for (const char* bad : {"", ".", "..", "a/b"}) {
    auto b = apply_pvp_boost(paths, bad, true);
    ASSERT_FALSE(b) << bad;
    EXPECT_EQ(b.error(), LauncherError::instance_not_found(bad));
  }
}

struct PvpBoostCommand : test::InstanceTest {
  PvpBoostCommand() : InstanceTest("PvP") {}
};

TEST_F(PvpBoostCommand, RecordsTheFlagOfKnownInstancesOnly) {
  test::write_file(inst / "mods" / "WaveyCapes-1.5.jar", "w");

  auto r = test::call(state, "tuning_set_pvp_boost", {{"instanceId", id}, {"enable", true}});
  ASSERT_TRUE(r) << r.error();
  // The reply lists the old name when switching off; the opposite call below lists the restored
  // one.
  EXPECT_EQ(r->dump(), R"({"disabled":["WaveyCapes-1.5.jar"],"enabled":[]})");
  // The flag is read from the file on disk, which shows that it was saved and not just changed in
  // memory.
  auto stored = json::parse(test::read_file(state->paths.root / "instances.json"));
  EXPECT_EQ(stored["instances"][0]["pvp_boost_enabled"], true);

  r = test::call(state, "tuning_set_pvp_boost", {{"instanceId", id}, {"enable", false}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"disabled":[],"enabled":["WaveyCapes-1.5.jar"]})");
  stored = json::parse(test::read_file(state->paths.root / "instances.json"));
  EXPECT_EQ(stored["instances"][0]["pvp_boost_enabled"], false);

  // "no-such-instance" would be a valid folder name, yet the command refuses it. Unlike the direct
  // call with "fresh" above, the command needs an instance that exists in the store.
  for (const char* bad : {"", "..", "a/b", "no-such-instance"}) {
    r = test::call(state, "tuning_set_pvp_boost", {{"instanceId", bad}, {"enable", true}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("instance not found: ") + bad);
  }
  // The refusal has to come before the boost runs, since the boost would create the mods folder of
  // an unknown instance.
  EXPECT_FALSE(fs::exists(state->paths.instance_dir("no-such-instance")));
}

}  // namespace
}  // namespace morva::tuning
