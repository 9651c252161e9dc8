// The maker's hardcore manifest.
#include "fuzz_common.hpp"
#include "tuning/hardcore.hpp"
#include "util/json_strict.hpp"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = sjson::parse(fuzz::text_of(data, size));
  if (!doc) return 0;
  if (auto m = tuning::hardcore_manifest_from_json(*doc)) {
    // What reads is a list of mods, each with its file and address.
    FUZZ_CHECK(doc->is_object() || doc->is_array());
    (void)m->mods.size();
  }
  return 0;
}
