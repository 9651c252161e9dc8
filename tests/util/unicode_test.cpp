#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace morva::unicode {
namespace {

TEST(Unicode, TrimLossyAndCase) {
  EXPECT_EQ(trim_end("Survival \t\u00a0\u2003\u0085"), "Survival");
  EXPECT_EQ(trim("\u3000 x y \n"), "x y");
  EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\uFFFDb");
  EXPECT_EQ(to_upper("Geforce rtx"), "GEFORCE RTX");
  EXPECT_EQ(to_lower("ÄBC"), "äbc");
}

}  // namespace
}  // namespace morva::unicode
