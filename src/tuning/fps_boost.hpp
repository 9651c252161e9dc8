// FPS boost: the performance-mod sets per loader and their install from the catalogue, with progress events.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/paths.hpp"
#include "instance/instance.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::tuning {

struct FpsBoostSkip {
  std::string mod_id;  // the slug
  std::string reason;
  bool operator==(const FpsBoostSkip&) const = default;
};

struct FpsBoostResult {
  std::vector<std::string> installed;  // catalogue titles (the slug when no title was found), in slug order
  std::vector<FpsBoostSkip> skipped;   // in slug order
  bool operator==(const FpsBoostResult&) const = default;
};

nlohmann::ordered_json to_json(const FpsBoostSkip& s);
nlohmann::ordered_json to_json(const FpsBoostResult& r);

// The catalogue's loader name and the slugs in install order.
struct FpsBoostSlugs {
  std::string loader;
  std::vector<std::string> slugs;
};

// None for vanilla instances.
std::optional<FpsBoostSlugs> fps_boost_slugs(Loader loader);

// True for an absolute http:// or https:// address (scheme in any letter case); nothing else is fetched.
bool is_web_address(std::string_view url);

// Looks up, for each slug in order, the first catalogue version for the loader and game version and installs its
// primary file through mods::install. Sends "install:progress" ("fps:<slug>" i of n, then "fps:done" n of n).
// A failure with one slug becomes its skip entry; the run itself never fails.
FpsBoostResult run_fps_boost_install(AppHandle* app, const net::HttpClient& client, const net::Endpoints& endpoints,
                                     const Paths& paths, const std::string& instance_id,
                                     const std::string& game_version, const std::string& loader,
                                     const std::vector<std::string>& slugs);

}  // namespace morva::tuning
