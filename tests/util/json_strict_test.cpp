/*
 * Checks the strict JSON layer: parse must refuse repeated keys and text after the value, and
 * Fields must read a struct from either an object or an array. Fields gathers failures while
 * values are being read, so the tests read first and ask ok() afterwards.
 */
#include "util/json_strict.hpp"

#include <gtest/gtest.h>

namespace morva::sjson {
namespace {

TEST(StrictParse, RejectsDuplicatesTrailingTextAndEmpty) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  } cases[] = {
      {"plain object", R"({"a":1,"b":[1,2]})", true},
      {"whitespace after", "{\"a\":1}  \n\t", true},
      {"duplicate key", R"({"a":1,"a":2})", false},
      {"duplicate nested key", R"({"x":{"a":1,"a":1}})", false},
      {"same key in sibling objects", R"([{"a":1},{"a":2}])", true},
      {"trailing text", R"({"a":1} x)", false},
      {"two values", R"({} {})", false},
      {"empty", "", false},
      {"only blanks", "   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).has_value(), c.ok) << c.name;
}

TEST(Fields, ObjectAndArrayFormsWithTypes) {
  auto read = [](const json& v) {
    // The 2 is the number of leading names that are required: "a" and "b" must be present, "c" may
    // be left out. In array form the names give the positions, so two or three elements are
    // accepted.
    Fields f(v, {"a", "b", "c"}, 2, "struct T");
    auto a = f.u32("a");
    auto b = f.str("b");
    auto c = f.boolean_or("c", false);
    return std::make_tuple(f.ok(), a, b, c, f.error().value_or(""));
  };
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::uint32_t a;
    bool c;
  } cases[] = {
      {"object", R"({"a":5,"b":"x","c":true,"extra":1})", true, 5, true},
      {"object without optional", R"({"a":5,"b":"x"})", true, 5, false},
      {"array form", R"([7,"x",true])", true, 7, true},
      {"array with required only", R"([7,"x"])", true, 7, false},
      {"array too short", R"([7])", false, 0, false},
      {"array too long", R"([7,"x",true,1])", false, 0, false},
      {"missing required", R"({"b":"x"})", false, 0, false},
      {"negative", R"({"a":-1,"b":"x"})", false, 0, false},
      {"too large", R"({"a":4294967296,"b":"x"})", false, 0, false},
      {"fraction", R"({"a":2.5,"b":"x"})", false, 0, false},
      {"max u32", R"({"a":4294967295,"b":"x"})", true, 4294967295u, false},
      {"bool as number", R"({"a":1,"b":"x","c":1})", false, 0, false},
      {"null optional bool", R"({"a":1,"b":"x","c":null})", false, 0, false},
      {"not an object", R"("text")", false, 0, false},
  };
  for (const auto& c : cases) {
    auto [ok, a, b, cc, err] = read(*parse(c.text));
    EXPECT_EQ(ok, c.ok) << c.name << ": " << err;
    // Values are compared only for input that should be and was accepted; the `a` and `c` of
    // refused rows are placeholders.
    if (ok && c.ok) {
      EXPECT_EQ(a, c.a) << c.name;
      EXPECT_EQ(cc, c.c) << c.name;
    }
  }
}

TEST(Fields, EnumValuesMatchExactly) {
  for (auto [text, ok] : {std::pair{R"({"k":"zgc"})", true}, {R"({"k":"ZGC"})", false}, {R"({"k":3})", false}}) {
    // With 0 required names "k" could be absent, so the refusals come from its value: wrong case
    // or wrong type.
    Fields f(*parse(text), {"k"}, 0);
    f.one_of("k", {"g1", "zgc"}, "g1");
    EXPECT_EQ(f.ok(), ok) << text;
  }
}

}  // namespace
}  // namespace morva::sjson
