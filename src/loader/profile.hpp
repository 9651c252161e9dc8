// LoaderProfile: what a mod-loader install hands to the launch, and its cache file per game version.
#pragma once
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/paths.hpp"
#include "instance/instance.hpp"

namespace morva::loader {

namespace fs = std::filesystem;

struct LoaderProfile {
  std::string loader_version;
  std::string main_class;
  std::vector<std::pair<std::string, fs::path>> library_entries;  // (maven_ga key, jar path)
  std::vector<std::string> extra_game_args;
  std::vector<std::string> extra_jvm_args;
  std::optional<fs::path> client_jar_override;
  bool operator==(const LoaderProfile&) const = default;
};

// Cache file names: Fabric has its own, the other loaders share one (each in its own folder).
inline constexpr std::string_view kFabricProfileFile = "fabric-version.json";
inline constexpr std::string_view kProfileFile = "loader-profile.json";

// versions/<mc>-<loader> ("fabric", "quilt", "forge", "neoforge").
fs::path profile_dir(const Paths& paths, std::string_view mc_version, Loader loader);
// The cache file of that loader in its folder.
fs::path profile_file(const Paths& paths, std::string_view mc_version, Loader loader);

// JSON form: the six keys in field order, pairs as [key, path], an absent override as null.
// Fails (Json) only when a path is not valid UTF-8 text.
std::expected<nlohmann::ordered_json, std::string> to_json(const LoaderProfile& p);
// Strict reading: an object; duplicate keys fail; the first five keys are required; unknown keys ignored.
std::expected<LoaderProfile, std::string> loader_profile_from_json(const nlohmann::json& v);
// Parses a whole file's text (only whitespace may follow the object).
std::expected<LoaderProfile, std::string> parse_loader_profile(std::string_view text);

// Reuse check: the stored profile when the file exists, reads and parses, and every library path exists
// (and, with `check_override`, the override exists when set). Otherwise none. Never fails.
std::optional<LoaderProfile> load_cached(const fs::path& file, bool check_override);

// Writes the profile whole (folder created when missing). A path that is not UTF-8 text or a failed write
// skips the store quietly: the caller goes on with its fresh profile.
void store_cached(const fs::path& file, const LoaderProfile& p);

}  // namespace morva::loader
