// Downloaded game metadata: the version manifest, version files and asset indexes.
#include "fuzz_common.hpp"
#include "versions/manifest.hpp"
#include "versions/records.hpp"

using namespace morva;

// Tries the same text as each of the three kinds of file; only a manifest that parses goes
// further, into writing and filtering.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  if (auto m = versions::parse_manifest(text)) {
    for (const auto& e : m->versions) (void)fuzz::dump(versions::to_json(e));
    // Filtering may drop versions but must not add any.
    auto shown = versions::filter_versions(m->versions, false);
    FUZZ_CHECK(shown.size() <= m->versions.size());
  }
  (void)versions::parse_version_meta(text);
  (void)versions::parse_asset_index(text);
  return 0;
}
