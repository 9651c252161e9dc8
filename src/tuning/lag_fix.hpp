// Lag-fix pack: a fixed bundle of anti-lag mods looked up in the catalogue and written into an instance's mods.
#pragma once
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "instance/instance.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::tuning {

struct LagFixResult {
  std::vector<std::string> installed;        // file names written, in bundle order
  std::vector<std::string> already_present;  // slugs
  std::vector<std::string> skipped;          // "<slug>: keine 1.21.x-<loader>-version verfügbar"
  std::vector<std::string> errors;           // "<slug>: <reason>"
  bool operator==(const LagFixResult&) const = default;
};

nlohmann::ordered_json to_json(const LagFixResult& r);

// One bundle row: the catalogue slug and the name beginnings that show the mod present.
struct LagFixMod {
  std::string_view slug;
  std::vector<std::string_view> patterns;
};
const std::vector<LagFixMod>& lag_fix_bundle();

// The catalogue query of one slug:
// <modrinth>/v2/project/<slug>/version?game_versions=%5B%22<version>%22%5D&loaders=%5B%22<loader>%22%5D,
// each inserted value percent-encoded (plain slugs, versions and loader names are unchanged by it).
std::string lag_fix_query_url(const net::Endpoints& endpoints, std::string_view slug, std::string_view game_version,
                              std::string_view loader);

// The file name written for one slug; none when the catalogue has no usable version; the error is the reason.
using LagFixModOutcome = std::expected<std::optional<std::string>, std::string>;

// Looks the slug up with the shared client (its own User-Agent), downloads the chosen file, checks its SHA-1 when
// listed, and writes it into `mods` through a temporary file.
LagFixModOutcome install_lag_fix_mod(const net::HttpClient& client, const net::Endpoints& endpoints,
                                     const std::filesystem::path& mods, std::string_view slug,
                                     std::string_view game_version, std::string_view loader);

// Creates the mods folder, lists it once and works through the bundle. Fails with `Io` only when the folder
// cannot be created or listed.
Result<LagFixResult> apply_lag_fix(const Paths& paths, const net::HttpClient& client, const net::Endpoints& endpoints,
                                   const Instance& instance);

}  // namespace morva::tuning
