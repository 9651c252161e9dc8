// Helpers shared by the libFuzzer targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace morva::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at NUL bytes into at most `max` pieces (the last one keeps the rest).
inline std::vector<std::string_view> split(std::string_view text, std::size_t max) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < max) {
    auto at = text.find('\0');
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.push_back(text);
  return out;
}

// The text of a JSON value as the launcher writes it; invalid UTF-8 is replaced rather than thrown.
template <class J>
std::string dump(const J& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace morva::fuzz

// A property that must hold for every input; a failure is reported by libFuzzer as a crash with its input.
#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)
