/*
 * Checks how answer_text turns a Reply into JSON text. A long enough list of records with the same
 * keys in the same order travels as one key list and one flat list of cells; other values travel
 * unchanged under `value`, and a failure travels as its message. The helpers record and records
 * build the input, and page_view undoes the encoding so that a test can compare what went in with
 * what came out. The comparisons use dump(), so key order counts as well as content.
 */
#include "app/answer.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace morva {
namespace {

// What the page's bridge script makes of an answer: the records of a table, else the value.
OJson page_view(const std::string& text) {
  auto r = OJson::parse(text);
  EXPECT_EQ(r["ok"], true) << text;
  if (!r.contains("table")) return r["value"];
  const auto& keys = r["table"]["keys"];
  const auto& cells = r["table"]["cells"];
  EXPECT_EQ(cells.size() % keys.size(), 0u);
  OJson out = OJson::array();
  // Cells lie row after row with no separators, so the step is the key count. With 6 keys the
  // third record starts at cell 12 and its second key reads cell 13.
  for (std::size_t i = 0; i + keys.size() <= cells.size(); i += keys.size()) {
    OJson o = OJson::object();
    for (std::size_t k = 0; k < keys.size(); ++k) o[keys[k].get<std::string>()] = cells[i + k];
    out.push_back(std::move(o));
  }
  return out;
}

OJson record(int i) {
  OJson o = OJson::object();
  o["id"] = fmt::format("i{}", i);
  o["name"] = fmt::format("Welt \"{}\" ä", i);
  o["max_ram_mb"] = 4096 + i;
  o["last_played"] = nullptr;
  // Odd records carry a nested object and even ones null, so one column mixes both and each has to
  // survive as a single cell.
  o["modpack"] = i % 2 ? OJson{{"project_id", "p"}, {"icon_url", nullptr}} : OJson(nullptr);
  o["pvp"] = i % 3 == 0;
  return o;
}

OJson records(std::size_t n) {
  OJson a = OJson::array();
  for (std::size_t i = 0; i < n; ++i) a.push_back(record(static_cast<int>(i)));
  return a;
}

TEST(Answer, ARecordListGoesAsKeysAndRowsAndComesBackWhole) {
  OJson value = records(kTableMinRows + 100);
  Reply r = value;
  auto text = answer_text(r);
  auto sent = OJson::parse(text);
  ASSERT_TRUE(sent.contains("table")) << text.substr(0, 200);
  EXPECT_FALSE(sent.contains("value"));
  EXPECT_EQ(sent["table"]["keys"], (OJson{"id", "name", "max_ram_mb", "last_played", "modpack", "pvp"}));
  // the records, their key order and their nested values arrive as they were
  EXPECT_EQ(page_view(text).dump(), value.dump());
  // no key is written once per record
  EXPECT_EQ(text.find("max_ram_mb"), text.rfind("max_ram_mb"));
}

TEST(Answer, OtherValuesGoAsTheyAre) {
  auto reordered = records(kTableMinRows);
  reordered[7] = OJson{{"name", "x"}, {"id", "i7"}, {"max_ram_mb", 1}, {"last_played", nullptr}, {"modpack", nullptr},
                       {"pvp", false}};
  auto renamed = records(kTableMinRows);
  // Erasing one key and adding another keeps the count at 6, so the names have to be compared, not
  // just their number.
  renamed[3].erase("pvp");
  renamed[3]["pve"] = true;
  auto shorter = records(kTableMinRows);
  shorter.back().erase("pvp");
  auto mixed = records(kTableMinRows);
  mixed[5] = "not a record";
  OJson empties = OJson::array();
  for (std::size_t i = 0; i < kTableMinRows; ++i) empties.push_back(OJson::object());
  struct Case {
    const char* name;
    OJson value;
  } cases[] = {
      {"fewer records than a table needs", records(kTableMinRows - 1)},
      {"a record with its keys in another order", reordered},
      {"a record with another key", renamed},
      {"a record with a key less", shorter},
      {"an element that is no record", mixed},
      {"empty records", empties},
      {"an object", record(1)},
      {"numbers", OJson(std::vector<int>(40, 7))},
      {"null", OJson(nullptr)},
  };
  for (auto& c : cases) {
    Reply r = c.value;
    auto text = answer_text(r);
    auto sent = OJson::parse(text);
    EXPECT_FALSE(sent.contains("table")) << c.name;
    EXPECT_EQ(sent["value"].dump(), c.value.dump()) << c.name;
  }
}

TEST(Answer, AFailureGoesAsItsMessageAndBadTextIsReplaced) {
  auto sent = OJson::parse(answer_text(Reply(std::unexpected(std::string("Instanz \"x\" nicht gefunden")))));
  EXPECT_EQ(sent, (OJson{{"ok", false}, {"error", "Instanz \"x\" nicht gefunden"}}));
  // a name read from disk that is no valid UTF-8 still gives valid JSON text
  Reply r = OJson{{"name", std::string("ab\xff") + "c"}};
  auto view = page_view(answer_text(r));
  // The byte 0xff cannot occur in UTF-8 and comes back as U+FFFD, the bytes EF BF BD. The literal
  // is split because a following "c" would be read as one more hex digit of the escape.
  EXPECT_EQ(view["name"], "ab\xEF\xBF\xBD" "c");
}

}  // namespace
}  // namespace morva
