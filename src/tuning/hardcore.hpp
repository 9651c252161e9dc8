// Hardcore mod pack: the maker's hardcore manifest and the sync of an instance's mods folder with it.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "instance/instance.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::tuning {

inline constexpr std::string_view kHardcoreInstanceName = "Hardcore Server";
inline constexpr std::string_view kHardcoreGameVersion = "1.21.4";

struct HardcoreMod {
  std::string file;
  std::string url;
  std::optional<std::string> sha1;
  bool operator==(const HardcoreMod&) const = default;
};

struct HardcoreManifest {
  std::vector<HardcoreMod> mods;
  bool operator==(const HardcoreManifest&) const = default;
};

// Strict: `mods` required, each entry needs `file` and `url` as texts; a key given twice fails.
std::expected<HardcoreManifest, std::string> hardcore_manifest_from_json(const nlohmann::json& v);

// What one sync did.
struct HardcoreSync {
  std::vector<std::string> installed;  // manifest order
  std::uint64_t already = 0;
  std::vector<std::string> disabled;  // previous names, listing order
  std::vector<std::string> errors;    // "<file>: <reason>"
  bool operator==(const HardcoreSync&) const = default;
};

struct HardcoreResult {
  std::string instance_id;
  HardcoreSync sync;
};

nlohmann::ordered_json to_json(const HardcoreResult& r);

// What the hardcore pack reaches of the launcher's state (the same names as there).
struct HardcoreParts {
  Paths paths;
  std::shared_ptr<net::HttpClient> http_client;
  net::Endpoints endpoints;
  std::shared_ptr<Guarded<InstanceStore>> instances;
  std::shared_ptr<Guarded<AppSettings>> settings;
};

// <maker_download_base>/hardcore-mods/manifest.json
std::string hardcore_manifest_url(const net::Endpoints& endpoints);

// Fetches the manifest, sets aside conflicting jars (".disabled-konflikt"), downloads the listed files that are
// missing, and then sets aside differently written copies of listed jars (".disabled-duplikat") whose listed
// file is in place; a copy whose replacement failed to arrive stays in use. A set-aside name that is taken gets
// ".2", ".3", ... appended. Takes no lock of the state. Fails (`Io`, `Http`) before touching any jar when the
// mods folder or the manifest is not usable.
Result<HardcoreSync> sync_hardcore_mods(const HardcoreParts& state, const std::string& instance_id);

// Finds the instance named "Hardcore Server" (creating it with the default RAM values when there is none,
// locking the instance store and then the settings), makes it a Fabric instance, saves the store and syncs it.
// When the save fails, a just-created instance is dropped from the store again.
Result<HardcoreResult> install_hardcore(const HardcoreParts& state);

}  // namespace morva::tuning
