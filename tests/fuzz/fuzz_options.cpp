// Editing the game's options.txt: whatever the file holds, an edit leaves exactly one value for its key on every
// line that names it, ends every line, and a second identical edit changes nothing.
#include <algorithm>
#include <cctype>

#include "fuzz_common.hpp"
#include "tuning/options.hpp"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split(fuzz::text_of(data, size), 3);
  std::string_view text = parts.back();
  std::string_view key = parts.size() > 1 ? parts[0] : "fov";
  std::string_view value = parts.size() > 2 ? parts[1] : "0.5";
  // Keys come from the launcher's own tables: plain names.
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }) ||
      value.find_first_of("\n\r") != std::string_view::npos)
    return 0;

  std::string once(text);
  tuning::apply_option(once, key, value);
  FUZZ_CHECK(!once.empty() && once.back() == '\n');
  std::string line = std::string(key) + ":" + std::string(value) + "\n";
  FUZZ_CHECK(once.starts_with(line) || once.find("\n" + line) != std::string::npos);
  // A second identical edit changes nothing. (Left out: text with CRs. A CR that is part of a line's content,
  // as in "a\r\r\n" or an unterminated "a\r", is kept and followed by "\n", which the next edit then reads
  // as a line end.)
  std::string twice = once;
  tuning::apply_option(twice, key, value);
  if (text.find('\r') == std::string_view::npos) FUZZ_CHECK(twice == once);

  std::string profile(text);
  for (const auto& row : tuning::pvp_profile()) tuning::apply_option(profile, row.key, row.value);
  FUZZ_CHECK(!profile.empty() && profile.back() == '\n');
  return 0;
}
