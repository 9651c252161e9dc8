// UTC time stamps as RFC 3339 text.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace morva::timeutil {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now();
// "2025-03-01T18:22:05Z"; a non-zero fraction is written with 3, 6 or 9 digits, the fewest that are exact.
std::string format_rfc3339(Timestamp t);
// Accepts any offset ("Z", "+02:00", "-05:30") and an optional fraction of up to 9 digits; gives UTC.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace morva::timeutil
