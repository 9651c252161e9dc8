// options.txt: the one-key edit, the PvP profile with its backup, and the set_pvp_settings command.
#include "tuning/options.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>

#include "tuning/ultra_boost.hpp"
#include "tuning_fixture.hpp"

namespace morva::tuning {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::tuning_fixture;

TEST(ApplyOption, EditsOneKeyAndNormalisesLineEnds) {
  struct Case {
    const char* name;
    std::string text, key, value, expected;
  } cases[] = {
      {"replace in place", "a:1\nb:2\n", "b", "3", "a:1\nb:3\n"},
      {"append a missing key", "a:1\nb:2\n", "c", "4", "a:1\nb:2\nc:4\n"},
      {"empty text", "", "k", "v", "k:v\n"},
      {"last line gains its end", "a:1", "z", "9", "a:1\nz:9\n"},
      {"crlf becomes lf", "a:1\r\nb:2\r\n", "b", "3", "a:1\nb:3\n"},
      {"cr kept on an unterminated last line", "a:1\r\nb:2\r", "c", "3", "a:1\nb:2\r\nc:3\n"},
      {"lone cr inside a line kept", "a:x\ry\n", "b", "1", "a:x\ry\nb:1\n"},
      {"blanks indent dropped", "  b:2\n", "b", "3", "b:3\n"},
      {"tab indent dropped", "\tb:2\n", "b", "3", "b:3\n"},
      {"no-break space indent dropped",
       "\xC2\xA0"
       "b:2\n",
       "b", "3", "b:3\n"},
      {"keys are case-sensitive", "B:2\n", "b", "3", "B:2\nb:3\n"},
      {"colon is part of the key", "fovEffectScale:1.0\nfov:0.0\n", "fov", "1.0", "fovEffectScale:1.0\nfov:1.0\n"},
      {"prefix key without its own line", "fovEffectScale:1.0\n", "fov", "1.0", "fovEffectScale:1.0\nfov:1.0\n"},
      {"every duplicate replaced", "a:1\nb:2\na:3\n", "a", "0", "a:0\nb:2\na:0\n"},
      {"blank lines and colonless lines stay", "a:1\n\n\nno colon\n", "b", "2", "a:1\n\n\nno colon\nb:2\n"},
      {"blank line before the final end is a line", "a\n\n", "b", "1", "a\n\nb:1\n"},
      {"value may be empty", "a:1\n", "a", "", "a:\n"},
      {"invalid utf-8 elsewhere keeps its bytes", "x:\xFF\xFE\r\ny:1\n", "y", "2", "x:\xFF\xFE\ny:2\n"},
      {"invalid byte before a key is no white space",
       "\xFF"
       "a:1\n",
       "a", "2",
       "\xFF"
       "a:1\na:2\n"},
  };
  for (auto& c : cases) {
    std::string text = c.text;
    apply_option(text, c.key, c.value);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(EditOptions, ProfileOnGameWrittenAndHandEditedFilesMatchGoldens) {
  struct Case {
    const char* input;
    const char* golden;
  } cases[] = {
      {"options-game.txt", "options-game.pvp.txt"},
      {"options-edited.txt", "options-edited.pvp.txt"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::write_file(dir / "options.txt", tuning_fixture(c.input));
    ASSERT_TRUE(edit_options(dir / "options.txt", pvp_profile())) << c.input;
    EXPECT_EQ(test::read_file(dir / "options.txt"), tuning_fixture(c.golden)) << c.input;
    // Written whole through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.input;
  }
}

TEST(EditOptions, LinkIsReplacedNotWrittenThrough) {
  test::TempDir dir;
  test::write_file(dir / "outside.txt", "renderDistance:12\n");
  fs::create_directory(dir / "inst");
  fs::create_symlink("../outside.txt", dir / "inst" / "options.txt");
  ASSERT_TRUE(edit_options(dir / "inst" / "options.txt", pvp_profile()));
  EXPECT_EQ(test::read_file(dir / "outside.txt"), "renderDistance:12\n");
  EXPECT_FALSE(fs::is_symlink(dir / "inst" / "options.txt"));
  EXPECT_TRUE(test::read_file(dir / "inst" / "options.txt").starts_with("renderDistance:5\n"));
}

TEST(EditOptions, UnreadableFileFailsAndStays) {
  test::TempDir dir;
  fs::create_directories(dir / "options.txt");  // a folder in the file's place
  auto r = edit_options(dir / "options.txt", pvp_profile());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(fs::is_directory(dir / "options.txt"));
}

struct PvpSettingsTest : test::InstanceTest {
  PvpSettingsTest() : InstanceTest("PvP") {}
  fs::path options, backup;

  void SetUp() override {
    InstanceTest::SetUp();
    options = inst / "options.txt";
    backup = inst / "options.txt.morva-pvp.bak";
  }
  Reply set(bool enable) { return test::call(state, "set_pvp_settings", {{"instanceId", id}, {"enable", enable}}); }
  bool flag() {
    auto list = test::call(state, "list_instances");
    return (*list)[0]["pvp_settings_enabled"];
  }
};

TEST_F(PvpSettingsTest, BackupMadeOnceAndRestoredByteForByte) {
  const std::string original = tuning_fixture("options-edited.txt");  // CRLF, invalid UTF-8, no final line end
  test::write_file(options, original);

  auto r = set(true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, true);
  EXPECT_TRUE(flag());
  EXPECT_EQ(test::read_file(backup), original);
  EXPECT_EQ(test::read_file(options), tuning_fixture("options-edited.pvp.txt"));

  // Switching on again re-applies the profile to today's file and keeps the first backup.
  test::write_file(options, "renderDistance:32\nguiScale:3\n");
  ASSERT_TRUE(set(true));
  EXPECT_EQ(test::read_file(backup), original);
  auto second = test::read_file(options);
  EXPECT_TRUE(second.starts_with("renderDistance:5\nguiScale:3\nsimulationDistance:6\n")) << second;

  r = set(false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, false);
  EXPECT_FALSE(flag());
  EXPECT_EQ(test::read_file(options), original);
  EXPECT_FALSE(fs::exists(backup));

  // Off from off: nothing on disk changes, the flag is still stored.
  test::write_file(options, "mine:1");
  ASSERT_TRUE(set(true));
  ASSERT_TRUE(set(false));
  EXPECT_EQ(test::read_file(options), "mine:1");
  r = set(false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, false);
  EXPECT_EQ(test::read_file(options), "mine:1");
  EXPECT_FALSE(fs::exists(backup));
}

TEST_F(PvpSettingsTest, WithoutOptionsFileBackupIsEmpty) {
  ASSERT_TRUE(set(true));
  EXPECT_EQ(test::read_file(backup), "");
  std::string expected;
  for (const auto& row : pvp_profile()) expected += std::string(row.key) + ":" + std::string(row.value) + "\n";
  EXPECT_EQ(test::read_file(options), expected);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 19);
  ASSERT_TRUE(set(false));
  EXPECT_EQ(test::read_file(options), "");
  EXPECT_FALSE(fs::exists(backup));
}

TEST_F(PvpSettingsTest, BadOrUnknownIdTouchesNothing) {
  for (std::string bad : {"", ".", "..", "a/b", "../x", "unknown-instance"}) {
    auto r = test::call(state, "set_pvp_settings", {{"instanceId", bad}, {"enable", true}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "instance not found: " + bad) << bad;
  }
  EXPECT_FALSE(fs::exists(state->paths.root / "instances" / "unknown-instance"));
  EXPECT_FALSE(fs::exists(state->paths.root / "x"));
  EXPECT_FALSE(fs::exists(state->paths.root / "instances" / "a"));
}

// One edit of an instance's options.txt while another edit of it runs again and again, round after round.
TEST_F(PvpSettingsTest, ConcurrentEditsOfOneFileKeepEachOthersWork) {
  const std::string original = "renderDistance:32\nguiScale:3\nlang:de_de\n";
  auto on = [&] { ASSERT_TRUE(set_pvp_settings(state->paths, id, true)); };
  auto off = [&] { ASSERT_TRUE(set_pvp_settings(state->paths, id, false)); };
  auto has = [](const std::string& text, const char* line) { return text.find(line) != std::string::npos; };
  struct Case {
    const char* name;
    bool start_on;  // the profile is on before the round
    std::function<void()> once, repeated;
    std::function<bool(const std::string&)> holds;  // on options.txt after both
  } cases[] = {
      // A switch-off that follows restores the user's file, and no backup stays.
      {"profile on, off repeated", false, on, off, [&](const std::string&) {
         off();
         return test::read_file(options) == original && !fs::exists(backup);
       }},
      // Neither write is lost: a key only the profile sets and one only the boost sets are both there.
      {"profile on, ultra boost repeated", false, on, [&] { ASSERT_TRUE(apply_ultra_boost(state->paths, id)); },
       [&](const std::string& text) { return has(text, "gamma:5.0\n") && has(text, "guiScale:0\n"); }},
      // The restore is not undone by a revert that read the profile's file.
      {"profile off, revert repeated", true, off, [&] { ASSERT_TRUE(revert_ultra_boost(state->paths, id)); },
       [&](const std::string& text) { return !has(text, "gamma:") && has(text, "lang:de_de\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int broken = 0;
    for (int round = 0; round < 20 && !HasFatalFailure(); ++round) {
      fs::remove(backup);
      test::write_file(options, original);
      if (c.start_on) on();
      std::atomic<bool> done = false;
      std::barrier start(2);
      std::thread ta([&] {
        start.arrive_and_wait();
        c.once();
        done = true;
      });
      std::thread tb([&] {
        start.arrive_and_wait();
        do c.repeated();
        while (!done && !HasFatalFailure());
      });
      ta.join();
      tb.join();
      if (!c.holds(test::read_file(options))) ++broken;
    }
    EXPECT_EQ(broken, 0);
  }
}

TEST_F(PvpSettingsTest, FailedStoreSaveIsTheAnswerAndFilesStay) {
  fs::remove(state->paths.root / "instances.json");
  fs::create_directories(state->paths.root / "instances.json");  // the store cannot be written
  auto r = set(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  EXPECT_TRUE(fs::exists(backup));
  EXPECT_TRUE(test::read_file(options).starts_with("renderDistance:5\n"));
}

}  // namespace
}  // namespace morva::tuning
