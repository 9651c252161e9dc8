/*
 * Feeds JSON to parse_version_meta, parse_asset_index and asset_object_from_value and pins down
 * what they accept, which fault they report first and how the message reads. Version-file cases
 * mostly start from a Doc, whose raw members are edited on a copy and joined into text just before
 * parsing. Failures are checked at two strengths: the large table looks for a fragment of the
 * message, the other checks compare it whole. The tests share no state, so each can run alone.
 */
#include "versions/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace morva::versions {
namespace {

// A version file built from (key, raw JSON) members, so that cases can drop, repeat or replace keys.
struct Doc {
  // A vector keeps the member order and lets one key occur twice, which the duplicate-field cases
  // need. The server entry has no sha1 or size, and the minimal-file case still requires this text
  // to read.
  std::vector<std::pair<std::string, std::string>> members = {
      {"id", R"("1.21.4")"},
      {"mainClass", R"("net.minecraft.client.main.Main")"},
      {"downloads", R"({"client":{"url":"http://x/c.jar","sha1":"aa","size":10},"server":{"url":"u"}})"},
      {"libraries", R"([{"name":"org.lwjgl:lwjgl:3.3.3"}])"},
      {"assetIndex", R"({"id":"17","url":"http://x/17.json","sha1":"bb","size":1,"totalSize":2})"},
      {"type", R"("release")"},
  };
  Doc without(const std::string& key) const {
    Doc d = *this;
    // Drops every member with this key, repeats included; a key that is not there leaves the copy
    // equal to the original.
    std::erase_if(d.members, [&](const auto& m) { return m.first == key; });
    return d;
  }
  // Appends without looking for an existing key, so with("libraries", "[]") on the default members
  // yields two libraries entries. The raw text is used as it is, so a string value must bring its
  // own quotes.
  Doc with(const std::string& key, const std::string& raw) const {
    Doc d = *this;
    d.members.emplace_back(key, raw);
    return d;
  }
  // Removal has to come first, or the new member would be dropped with the old one. The replaced
  // key ends up last in the text.
  Doc set(const std::string& key, const std::string& raw) const { return without(key).with(key, raw); }
  std::string text() const {
    std::string out = "{";
    // For the first member out is just "{", so its size of 1 gives no comma; later members find it
    // longer and get one. Members a and b with raw 1 and 2 become {"a":1,"b":2}. Nothing is
    // escaped.
    for (const auto& [k, v] : members) out += (out.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
    return out + "}";
  }
};

// Several rows fix precedence: a repeated key or a wrong type wins over a missing field, and of
// two missing fields id is named before type. Null counts as absent for javaVersion but is a type
// error for arguments.game and client. A key repeated inside a skipped value, like x under extra,
// is no fault.
TEST(VersionMetaReading, StrictRulesTable) {
  const Doc base;
  const std::string lib = R"("libraries":[{"name":"a:b:1",)";
  // Records may also be given as arrays, matched by position: ["u","s",3] fills url, sha1 and
  // size, while two elements are a length error. That is why a top-level [] fails on its length, 0
  // of 10, and not on its type. 4294967296 is one more than a u32 can hold.
  struct Case {
    const char* name;
    std::string text;
    // A fragment is enough: the 1e3 row stops at "floating point" and leaves open how the number
    // is printed.
    const char* error;  // empty: reads
  } cases[] = {
      {"minimal file", base.text(), ""},
      {"unknown keys at every level",
       base.with("extra", R"({"deep":[1,{"x":1,"x":2}]})")
           .set("libraries", R"([{"name":"a:b:1","other":true,"downloads":{"more":1}}])")
           .text(),
       ""},
      {"javaVersion null is absent", base.with("javaVersion", "null").text(), ""},
      {"majorVersion 2^32", base.with("javaVersion", R"({"component":"c","majorVersion":4294967296})").text(),
       "invalid value: integer `4294967296`, expected u32"},
      {"arguments.game null", base.with("arguments", R"({"game":null})").text(),
       "invalid type: null, expected a sequence"},
      {"assets twice", base.with("assets", R"("a")").with("assets", R"("b")").text(), "duplicate field `assets`"},
      {"id and type missing", base.without("id").without("type").text(), "missing field `id`"},
      {"repeated key reported before a missing one", base.without("type").with("libraries", "[]").text(),
       "duplicate field `libraries`"},
      {"wrong type reported before a missing one", base.without("id").set("mainClass", "5").text(),
       "invalid type: integer `5`, expected a string"},
      {"size -1", base.set("downloads", R"({"client":{"url":"u","sha1":"s","size":-1}})").text(),
       "invalid value: integer `-1`, expected u64"},
      {"size 1.5", base.set("downloads", R"({"client":{"url":"u","sha1":"s","size":1.5}})").text(),
       "invalid type: floating point `1.5`, expected u64"},
      {"size 1e3", base.set("downloads", R"({"client":{"url":"u","sha1":"s","size":1e3}})").text(),
       "invalid type: floating point"},
      {"size as digits", base.set("downloads", R"({"client":{"url":"u","sha1":"s","size":"10"}})").text(),
       "invalid type: string \"10\", expected u64"},
      {"size 0", base.set("downloads", R"({"client":{"url":"u","sha1":"s","size":0}})").text(), ""},
      {"client null", base.set("downloads", R"({"client":null})").text(),
       "invalid type: null, expected struct Download"},
      {"downloads as string", base.set("downloads", R"("x")").text(),
       "invalid type: string \"x\", expected struct Downloads"},
      {"libraries as object", base.set("libraries", "{}").text(), "invalid type: map, expected a sequence"},
      {"library without name", base.set("libraries", R"([{"rules":[]}])").text(), "missing field `name`"},
      {"rule without action", base.set("libraries", R"([{"name":"a:b:1","rules":[{"os":{}}]}])").text(),
       "missing field `action`"},
      {"natives not a map", base.set("libraries", R"([{"name":"a:b:1","natives":[1]}])").text(),
       "invalid type: sequence, expected a map"},
      {"artifact without size",
       base.set("libraries", R"([{"name":"a:b:1","downloads":{"artifact":{"path":"p","url":"u","sha1":"s"}}}])").text(),
       "missing field `size`"},
      {"assetIndex without totalSize", base.set("assetIndex", R"({"id":"17","url":"u","sha1":"s","size":1})").text(),
       "missing field `totalSize`"},
      {"type of any text", base.set("type", R"("pending")").text(), ""},
      {"record in array form", base.set("downloads", R"({"client":["u","s",3]})").text(), ""},
      {"array form too short", base.set("downloads", R"({"client":["u","s"]})").text(),
       "invalid length 2, expected struct Download with 3 elements"},
      {"trailing text", base.text() + " x", "trailing characters"},
      {"document cut short", base.text().substr(0, 40), "EOF while parsing"},
      {"not an object", "[]", "invalid length 0, expected struct VersionMeta with 10 elements"},
  };
  for (const auto& c : cases) {
    auto r = parse_version_meta(c.text);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().message());
      // An accepted document has no error to inspect, so the checks below must be skipped.
      continue;
    }
    // A failed ASSERT leaves the whole test, so the remaining rows do not run; the EXPECT lines
    // let the loop go on.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), ErrorKind::Json) << c.name;
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << c.name << ": " << r.error().message();
    // The table's fragments omit the position, so its presence is checked separately for each
    // failure.
    EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << c.name << ": " << r.error().message();
  }
}

TEST(VersionMetaReading, PositionsPointAtTheFault) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"missing field at the closing brace", R"({"mainClass":"x"})", "json: missing field `id` at line 1 column 17"},
      {"repeated key after the key", R"({"id":"a","id":"b"})", "json: duplicate field `id` at line 1 column 14"},
      {"wrong scalar after the value", "{\n  \"id\": 12345}",
       "json: invalid type: integer `12345`, expected a string at line 2 column 13"},
      {"trailing characters at the first one", "{}  x", "json: trailing characters at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto r = parse_version_meta(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

TEST(VersionMetaReading, FieldValues) {
  const Doc base;
  auto m = parse_version_meta(
      base.with("arguments", "{}")
          .with("javaVersion", R"({"component":"java-runtime-gamma","majorVersion":17})")
          .set("libraries",
               R"([{"name":"a:b:1","rules":null},{"name":"c:d:2","rules":[]},)"
               R"({"name":"e:f:3","downloads":{"artifact":{"path":"e/f.jar","url":"u","sha1":"s","size":7}},)"
               R"("rules":[{"action":"allow","os":{"name":"linux","version":"^5"}}]}])")
          .text());
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->id, "1.21.4");
  EXPECT_EQ(m->downloads.client.size, 10u);
  ASSERT_TRUE(m->arguments.has_value());
  // An empty arguments object is present with an empty game list, unlike a missing key, which
  // leaves arguments unset.
  EXPECT_TRUE(m->arguments->game.empty());
  EXPECT_FALSE(m->minecraft_arguments.has_value());
  ASSERT_TRUE(m->java_version.has_value());
  EXPECT_EQ(m->java_version->major_version, 17u);
  ASSERT_EQ(m->libraries.size(), 3u);
  // Null rules read as absent, while [] reads as present but empty; callers can tell the two
  // apart.
  EXPECT_FALSE(m->libraries[0].rules.has_value());
  ASSERT_TRUE(m->libraries[1].rules.has_value());
  EXPECT_TRUE(m->libraries[1].rules->empty());
  EXPECT_EQ(m->libraries[2].downloads->artifact->path, "e/f.jar");
  EXPECT_EQ(*m->libraries[2].rules->at(0).os->name, "linux");
  EXPECT_EQ(m->asset_index.total_size, 2u);

  auto plain = parse_version_meta(base.text());
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->arguments.has_value());
  EXPECT_FALSE(plain->java_version.has_value());
}

