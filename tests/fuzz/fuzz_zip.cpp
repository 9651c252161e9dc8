// ZIP reading of modpacks: every entry streamed (never more than its declared size, never more than the total),
// then the modpack reading with its path checks.
#include "fuzz_common.hpp"
#include "modpack/modpack.hpp"
#include "util/zip.hpp"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = fuzz::text_of(data, size);
  zip::Limits limits{
      .max_archive_bytes = 1 << 20, .max_entries = 512, .max_total_bytes = 8 << 20, .max_decoder_bytes = 16 << 20};
  if (auto reader = zip::Reader::open_memory(bytes, limits)) {
    std::uint64_t total = 0;
    for (;;) {
      auto e = reader->next();
      if (!e || !*e) break;
      std::uint64_t entry = 0;
      auto r = reader->read([&](std::string_view chunk) -> Result<void> {
        total += chunk.size();
        entry += chunk.size();
        return {};
      });
      FUZZ_CHECK(total <= limits.max_total_bytes);
      FUZZ_CHECK(entry <= (*e)->size);
      if (!r) break;
    }
  }
  if (auto pack = modpack::read_archive(bytes, limits)) {
    // Paths are checked when the overrides are written: what passes there never names a parent.
    for (const auto& o : pack->overrides) {
      if (!modpack::sanitize_relative_path(o.path)) continue;
      std::string p = "/" + o.path + "/";
      FUZZ_CHECK(!o.path.starts_with('/') && p.find("/../") == std::string::npos);
    }
  }
  return 0;
}
