// Modrinth catalogue lookups shared by the mod repairs and the FPS boost: a project's first fitting version, and the project.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.hpp"
#include "instance/instance.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::crash {

struct ModrinthHashesLite {
  std::string sha1;
  bool operator==(const ModrinthHashesLite&) const = default;
};

struct ModrinthFileLite {
  ModrinthHashesLite hashes;
  std::string url;
  std::string filename;
  bool primary = false;
  bool operator==(const ModrinthFileLite&) const = default;
};

struct ModrinthVersionLite {
  std::string id;
  std::string project_id;
  std::string version_number;
  std::vector<ModrinthFileLite> files;
  bool operator==(const ModrinthVersionLite&) const = default;
};

struct ModrinthProjectLite {
  std::string title;
  std::optional<std::string> icon_url;
  bool operator==(const ModrinthProjectLite&) const = default;
};

std::expected<ModrinthHashesLite, std::string> modrinth_hashes_lite_from_json(const nlohmann::json& v);
std::expected<ModrinthFileLite, std::string> modrinth_file_lite_from_json(const nlohmann::json& v);
std::expected<ModrinthVersionLite, std::string> modrinth_version_lite_from_json(const nlohmann::json& v);
std::expected<ModrinthProjectLite, std::string> modrinth_project_lite_from_json(const nlohmann::json& v);

// "art.morva.launcher/0.6 (<host of maker_download_base>)", sent instead of the shared client's agent.
std::string catalogue_user_agent(const net::Endpoints& endpoints);

// The catalogue's loader name for an instance's loader (vanilla instances get Fabric versions).
std::string_view catalogue_loader_name(Loader loader);

// <modrinth_api>/v2/project/<project>/version?loaders=[%22<loader>%22]&game_versions=[%22<game version>%22]:
// the project, the loader and the game version each percent-encoded byte by byte (net::url_encode), once.
std::string version_list_url(const net::Endpoints& endpoints, std::string_view project, std::string_view loader,
                             std::string_view game_version);

// The first version the catalogue lists for the project, loader and game version, passing over versions whose
// first primary file has no sha1 (other files without one are left out of the result). None when it refuses
// (status outside 200-299), answers with a body that is not an array of versions, or lists nothing usable.
// The loader and game version are passed as they are; they are encoded here.
// Fails with `Http` only when no complete answer arrived.
Result<std::optional<ModrinthVersionLite>> find_modrinth_version(const net::HttpClient& client,
                                                                 const net::Endpoints& endpoints,
                                                                 std::string_view project, std::string_view loader,
                                                                 std::string_view game_version);

// The project's title and icon; none on any failure.
std::optional<ModrinthProjectLite> find_modrinth_project(const net::HttpClient& client,
                                                         const net::Endpoints& endpoints,
                                                         std::string_view project_id);

}  // namespace morva::crash