TEST(AssetIndexReading, OrderRepeatsAndErrors) {
  auto idx = parse_asset_index(R"({"objects":{"b":{"hash":"2","size":2},"a":{"hash":"1","size":1},)"
                               R"("c":{"hash":"3","size":3},"a":{"hash":"9","size":9}},"extra":1})");
  ASSERT_TRUE(idx.has_value()) << idx.error().message();
  std::vector<std::string> hashes;
  // Objects are visited in name order, not in file order b, a, c. The second a replaces the first,
  // so its hash 9 comes out at the front; repeats are allowed here, unlike among record fields.
  for (const auto& [name, value] : idx->objects) hashes.push_back(asset_object_from_value(value)->hash);
  EXPECT_EQ(hashes, (std::vector<std::string>{"9", "2", "3"}));  // a (last given), b, c

  auto missing = parse_asset_index(R"({"other":{}})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "json: missing field `objects` at line 1 column 12");

  struct Case {
    const char* name;
    // Plain "ab" and nullptr convert to a JSON string and a JSON null without being parsed.
    nlohmann::json value;
    const char* error;  // empty: reads
  } cases[] = {
      {"extra key skipped", nlohmann::json::parse(R"({"hash":"ab","size":3,"x":1})"), ""},
      {"array form", nlohmann::json::parse(R"(["ab",3])"), ""},
      {"a string", "ab", "json: invalid type: string \"ab\", expected struct AssetObject"},
      {"null", nullptr, "json: invalid type: null, expected struct AssetObject"},
      {"missing size", nlohmann::json::parse(R"({"hash":"ab"})"), "json: missing field `size`"},
      {"negative size", nlohmann::json::parse(R"({"hash":"ab","size":-4})"),
       "json: invalid value: integer `-4`, expected u64"},
  };
  for (const auto& c : cases) {
    auto o = asset_object_from_value(c.value);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(o.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(o.has_value()) << c.name;
    // These messages carry no line or column, because the input is an already parsed value and not
    // text.
    EXPECT_EQ(o.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace morva::versions
