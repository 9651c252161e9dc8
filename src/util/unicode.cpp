#include "util/unicode.hpp"

#include <glib.h>

#include <memory>

namespace morva::unicode {

namespace {
struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GStr = std::unique_ptr<gchar, GFreeDeleter>;

bool is_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }
}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  GStr s(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return std::string(s.get());
}

bool is_valid_utf8(std::string_view bytes) {
  return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

std::string trim_end(std::string_view text) {
  std::string s = lossy_utf8(text);
  const char* begin = s.c_str();
  const char* end = begin + s.size();
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !is_space(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string trim(std::string_view text) {
  std::string s = trim_end(text);
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (p < end && is_space(g_utf8_get_char(p))) p = g_utf8_next_char(p);
  return std::string(p, end);
}

std::string to_upper(std::string_view text) {
  std::string s = lossy_utf8(text);
  GStr u(g_utf8_strup(s.data(), static_cast<gssize>(s.size())));
  return std::string(u.get());
}

std::string to_lower(std::string_view text) {
  std::string s = lossy_utf8(text);
  GStr u(g_utf8_strdown(s.data(), static_cast<gssize>(s.size())));
  return std::string(u.get());
}

std::string ascii_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace morva::unicode
