// Crash analysis of game logs and crash reports: the findings and the tail that is shown.
#include "crash/analysis.hpp"
#include "fuzz_common.hpp"
#include "util/unicode.hpp"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split(fuzz::text_of(data, size), 4);
  auto text = parts.back();
  std::vector<std::string> mods(parts.begin(), parts.end() - 1);
  auto issues = crash::detect_issues(text, mods);
  for (const auto& i : issues) (void)fuzz::dump(crash::to_json(i));
  if (unicode::is_valid_utf8(text)) {
    auto tail = crash::tail_chars(text, 100);
    FUZZ_CHECK(text.ends_with(tail));
    FUZZ_CHECK(unicode::is_valid_utf8(tail));
  }
  return 0;
}
