#include "util/time.hpp"

#include <gtest/gtest.h>

namespace morva::timeutil {
namespace {

TEST(Rfc3339, RoundTripsWithFewestFractionDigits) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2025-03-01T18:22:05Z", "2025-03-01T18:22:05Z"},
      {"2025-03-01T20:22:05+02:00", "2025-03-01T18:22:05Z"},
      {"2025-03-01T00:30:00-01:45", "2025-03-01T02:15:00Z"},
      {"2025-03-01T18:22:05.100Z", "2025-03-01T18:22:05.100Z"},
      {"2025-03-01T18:22:05.1Z", "2025-03-01T18:22:05.100Z"},
      {"2025-03-01T18:22:05.123456Z", "2025-03-01T18:22:05.123456Z"},
      {"2025-03-01T18:22:05.123456789Z", "2025-03-01T18:22:05.123456789Z"},
      {"2025-03-01T18:22:05.000Z", "2025-03-01T18:22:05Z"},
      {"2025-03-01T18:22:05.120000Z", "2025-03-01T18:22:05.120Z"},
      {"2024-12-31T23:59:59-00:30", "2025-01-01T00:29:59Z"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(format_rfc3339(*t), c.out) << c.in;
  }
}

// Years the nanosecond clock cannot hold (found by fuzzing a store file): read without overflow, held inside
// the clock's span in order, and written back to text that reads to the same time.
TEST(Rfc3339, FarYearsAreHeldInRange) {
  auto late = parse_rfc3339("5024-01-01T00:00:00Z");
  auto early = parse_rfc3339("0001-01-01T00:00:00.5+23:59");
  ASSERT_TRUE(late && early);
  constexpr std::chrono::hours year{24 * 365};
  EXPECT_GT(*late, now() + 200 * year);
  EXPECT_LT(*early, now() - 280 * year);
  for (auto t : {*late, *early}) EXPECT_EQ(parse_rfc3339(format_rfc3339(t)), t) << format_rfc3339(t);
}

TEST(Rfc3339, RejectsMalformed) {
  for (const char* bad : {"", "2025-03-01", "2025-03-01T18:22:05", "2025-02-30T00:00:00Z", "2025-03-01T25:00:00Z",
                          "2025-03-01T18:22:05.Z", "2025-03-01T18:22:05Zjunk", "2025-03-01T18:22:05+0200",
                          "x025-03-01T18:22:05Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace morva::timeutil
