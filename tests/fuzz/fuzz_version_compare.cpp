// Version comparison: a strict order whatever the texts hold.
#include "fuzz_common.hpp"
#include "updater/manifest.hpp"

using namespace morva;

// Splits the input at NULs into three version texts, missing ones being empty, and checks the
// order on them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split(fuzz::text_of(data, size), 3);
  while (parts.size() < 3) parts.push_back("");
  const auto &a = parts[0], &b = parts[1], &c = parts[2];
  FUZZ_CHECK(!updater::version_gt(a, a));
  FUZZ_CHECK(!(updater::version_gt(a, b) && updater::version_gt(b, a)));
  // Transitivity: a above b and b above c must put a above c.
  if (updater::version_gt(a, b) && updater::version_gt(b, c)) FUZZ_CHECK(updater::version_gt(a, c));
  return 0;
}
