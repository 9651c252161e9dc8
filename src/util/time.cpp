/*
 * Converts between nanosecond time stamps and RFC 3339 text. Formatting writes UTC with a 'Z' and
 * as few fraction digits as its groups of three allow. Parsing checks the fixed-position date and
 * time, then an optional fraction, then a mandatory zone, and returns nothing on any mismatch. The
 * zone offset is applied and not kept, so text written with an offset comes back in UTC.
 */
#include "util/time.hpp"

#include <cctype>

#include <fmt/compile.h>
#include <fmt/format.h>

namespace morva::timeutil {

using namespace std::chrono;

Timestamp now() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string format_rfc3339(Timestamp t) {
  // floor rounds towards the past, so the time of day is never negative: one second before 1970
  // gives 1969-12-31 and 23:59:59.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto tod = t - day;
  auto h = duration_cast<hours>(tod);
  auto m = duration_cast<minutes>(tod - h);
  auto s = duration_cast<seconds>(tod - h - m);
  auto ns = (tod - h - m - s).count();
  // written into one buffer: lists of thousands of records format two stamps each
  char buf[48];
  char* end = fmt::format_to(buf, FMT_COMPILE("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}"), int(ymd.year()),
                             unsigned(ymd.month()), unsigned(ymd.day()), h.count(), m.count(), s.count());
  if (ns != 0) {
    // Picks the shortest of 3, 6 or 9 digits that loses nothing: 500000000 gives ".500", 250000
    // gives ".000250" and 1500 gives ".000001500".
    if (ns % 1000000 == 0)
      end = fmt::format_to(end, FMT_COMPILE(".{:03}"), ns / 1000000);
    else if (ns % 1000 == 0)
      end = fmt::format_to(end, FMT_COMPILE(".{:06}"), ns / 1000);
    else
      end = fmt::format_to(end, FMT_COMPILE(".{:09}"), ns);
  }
  *end++ = 'Z';
  return std::string(buf, end);
}

namespace {
// Reads exactly n digits, without sign or spaces. It checks the length itself, so callers may pass
// a position past the end.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}
}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
  int Y, M, D, h, m, sec;
  // The length test comes before the first direct index. Twenty is the minimum: 19 characters up
  // to the seconds plus at least one for the zone.
  if (!digits(s, 0, 4, Y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, M) || s[7] != '-' ||
      !digits(s, 8, 2, D) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, m) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  std::size_t pos = 19;
  long long frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    long long scale = 100000000;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // ".25" adds 2 * 100000000 and 5 * 10000000, giving 250000000. Digits after the ninth are
      // read but cut off, not rounded.
      if (pos - start < 9) frac_ns += (s[pos] - '0') * scale, scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_min = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // Local time minus this offset is UTC: 12:00+02:00 gives 120 minutes and thus 10:00, while
    // -05:30 gives -330.
    offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  year_month_day ymd{year{Y}, month{unsigned(M)}, day{unsigned(D)}};
  // Second 60 is let through for leap seconds and runs over into the next minute, so 23:59:60
  // becomes 00:00:00 of the next day. ok() refuses dates such as 30 February.
  if (!ymd.ok() || h > 23 || m > 59 || sec > 60) return std::nullopt;
  // Whole seconds first: every four-digit year fits. Nanosecond time stamps span only the years 1677 to 2262;
  // a time beyond is held a day inside that span, so that reading never overflows and later sums stay in range.
  sys_seconds t = sys_days{ymd} + hours{h} + minutes{m} + seconds{sec} - minutes{offset_min};
  constexpr sys_seconds lo = time_point_cast<seconds>(Timestamp::min()) + days{1};
  constexpr sys_seconds hi = time_point_cast<seconds>(Timestamp::max()) - days{1};
  // A clamped time drops its fraction. Otherwise the day of margin leaves room for the fraction
  // added at the end.
  if (t < lo) return time_point_cast<nanoseconds>(lo);
  if (t > hi) return time_point_cast<nanoseconds>(hi);
  return time_point_cast<nanoseconds>(t) + nanoseconds{frac_ns};
}

}  // namespace morva::timeutil
