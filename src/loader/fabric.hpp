// Fabric loader installation from its metadata service and Maven repository (the install that Quilt shares).
#pragma once
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "core/progress.hpp"
#include "instance/instance.hpp"
#include "loader/profile.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::loader::fabric {

struct FabricLoaderEntry {
  std::string version;
  bool stable = false;
};

struct FabricLib {
  std::string name;                // Maven coordinates
  std::optional<std::string> url;  // repository base
  std::optional<std::string> sha1;
};

struct FabricArgs {
  std::vector<nlohmann::json> game;
  std::vector<nlohmann::json> jvm;
};

// The launch profile; Quilt's has the same keys.
struct FabricProfile {
  nlohmann::json main_class;  // any JSON value (null included)
  std::vector<FabricLib> libraries;
  std::optional<FabricArgs> arguments;
};

// The loader list (a JSON array, in the service's order); the error is the decoder's text.
std::expected<std::vector<FabricLoaderEntry>, std::string> parse_loader_list(std::string_view body);
// The first stable entry's version; `Other` "no stable Fabric loader" when there is none.
Result<std::string> choose_loader(const std::vector<FabricLoaderEntry>& entries);
// A launch profile; `record` names the records in errors ("Fabric" or "Quilt").
std::expected<FabricProfile, std::string> parse_launch_profile(std::string_view body,
                                                               std::string_view record = "Fabric");
// A string is used as it is, an object gives its string member "client"; anything else gives `fallback`.
std::string resolve_main_class(const nlohmann::json& main_class, std::string_view fallback);

// Coordinates group:artifact:version[:classifier] to (relative path, URL below `base`, or below `default_base`
// when there is none; trailing slashes of the base dropped). The extension is always "jar". Fewer than three
// pieces, or a path that would leave its folder, fail with `Other` "bad maven coords: <coords>".
Result<std::pair<std::string, std::string>> maven_url_below(std::string_view coords,
                                                            const std::optional<std::string>& base,
                                                            std::string_view default_base);
// The same with the Fabric Maven repository as the default base.
Result<std::pair<std::string, std::string>> maven_coords_to_url(std::string_view coords,
                                                                const std::optional<std::string>& base,
                                                                const net::Endpoints& endpoints);
// The string elements, in order; everything else dropped.
std::vector<std::string> flatten_string_args(const std::vector<nlohmann::json>& values);

// What tells the Fabric and the Quilt install apart.
struct MetaLoader {
  Loader loader = Loader::Fabric;  // its cache folder and file
  std::string stage;               // "fabric": "fabric-ready", "fabric-meta", "fabric-libs"
  std::string record;              // record names in decoding errors
  std::string meta_base;           // the metadata service
  std::string api;                 // "/v2" or "/v3"
  std::string maven_base;          // the default repository of the libraries
  std::string default_main_class;
  // Decodes the loader list's body and picks a version (`Http` for an undecodable body).
  std::function<Result<std::string>(std::string_view body)> choose;
};

// The install both loaders share: the stored profile while it is usable, else the loader list, the launch
// profile, every library downloaded at once, and the fresh profile stored. Library entries keep the launch
// profile's order, whatever order the downloads finish in.
Result<LoaderProfile> install_from_meta(const MetaLoader& kind, const net::HttpClient& client, const Paths& paths,
                                        std::string_view mc_version, const ProgressFn& progress);

// The Fabric loader profile for the game version ("fabric-ready", "fabric-meta", "fabric-libs" progress).
Result<LoaderProfile> install_fabric(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                     std::string_view mc_version, const ProgressFn& progress);

}  // namespace morva::loader::fabric
