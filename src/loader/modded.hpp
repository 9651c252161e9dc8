// Forge and NeoForge installation from the vendor's installer jar: build choice, libraries, payload, processors.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "core/progress.hpp"
#include "loader/profile.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::loader::modded {

namespace fs = std::filesystem;

// One library of the installer's "install_profile.json" or "version.json".
struct LibSpec {
  std::string name;                 // Maven coordinates
  std::string path;                 // relative to the libraries folder
  std::optional<std::string> url;   // none: not downloaded (the payload or a processor provides it)
  std::optional<std::string> sha1;  // taken as written
  bool operator==(const LibSpec&) const = default;

  // None when the element has no text "name".
  static std::optional<LibSpec> from_value(const nlohmann::json& v);
};

// Data key -> resolved client value, handed to every processor.
using DataMap = std::map<std::string, std::string>;

struct ForgePromotions {
  std::map<std::string, std::string> promos;
};
struct NeoForgeVersions {
  std::vector<std::string> versions;
};

// The reply bodies of the build lists; the error is the JSON reader's text.
std::expected<ForgePromotions, std::string> parse_forge_promotions(std::string_view body);
std::expected<NeoForgeVersions, std::string> parse_neoforge_versions(std::string_view body);
// "<mc>-recommended", else "<mc>-latest".
std::optional<std::string> choose_forge_build(const ForgePromotions& p, std::string_view mc_version);
// The last version of the game's prefix ("1.21.1" -> "21.1.") without "beta", else the last one with it.
std::optional<std::string> choose_neoforge_version(const NeoForgeVersions& v, std::string_view mc_version);

// group:artifact:version[:classifier[:extension]] -> "group/path/artifact/version/artifact-version[-classifier].ext"
// (fewer than three pieces: the text unchanged). An "@ext" at the end of the version or classifier names the
// extension ("a:b:1:mappings@tsrg.lzma" -> "a/b/1/b-1-mappings.tsrg.lzma").
std::string maven_coords_to_path(std::string_view coords);

// The entry `entry` of the archive parsed as JSON: `Other` "installer missing <entry>" when it is not there
// (or cannot be opened), `Io` when it cannot be read, `Json` when it does not parse.
Result<nlohmann::json> read_zip_json(const fs::path& archive, std::string_view entry);

// How long one processor may run before it is killed.
inline constexpr std::chrono::milliseconds kProcessorTimeLimit = std::chrono::minutes(20);

// Runs one processor of "install_profile.json" to completion: `java -cp <jar:classpath> <Main-Class> <args>`,
// "[coords]" arguments turned into library paths and "{KEY}" ones into data values. A jar, class-path entry or
// "[coords]" argument whose path would leave the libraries folder is refused before anything runs.
Result<void> run_processor(const fs::path& java, const Paths& paths, const nlohmann::json& processor,
                           const DataMap& data, std::chrono::milliseconds limit = kProcessorTimeLimit);

// Fills ${library_directory}, ${version_name}, ${classpath_separator}, ${natives_directory}, ${launcher_name},
// ${launcher_version} and ${classpath} (every library path in list order) into one JVM argument.
std::string substitute_jvm_arg(std::string_view arg, const Paths& paths, std::string_view version_name,
                               const std::vector<LibSpec>& libs);

// (maven_ga of the name, libraries folder / path) for every spec, in order.
std::vector<std::pair<std::string, fs::path>> library_entries(const Paths& paths, const std::vector<LibSpec>& libs);

// The work folder's stored profile when it is still usable (its libraries and its override exist).
std::optional<LoaderProfile> load_cache(const fs::path& work);

// One client data value: 'text' -> text, "/entry" -> the installer entry extracted into the work folder
// (entry name with "/" as "_"; an existing file is reused), "[coords]" -> a library path, else unchanged.
Result<std::string> resolve_data_value(std::string_view value, const fs::path& work, const fs::path& installer,
                                       const Paths& paths);

// Copies the installer's "maven/" entries into the libraries folder; files already there are kept.
Result<void> extract_installer_payload(const fs::path& installer, const fs::path& libraries);

// The installation proper, for both loaders. `kind` is "forge" or "neoforge".
struct InstallerRun {
  std::string kind;
  std::string mc_version;
  std::string loader_version;
  std::string installer_url;
  fs::path work;
  fs::path java;
};
Result<LoaderProfile> install_via_installer(const net::HttpClient& client, const Paths& paths, const InstallerRun& run,
                                            const ProgressFn& progress);

Result<LoaderProfile> install_forge(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                    std::string_view mc_version, const fs::path& java,
                                    const ProgressFn& progress);
Result<LoaderProfile> install_neoforge(const net::HttpClient& client, const net::Endpoints& endpoints,
                                       const Paths& paths, std::string_view mc_version, const fs::path& java,
                                       const ProgressFn& progress);

}  // namespace morva::loader::modded
