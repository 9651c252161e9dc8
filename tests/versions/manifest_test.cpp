/*
 * Checks how the version manifest is read, searched and filtered, first on literal text and then
 * through the "list_versions" command against a loopback server. parse_manifest reports a plain
 * message, and the command tests show that message again behind an "http: " prefix. Reading is all
 * or nothing: one bad entry fails the whole manifest, for the list as well as for resolve_entry.
 * The command tests must add their entries before the call, because an empty FakeGame serves no
 * manifest.
 */
#include "versions/manifest.hpp"

#include <gtest/gtest.h>

#include "fake_game.hpp"
#include "test_env.hpp"
#include "versions/install.hpp"

namespace morva::versions {
namespace {

// Joins raw text instead of building a JSON object, so a row can contain what an object could not
// hold, such as the same key twice. The caller puts the commas between entries.
std::string manifest_with(const std::string& entries) {
  return R"({"latest":{"release":"1","snapshot":"2"},"versions":[)" + entries + "]}";
}

// Fixes both which manifests are refused and the wording. Where several fields are missing, the
// message names the first in a set order, with `id` before `type` and `type` before `sha1`. An
// absent time is accepted, but a null one is an error.
TEST(ManifestReading, RecordRulesTable) {
  const std::string ok_entry = R"({"id":"1.21.4","type":"release","url":"u","sha1":"s","time":"t","releaseTime":"r"})";
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // empty: reads
  } cases[] = {
      {"plain", manifest_with(ok_entry), ""},
      {"unknown keys ignored",
       manifest_with(R"({"id":"a","type":"old_alpha","url":"u","sha1":"s","complianceLevel":1})"), ""},
      {"fifth type", manifest_with(ok_entry + R"(,{"id":"x","type":"pending","url":"u","sha1":"s"})"),
       "unknown variant `pending`, expected one of `release`, `snapshot`, `old_beta`, `old_alpha`"},
      {"type not a string", manifest_with(R"({"id":"x","type":1,"url":"u","sha1":"s"})"), "invalid type: integer `1`"},
      {"missing sha1", manifest_with(R"({"id":"x","type":"release","url":"u"})"), "missing field `sha1`"},
      {"several missing: id first", manifest_with(R"({"url":"u"})"), "missing field `id`"},
      {"id present, type and sha1 missing", manifest_with(R"({"id":"x","url":"u"})"), "missing field `type`"},
      {"time null", manifest_with(R"({"id":"x","type":"release","url":"u","sha1":"s","time":null})"),
       "invalid type: null, expected a string"},
      {"repeated id", manifest_with(R"({"id":"x","id":"y","type":"release","url":"u","sha1":"s"})"),
       "duplicate field `id`"},
      {"latest missing", R"({"versions":[]})", "missing field `latest`"},
      {"latest without snapshot", R"({"latest":{"release":"1"},"versions":[]})", "missing field `snapshot`"},
      {"not JSON", "<html>", "syntax error"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text);
    if (std::string(c.error).empty()) {
      // error() may be read only when there is no value, hence the condition inside the message.
      EXPECT_TRUE(m.has_value()) << c.name << ": " << (m ? "" : m.error());
      continue;
    }
    ASSERT_FALSE(m.has_value()) << c.name;
    EXPECT_NE(m.error().find(c.error), std::string::npos) << c.name << ": " << m.error();
  }

