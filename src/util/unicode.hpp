// Unicode helpers over GLib: lossy UTF-8, white space, case mapping.
#pragma once
#include <string>
#include <string_view>

namespace morva::unicode {

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Unicode white space (including U+0085) removed from the ends.
std::string trim(std::string_view text);
std::string trim_end(std::string_view text);
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// ASCII-only lower case.
std::string ascii_lower(std::string_view text);

}  // namespace morva::unicode
