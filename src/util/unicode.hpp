// Unicode helpers over GLib: lossy UTF-8, white space, case mapping.
#pragma once
#include <string>
#include <string_view>

namespace morva::unicode {

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// The Unicode White_Space property (GLib's isspace plus U+000B and U+0085).
bool is_white_space(char32_t c);
// Unicode white space (including U+0085) removed from the ends.
std::string trim(std::string_view text);
std::string trim_end(std::string_view text);
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// ASCII-only lower case.
std::string ascii_lower(std::string_view text);

}  // namespace morva::unicode
