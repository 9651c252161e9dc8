/*
 * Picks a mod list for a loader and installs such a list into an instance, one slug after another.
 * For each slug it looks up a matching version, then the project's details, then the primary file,
 * and hands the result to the mod installer. A failure at a required step is recorded as a skip
 * with its reason and the loop goes on, so each slug ends up in exactly one of the two result
 * lists and the caller gets a result even if nothing was installed.
 */
#include "tuning/fps_boost.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "crash/modrinth.hpp"
#include "launch/events.hpp"
#include "mods/mods.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

namespace {

const std::vector<std::string>& fabric_slugs() {
  static const std::vector<std::string> slugs = {"sodium",      "lithium",         "ferrite-core", "entityculling",
                                                 "dynamic-fps", "immediatelyfast", "krypton",      "loadmyresources"};
  return slugs;
}

const std::vector<std::string>& forge_slugs() {
  static const std::vector<std::string> slugs = {"embeddium", "ferrite-core", "entityculling", "modernfix",
                                                 "dynamic-fps"};
  return slugs;
}

}  // namespace

nlohmann::ordered_json to_json(const FpsBoostSkip& s) {
  nlohmann::ordered_json j;
  j["mod_id"] = s.mod_id;
  j["reason"] = s.reason;
  return j;
}

// "skipped" is created as an array up front, so an empty list is written as [] and not left out.
nlohmann::ordered_json to_json(const FpsBoostResult& r) {
  nlohmann::ordered_json j;
  j["installed"] = r.installed;
  j["skipped"] = nlohmann::ordered_json::array();
  for (const auto& s : r.skipped) j["skipped"].push_back(to_json(s));
  return j;
}

std::optional<FpsBoostSlugs> fps_boost_slugs(Loader loader) {
  switch (loader) {
    case Loader::Fabric:
      return FpsBoostSlugs{"fabric", fabric_slugs()};
    case Loader::Quilt:
      // Quilt shares Fabric's list but keeps its own loader name.
      return FpsBoostSlugs{"quilt", fabric_slugs()};
    case Loader::Forge:
      return FpsBoostSlugs{"forge", forge_slugs()};
    case Loader::NeoForge:
      return FpsBoostSlugs{"neoforge", forge_slugs()};
    case Loader::Vanilla:
      return std::nullopt;
  }
  // Reached only if the value matches none of the enumerators; it is then treated like Vanilla.
  return std::nullopt;
}

bool is_web_address(std::string_view url) {
  std::string head = unicode::ascii_lower(url.substr(0, 8));
  return (head.starts_with("http://") && url.size() > 7) || (head.starts_with("https://") && url.size() > 8);
}

FpsBoostResult run_fps_boost_install(AppHandle* app, const net::HttpClient& client, const net::Endpoints& endpoints,
                                     const Paths& paths, const std::string& instance_id,
                                     const std::string& game_version, const std::string& loader,
                                     const std::vector<std::string>& slugs) {
  FpsBoostResult out;
  const std::uint64_t n = slugs.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string& slug = slugs[i];
    // Sent before the work on a slug, so `i` counts the finished ones: three slugs report 0, 1 and
    // 2 of 3, and the closing event reports 3 of 3. An empty list sends only the closing event,
    // with 0 of 0.
    launch::send(app, launch::InstallProgress{instance_id, fmt::format("fps:{}", slug), i, n});
    auto skip = [&](std::string reason) { out.skipped.push_back(FpsBoostSkip{slug, std::move(reason)}); };

    auto found = crash::find_modrinth_version(client, endpoints, slug, loader, game_version);
    if (!found) {
      skip(found.error().message());
      continue;
    }
    // Two layers are told apart: the outer one is a failed lookup, the inner one a lookup that
    // worked but found no version for this game version and loader.
    if (!*found) {
      skip(fmt::format("keine Version für {} + {}", game_version, loader));
      continue;
    }
    const crash::ModrinthVersionLite& version = **found;

    // Optional step: if it fails, or the title is empty, the slug serves as title, and a failed
    // lookup leaves the icon unset. The install goes on either way.
    auto project = crash::find_modrinth_project(client, endpoints, version.project_id);
    std::string title = project && !project->title.empty() ? project->title : slug;

    auto file = std::find_if(version.files.begin(), version.files.end(), [](const auto& f) { return f.primary; });
    if (file == version.files.end()) {
      skip("kein primary file");
      continue;
    }
    if (!is_web_address(file->url)) {
      skip(LauncherError::http(fmt::format("unsupported address (only http and https): {}", file->url)).message());
      continue;
    }
    // The title is copied here, not moved, because it is needed again for the installed list.
    mods::ModEntryMeta meta{version.project_id, version.id, version.version_number, title,
                            project ? project->icon_url : std::nullopt};
    auto installed =
        mods::install(client, paths, instance_id, file->url, file->filename, file->hashes.sha1, std::move(meta));
    if (!installed) {
      skip(installed.error().message());
      continue;
    }
    out.installed.push_back(title);
  }
  launch::send(app, launch::InstallProgress{instance_id, "fps:done", n, n});
  return out;
}

}  // namespace morva::tuning
