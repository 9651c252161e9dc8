// The launcher's update manifest and the choice of the download it names.
#include "fuzz_common.hpp"
#include "updater/manifest.hpp"
#include "util/json_strict.hpp"

using namespace morva;

// Resolves each manifest that reads under all four combinations of AppImage path and executable
// path present or absent, then compares its version with a fixed one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = sjson::parse(fuzz::text_of(data, size));
  if (!doc) return 0;
  auto m = updater::manifest_from_json(*doc);
  if (!m) return 0;
  for (auto appimage : {std::optional<std::string>{}, std::optional<std::string>{"/tmp/x.AppImage"}})
    for (auto exe : {std::optional<std::filesystem::path>{}, std::optional<std::filesystem::path>{"/usr/bin/morva"}}) {
      auto a = updater::resolve(*m, appimage, exe);
      // The chosen address must be one the manifest itself holds, never one built from the local
      // paths.
      FUZZ_CHECK(a.url == m->url || a.url == m->url_linux || a.url == m->url_linux_deb);
    }
  (void)updater::version_gt(m->version, "0.17.3");
  return 0;
}
