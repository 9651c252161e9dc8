// The launcher's own store files: instances, settings, accounts, mod catalogue, loader profile cache.
// A file that reads must write back to text that reads to the same record.
#include "core/settings.hpp"
#include "auth/store.hpp"
#include "fuzz_common.hpp"
#include "instance/instance.hpp"
#include "loader/profile.hpp"
#include "mods/mods.hpp"
#include "util/json_strict.hpp"

using namespace morva;

namespace {
template <class Parse>
void round_trip(const nlohmann::json& doc, Parse parse) {
  auto first = parse(doc);
  if (!first) return;
  auto written = fuzz::dump(to_json(*first));
  auto again = sjson::parse(written);
  FUZZ_CHECK(again.has_value());
  auto second = parse(*again);
  FUZZ_CHECK(second.has_value());
  FUZZ_CHECK(fuzz::dump(to_json(*second)) == written);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = sjson::parse(fuzz::text_of(data, size));
  if (!doc) return 0;
  round_trip(*doc, instance_store_from_json);
  round_trip(*doc, settings_from_json);
  round_trip(*doc, auth::account_store_from_json);
  round_trip(*doc, mods::instance_meta_from_json);
  if (auto p = loader::loader_profile_from_json(*doc)) {
    if (auto j = loader::to_json(*p)) {
      auto again = sjson::parse(fuzz::dump(*j));
      FUZZ_CHECK(again.has_value());
      FUZZ_CHECK(loader::loader_profile_from_json(*again).has_value());
    }
  }
  return 0;
}
