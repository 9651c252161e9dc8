/*
 * Exercises InstanceStore from two sides: text on disk that goes through load and save, and the
 * create, duplicate, get and remove operations on a store in memory. The file cases pass through
 * load_text, which plants instances.json in a temporary folder and expects the load itself to
 * succeed, so a rejected entry shows only as a smaller instance count. The operation cases start
 * from an empty store and need no folder.
 */
#include "instance/instance.hpp"

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace morva {
namespace {

// Compared byte for byte after a save, so the key order, the two-space indentation, the explicit
// nulls, all nine fraction digits and the missing final newline belong to the expected form.
constexpr const char* kOneInstance = R"({
  "instances": [
    {
      "id": "5b0e3c2a-9f41-4d7e-b6a8-31c7d2e4f905",
      "name": "Survival",
      "version_id": "1.21.4",
      "loader": "fabric",
      "min_ram_mb": 1024,
      "max_ram_mb": 4096,
      "created_at": "2025-03-01T18:22:05.123456789Z",
      "last_played": null,
      "modpack": null,
      "pvp_boost_enabled": false,
      "pvp_settings_enabled": false
    }
  ]
})";

// A failed load is recorded without ending the test, and an empty store comes back. A case that
// expects zero instances therefore still fails if load itself gave an error.
InstanceStore load_text(const test::TempDir& dir, std::string_view text) {
  test::write_file(dir / "instances.json", text);
  auto s = InstanceStore::load(Paths(dir.path()));
  EXPECT_TRUE(s);
  return s ? *s : InstanceStore{};
}

TEST(InstanceStoreFile, StoredFormRoundTripsExactly) {
  test::TempDir dir;
  auto s = load_text(dir, kOneInstance);
  ASSERT_EQ(s.instances.size(), 1u);
  ASSERT_TRUE(s.save(Paths(dir.path())));
  EXPECT_EQ(test::read_file(dir / "instances.json"), kOneInstance);
  InstanceStore empty;
  ASSERT_TRUE(empty.save(Paths(dir.path())));
  EXPECT_EQ(test::read_file(dir / "instances.json"), "{\n  \"instances\": []\n}");
}

TEST(InstanceStoreFile, ReadingRules) {
  // Holds the required fields except loader, which each case adds for itself. The +02:00 offset
  // makes 20:22:05 the same moment as the 18:22:05Z checked at the end.
  const std::string base = R"("id":"a","name":"n","version_id":"1.21.4","min_ram_mb":1,"max_ram_mb":2,"created_at":"2025-03-01T20:22:05+02:00")";
  struct Case {
    const char* name;
    std::string file;
    std::size_t count;
  } cases[] = {
      {"optional fields missing", R"({"instances":[{)" + base + R"(,"loader":"vanilla"}]})", 1},
      {"loader in capitals", R"({"instances":[{)" + base + R"(,"loader":"Fabric"}]})", 0},
      {"created_at missing", R"({"instances":[{"id":"a","name":"n","version_id":"v","loader":"forge","min_ram_mb":1,"max_ram_mb":2}]})", 0},
      {"modpack without icon", R"({"instances":[{)" + base + R"(,"loader":"quilt","modpack":{"project_id":"p","version_id":"v","version_number":"1","name":"M"}}]})", 1},
      {"modpack missing name", R"({"instances":[{)" + base + R"(,"loader":"quilt","modpack":{"project_id":"p","version_id":"v","version_number":"1"}}]})", 0},
      {"missing instances key", R"({"other":[]})", 0},
      {"duplicate key", R"({"instances":[],"instances":[]})", 0},
      {"array form of an instance", R"({"instances":[["a","n","1.21.4","neoforge",1,2,"2025-03-01T18:22:05Z"]]})", 1},
      {"unknown keys ignored", R"({"v":2,"instances":[{)" + base + R"(,"loader":"vanilla","color":"red"}]})", 1},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    EXPECT_EQ(load_text(dir, c.file).instances.size(), c.count) << c.name;
  }
  test::TempDir dir;
  auto s = load_text(dir, cases[0].file);
  EXPECT_EQ(timeutil::format_rfc3339(s.instances[0].created_at), "2025-03-01T18:22:05Z");
  EXPECT_FALSE(s.instances[0].last_played);
  EXPECT_FALSE(s.instances[0].pvp_boost_enabled);
}

TEST(InstanceStoreOps, DuplicateNames) {
  // A trailing number in brackets is cut off and the first free number from 1 is added. "Survival
  // (1)" beside "Survival (2)" has the base "Survival" with 1 and 2 taken, hence 3. Names compare
  // by case, and brackets without digits stay part of the name.
  struct Case {
    const char* source;
    std::vector<std::string> others;
    const char* expected;
  } cases[] = {
      {"Survival", {}, "Survival (1)"},
      {"Survival", {"Survival (1)"}, "Survival (2)"},
      {"Survival (1)", {"Survival (2)"}, "Survival (3)"},
      {"Survival (12)", {}, "Survival (1)"},
      {"Pack (beta)", {}, "Pack (beta) (1)"},
      {"Pack ()", {}, "Pack () (1)"},
      {"Survival   ", {}, "Survival (1)"},
      {"Survival", {"survival (1)"}, "Survival (1)"},
      {"", {}, " (1)"},
  };
  for (const auto& c : cases) {
    InstanceStore s;
    auto& src = s.create(c.source, "1.21.4", 1, 2);
    // Copied because src refers into the store, whose elements may move when more are created.
    std::string id = src.id;
    for (const auto& o : c.others) s.create(o, "1.21.4", 1, 2);
    auto dup = s.duplicate(id);
    ASSERT_TRUE(dup) << c.source;
    EXPECT_EQ(dup->name, c.expected) << c.source;
  }
}

TEST(InstanceStoreOps, DuplicateKeepsFieldsAndRemoveDropsAll) {
  InstanceStore s;
  auto& src = s.create("A", "1.20.1", 2048, 8192);
  src.loader = Loader::Forge;
  src.pvp_boost_enabled = true;
  src.modpack = ModpackRef{"p", "v", "1.0", "Pack", std::nullopt};
  // Set so that the empty last_played of the copy proves a reset.
  src.last_played = timeutil::now();
  std::string id = src.id;
  auto dup = s.duplicate(id);
  ASSERT_TRUE(dup);
  EXPECT_NE(dup->id, id);
  EXPECT_EQ(dup->loader, Loader::Forge);
  EXPECT_EQ(dup->max_ram_mb, 8192u);
  EXPECT_TRUE(dup->pvp_boost_enabled);
  EXPECT_EQ(dup->modpack, s.get(id)->modpack);
  EXPECT_FALSE(dup->last_played);
  EXPECT_FALSE(s.duplicate("missing"));
  EXPECT_EQ(s.instances.size(), 2u);

  s.instances.push_back(s.instances[0]);  // hand-edited duplicate id
  // Three entries go in and two share this id, so both must go and only the copy stays.
  s.remove(id);
  ASSERT_EQ(s.instances.size(), 1u);
  EXPECT_EQ(s.instances[0].id, dup->id);
}

}  // namespace
}  // namespace morva
