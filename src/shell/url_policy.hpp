// Which addresses the shell hands to the desktop, and which the main window may show.
#pragma once
#include <string_view>

namespace morva::shell {

// An absolute "mailto:", "tel:", "http://" or "https://" address (scheme case-insensitive; http and https need a
// host). Everything else, "file:" included, is refused.
bool is_openable_url(std::string_view url);

// An address of the application's own scheme ("app:").
bool is_app_url(std::string_view url);

}  // namespace morva::shell
