// Modpack indexes, the install request and the relative paths they name.
#include "fuzz_common.hpp"
#include "modpack/modpack.hpp"
#include "util/json_strict.hpp"

using namespace morva;

namespace {
void check_path(std::string_view path) {
  auto r = modpack::sanitize_relative_path(path);
  if (!r) return;
  // Accepted: unchanged, relative, never naming a parent, not starting with ".".
  FUZZ_CHECK(*r == path);
  FUZZ_CHECK(!r->starts_with('/') && *r != "." && !r->starts_with("./") && r->find('\0') == std::string::npos);
  std::string_view rest = *r;
  while (!rest.empty()) {
    auto at = rest.find('/');
    FUZZ_CHECK(rest.substr(0, at) != "..");
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  if (auto index = modpack::parse_index(text))
    for (const auto& f : index->files) check_path(f.path);
  if (auto doc = sjson::parse(text)) (void)modpack::install_request_from_json(*doc);
  check_path(text);
  return 0;
}