  // Absent times are read as empty strings and written out again as such. Comparing the dumped
  // text also fixes the order of the keys, which differs from that of the input.
  auto times = parse_manifest(manifest_with(R"({"id":"x","type":"snapshot","url":"u","sha1":"s"})"));
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(to_json(times->versions[0]).dump(),
            R"({"id":"x","type":"snapshot","url":"u","time":"","releaseTime":"","sha1":"s"})");
}

TEST(ManifestLookup, ExactIdAndFilter) {
  // The release candidate stands before "1.21.4", so a lookup by prefix would return url "a"
  // instead of "b".
  auto m = parse_manifest(manifest_with(
      R"({"id":"1.21.4-rc1","type":"snapshot","url":"a","sha1":"s"},{"id":"1.21.4","type":"release","url":"b","sha1":"s"},)"
      R"({"id":"b1.7","type":"old_beta","url":"c","sha1":"s"},{"id":"24w14a","type":"snapshot","url":"d","sha1":"s"},)"
      R"({"id":"1.20","type":"release","url":"e","sha1":"s"},{"id":"a1.0","type":"old_alpha","url":"f","sha1":"s"})"));
  ASSERT_TRUE(m.has_value()) << m.error();
  struct Lookup {
    const char* id;
    const char* url;  // nullptr: none
  } lookups[] = {{"1.21.4", "b"}, {"1.21.40", nullptr}, {"1.21.4-RC1", nullptr}, {"b1.7", "c"}};
  // Ids must match in full and in case: neither the longer "1.21.40" nor "1.21.4-RC1" finds an
  // entry.
  for (const auto& l : lookups) {
    auto e = find_entry(m->versions, l.id);
    EXPECT_EQ(e.has_value(), l.url != nullptr) << l.id;
    if (e && l.url) {
      EXPECT_EQ(e->url, l.url) << l.id;
    }
  }
  auto ids = [](const std::vector<VersionEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.id);
    return out;
  };
  // Without snapshots just the releases remain; with them the snapshots join in manifest order.
  // The old beta and old alpha entries are left out either way, though find_entry still finds
  // "b1.7".
  EXPECT_EQ(ids(filter_versions(m->versions, false)), (std::vector<std::string>{"1.21.4", "1.20"}));
  EXPECT_EQ(ids(filter_versions(m->versions, true)),
            (std::vector<std::string>{"1.21.4-rc1", "1.21.4", "24w14a", "1.20"}));
}

// Member order matters: `state` is built from the temporary folder and the server's endpoints, so
// both must be declared before it.
struct ListVersionsTest : ::testing::Test {
  test::TempDir dir;
  test::FakeGame game;
  std::shared_ptr<AppState> state = test::make_state(dir.path() / "data", game.endpoints);
};

TEST_F(ListVersionsTest, AnswersTheFilteredEntriesAndFetchesEachTime) {
  game.add_entry("1.21.4");
  game.add_entry("24w14a", "snapshot");
  game.add_entry("b1.7.3", "old_beta");
  auto releases = test::call(state, "list_versions", {{"includeSnapshots", false}});
  ASSERT_TRUE(releases.has_value()) << releases.error();
  ASSERT_EQ(releases->size(), 1u);
  EXPECT_EQ((*releases)[0]["id"], "1.21.4");
  // Exactly the six keys, in order; the compliance level is not passed on.
  EXPECT_EQ((*releases)[0].dump(), nlohmann::ordered_json({{"id", "1.21.4"},
                                                           {"type", "release"},
                                                           {"url", game.server.url("/meta/v/1.21.4.json")},
                                                           {"time", "2024-12-03T10:12:57+00:00"},
                                                           {"releaseTime", "2024-12-03T10:12:57+00:00"},
                                                           {"sha1", std::string(40, 'a')}})
                                       .dump());
  // Three entries are published but two are returned, since the old beta is not listed even with
  // snapshots on.
  auto all = test::call(state, "list_versions", {{"includeSnapshots", true}});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1]["type"], "snapshot");
  // Two calls, two requests: the answer of the first is not reused for the second.
  EXPECT_EQ(game.server.hits(test::FakeGame::manifest_path()), 2);
}

// The steps build on each other: the first two calls need a server without a manifest, which the
// add_entry calls further down then publish.
TEST_F(ListVersionsTest, FailuresAnswerTheMessage) {
  auto missing_arg = test::call(state, "list_versions", nlohmann::json::object());
  EXPECT_FALSE(missing_arg.has_value());

  auto no_server = test::call(state, "list_versions", {{"includeSnapshots", false}});
  ASSERT_FALSE(no_server.has_value());
  // rfind with position 0 looks only at the start of the text, so this checks the prefix.
  EXPECT_EQ(no_server.error().rfind("http: ", 0), 0u) << no_server.error();

  game.add_entry("1.21.4");
  game.add_entry("x", "pending");
  auto bad = test::call(state, "list_versions", {{"includeSnapshots", true}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().rfind("http: error decoding response body: unknown variant `pending`", 0), 0u) << bad.error();

  // The wanted entry is valid and present, yet the kind is Http and not VersionNotFound, because
  // the unreadable manifest fails before any lookup.
  auto resolve = install::resolve_entry(*game.client, game.endpoints, "1.21.4");
  ASSERT_FALSE(resolve.has_value());
  EXPECT_EQ(resolve.error().kind(), ErrorKind::Http);
}

}  // namespace
}  // namespace morva::versions
