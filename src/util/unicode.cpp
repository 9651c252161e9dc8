/*
 * Checks and repairs UTF-8, then trims and changes case through GLib. One scanner, utf8_sequence,
 * judges the bytes: lossy_utf8 copies or replaces by its verdict, and is_valid_utf8 stops at its
 * first refusal. Trimming and the Unicode case mappings pass their text through lossy_utf8 first,
 * because the GLib calls they make expect valid UTF-8; ascii_lower works on the bytes as they are.
 */
#include "util/unicode.hpp"

#include <glib.h>

#include <memory>

namespace morva::unicode {

namespace {
struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GStr = std::unique_ptr<gchar, GFreeDeleter>;

bool is_space(gunichar c) { return is_white_space(c); }
}  // namespace

bool is_white_space(char32_t c) { return g_unichar_isspace(c) || c == 0x0B || c == 0x85; }

namespace {
// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one. For an invalid sequence,
// `bad` gets the length of its maximal invalid prefix (at least 1), so that each one becomes one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // The lead byte fixes the length and narrows the second byte's range: E0 and F0 raise `lo` to
  // refuse overlong forms, ED lowers `hi` to refuse surrogates, and F4 lowers it to stop at
  // U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) need = 2, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) need = 2, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) need = 3, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) need = 3, hi = 0x8F;
  else return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char t = b(i + k);
    if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return 0;
    // The prefix grows only after a byte passes. For E2 82 41 it reaches 2, so E2 82 becomes one
    // U+FFFD and 41 is scanned afresh.
    bad = k + 1;
  }
  return need + 1;
}
}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad;
    std::size_t n = utf8_sequence(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, bad;
  while (i < bytes.size()) {
    std::size_t n = utf8_sequence(bytes, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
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
  // The mapped text may be longer than the input (ß becomes SS), so GLib allocates it and GStr
  // frees it.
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
