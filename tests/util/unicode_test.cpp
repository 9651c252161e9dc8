/*
 * Checks trimming of Unicode blanks, replacement of broken UTF-8 with U+FFFD, UTF-8 validation
 * with embedded NUL bytes, and case mapping beyond ASCII.
 */
#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace morva::unicode {
namespace {

TEST(Unicode, TrimLossyAndCase) {
  EXPECT_EQ(trim_end("Survival \t\u00a0\u2003\u0085"), "Survival");
  EXPECT_EQ(trim("\u3000 x y \n"), "x y");
  struct Case {
    std::string_view in;
    std::string_view out;
  } lossy[] = {
      {"a\xff" "b", "a\uFFFDb"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"\xe2\x82", "\uFFFD"},                  // truncated sequence: one replacement
      {"\xe2\x82x", "\uFFFDx"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate half
      {"\xf0\x9f\x98\x80", "\U0001F600"},
  };
  for (const auto& c : lossy) EXPECT_EQ(lossy_utf8(c.in), c.out);
  EXPECT_TRUE(is_valid_utf8(std::string_view("x\0y", 3)));
  // C0 80 is a two-byte form of NUL; UTF-8 allows just the shortest form, so it is invalid.
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));
  EXPECT_EQ(to_upper("Geforce rtx"), "GEFORCE RTX");
  EXPECT_EQ(to_lower("ÄBC"), "äbc");
}

}  // namespace
}  // namespace morva::unicode
