/*
 * Tests the settings file and the two commands that read and write it. The first group calls
 * AppSettings::load and save directly on a temporary folder; the second goes through get_settings
 * and save_settings and compares the reply, the values in memory and the file on disk. Between
 * them they separate content that cannot be parsed, which gives defaults, from a file that cannot
 * be read, which is an error.
 */
#include "core/settings.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace morva {
namespace {

using nlohmann::json;

// The stored text to the byte: two-space indent, this key order, an unset path written as null and
// no newline at the end.
constexpr const char* kDefaultText = R"({
  "default_min_ram_mb": 1024,
  "default_max_ram_mb": 4096,
  "java_path": null,
  "gc": "g1",
  "aikar_flags": false,
  "fast_start": false
})";

TEST(Settings, LoadFollowsReadingRules) {
  // An expected value of {} means the defaults. One bad key discards the whole file and not just
  // that key: in "missing max" the valid 2048 and zgc are lost too, and the result is 1024, 4096
  // and g1. The array form fills fields by position and leaves the rest at their defaults, so four
  // entries set everything up to gc, while a seventh entry is one too many.
  struct Case {
    const char* name;
    const char* file;
    AppSettings expected;
  } cases[] = {
      {"only ram keys", R"({"default_min_ram_mb":2048,"default_max_ram_mb":8192})", {2048, 8192}},
      {"full record", R"({"default_min_ram_mb":1,"default_max_ram_mb":2,"java_path":"","gc":"zgc","aikar_flags":true,"fast_start":true,"x":1})",
       {1, 2, "", GcKind::Zgc, true, true}},
      {"array form", R"([512, 1024, "/j", "parallel"])", {512, 1024, "/j", GcKind::Parallel}},
      {"missing max", R"({"default_min_ram_mb":2048,"gc":"zgc","aikar_flags":true})", {}},
      {"gc upper case", R"({"default_min_ram_mb":1,"default_max_ram_mb":2,"gc":"G1"})", {}},
      {"flag as number", R"({"default_min_ram_mb":1,"default_max_ram_mb":2,"aikar_flags":1})", {}},
      {"negative ram", R"({"default_min_ram_mb":-1,"default_max_ram_mb":2})", {}},
      {"ram too large", R"({"default_min_ram_mb":4294967296,"default_max_ram_mb":2})", {}},
      {"duplicate key", R"({"default_min_ram_mb":1,"default_min_ram_mb":1,"default_max_ram_mb":2})", {}},
      {"trailing text", R"({"default_min_ram_mb":1,"default_max_ram_mb":2} x)", {}},
      {"empty file", "", {}},
      {"array too long", R"([1,2,null,"g1",false,false,1])", {}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::write_file(dir / "settings.json", c.file);
    auto s = AppSettings::load(Paths(dir.path()));
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(*s, c.expected) << c.name;
  }
}

TEST(Settings, UnparsableFileIsKeptAside) {
  test::TempDir dir;
  test::write_file(dir / "settings.json", "{broken");
  auto s = AppSettings::load(Paths(dir.path()));
  ASSERT_TRUE(s);
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  int kept = 0;
  // The end of the new name is not fixed, so the folder is searched by prefix. The old content
  // must survive unchanged, and in one copy only.
  for (auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("settings.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(test::read_file(e.path()), "{broken");
    }
  EXPECT_EQ(kept, 1);
}

TEST(Settings, UnreadableFileIsAnIoError) {
  test::TempDir dir;
  // A folder under the file's name exists but cannot be read as a file. This must not be taken for
  // a missing or broken file, which would silently give defaults.
  fs::create_directories(dir / "settings.json");
  auto s = AppSettings::load(Paths(dir.path()));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), ErrorKind::Io);
}

TEST(Settings, StoredFormIsExact) {
  test::TempDir dir;
  ASSERT_TRUE(AppSettings{}.save(Paths(dir.path())));
  EXPECT_EQ(test::read_file(dir / "settings.json"), kDefaultText);
}

TEST(SettingsCommands, GetAndSaveRoundTrip) {
  test::TempDir dir;
  auto state = test::make_state(dir / "data");
  auto got = test::call(state, "get_settings");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->dump(),
            R"({"default_min_ram_mb":1024,"default_max_ram_mb":4096,"java_path":null,"gc":"g1","aikar_flags":false,"fast_start":false})");
  // Reading the defaults must not write them to disk.
  EXPECT_FALSE(fs::exists(dir / "data" / "settings.json"));

  auto saved = test::call(state, "save_settings",
                          json{{"settings", {{"default_min_ram_mb", 8192}, {"default_max_ram_mb", 2048}, {"java_path", "/x"}}}});
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->is_null());
  // java_path left out on the next save becomes null again.
  ASSERT_TRUE(test::call(state, "save_settings",
                         json{{"settings", {{"default_min_ram_mb", 8192}, {"default_max_ram_mb", 2048}}}}));
  auto stored = AppSettings::load(Paths(dir / "data"));
  ASSERT_TRUE(stored);
  // A minimum above the maximum is stored as given; neither value is swapped or clamped.
  EXPECT_EQ(stored->default_min_ram_mb, 8192u);
  EXPECT_EQ(stored->default_max_ram_mb, 2048u);
  EXPECT_FALSE(stored->java_path);
}

TEST(SettingsCommands, RefusedArgumentChangesNothing) {
  test::TempDir dir;
  auto state = test::make_state(dir / "data");
  auto r = test::call(state, "save_settings", json{{"settings", {{"default_max_ram_mb", 1}}}});
  ASSERT_FALSE(r);
  // Decoding fails on the missing minimum before anything is applied, so memory still holds the
  // default 4096 rather than the 1 that was sent.
  EXPECT_EQ(state->settings->lock()->default_max_ram_mb, 4096u);
  EXPECT_FALSE(fs::exists(dir / "data" / "settings.json"));
}

TEST(SettingsCommands, FailedWriteKeepsNewValuesInMemory) {
  test::TempDir dir;
  auto state = test::make_state(dir / "data");
  // The folder is not empty, so a file can neither be written there nor moved over it.
  fs::create_directories(dir / "data" / "settings.json" / "x");  // a folder in the file's place
  auto r = test::call(state, "save_settings",
                      json{{"settings", {{"default_min_ram_mb", 1}, {"default_max_ram_mb", 2}}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("io: ")) << r.error();
  // The new values reach memory even though the write fails, so the error reports only that they
  // were not stored.
  EXPECT_EQ((*test::call(state, "get_settings"))["default_min_ram_mb"], 1);
}

}  // namespace
}  // namespace morva
