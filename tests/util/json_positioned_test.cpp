/*
 * Checks that parse_positioned keeps repeated keys in order with the byte offsets of their values,
 * and that its errors, once with_position adds the place in the text, read as expected.
 */
#include "util/json_positioned.hpp"

#include <gtest/gtest.h>

namespace morva::sjson {
namespace {

// `start` is the offset of a value's first byte and `end` is one past its last. The list opens at
// 15 and has 12 characters, so it ends at 27.
TEST(PositionedJson, RepeatsKeptAndOffsets) {
  auto doc = parse_positioned(R"({"a": 12, "a": [true, null], "s":"x"})");
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  ASSERT_EQ(doc->keys, (std::vector<std::string>{"a", "a", "s"}));
  EXPECT_EQ(doc->items[0].type, PNode::Type::Unsigned);
  EXPECT_EQ(doc->items[0].start, 6u);
  EXPECT_EQ(doc->items[0].end, 8u);  // just after "12"
  EXPECT_EQ(doc->items[1].start, 15u);
  EXPECT_EQ(doc->items[1].end, 27u);
  EXPECT_EQ(doc->items[2].start, 33u);
  EXPECT_EQ(doc->items[2].end, 36u);
  EXPECT_EQ(to_json(*doc), nlohmann::json::parse(R"({"a":[true,null],"s":"x"})"));  // free value: last wins
}

// Lines and columns count from 1: in "{} {}" the second brace is column 4. Empty text gives column
// 0, as no character was read.
TEST(PositionedJson, SyntaxErrorsTable) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"open object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"open list", "[1,\n2", "EOF while parsing a list at line 2 column 1"},
      {"open string", "{\"a\":\"xy", "EOF while parsing a string at line 1 column 8"},
      {"trailing value", "{} {}", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto doc = parse_positioned(c.text);
    ASSERT_FALSE(doc.has_value()) << c.name;
    EXPECT_EQ(with_position(c.text, doc.error()), c.message) << c.name;
  }
  EXPECT_TRUE(parse_positioned(" [1, 2.5, -3, \"\\u00e4\"] \n").has_value());
}

}  // namespace
}  // namespace morva::sjson
