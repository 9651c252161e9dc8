#include "crash/modrinth.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "util/json_strict.hpp"

namespace morva::crash {

namespace {

std::string api_base(const net::Endpoints& e) {
  std::string base = e.modrinth_api;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

net::HttpRequest catalogue_get(const net::Endpoints& e, std::string url) {
  return net::HttpRequest{.method = "GET", .url = std::move(url), .user_agent = catalogue_user_agent(e)};
}

// The readers below take `sha1_required` false only for the version list of the look-up: there a file
// without a sha1 is read with an empty one, and the look-up decides by the file a version would install.
std::expected<ModrinthHashesLite, std::string> read_hashes(const nlohmann::json& v, bool sha1_required) {
  sjson::Fields f(v, {"sha1"}, sha1_required ? 1 : 0, "struct ModrinthHashesLite");
  ModrinthHashesLite h{sha1_required ? f.str("sha1") : f.opt_str("sha1").value_or(std::string())};
  if (!f.ok()) return std::unexpected(*f.error());
  return h;
}

std::expected<ModrinthFileLite, std::string> read_file_entry(const nlohmann::json& v, bool sha1_required) {
  sjson::Fields f(v, {"hashes", "url", "filename", "primary"}, 4, "struct ModrinthFileLite");
  ModrinthFileLite file;
  if (const auto* hashes = f.value("hashes")) {
    if (auto h = read_hashes(*hashes, sha1_required))
      file.hashes = std::move(*h);
    else
      f.fail(h.error());
  }
  file.url = f.str("url");
  file.filename = f.str("filename");
  file.primary = f.boolean("primary");
  if (!f.ok()) return std::unexpected(*f.error());
  return file;
}

std::expected<ModrinthVersionLite, std::string> read_version(const nlohmann::json& v, bool sha1_required) {
  sjson::Fields f(v, {"id", "project_id", "version_number", "files"}, 4, "struct ModrinthVersionLite");
  ModrinthVersionLite ver;
  ver.id = f.str("id");
  ver.project_id = f.str("project_id");
  ver.version_number = f.str("version_number");
  if (const auto* files = f.value("files")) {
    if (!files->is_array()) {
      f.fail(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*files)));
    } else {
      for (const auto& item : *files) {
        auto file = read_file_entry(item, sha1_required);
        if (!file) {
          f.fail(file.error());
          break;
        }
        ver.files.push_back(std::move(*file));
      }
    }
  }
  if (!f.ok()) return std::unexpected(*f.error());
  return ver;
}

// A listed version as the look-up hands it on: none when the file it would install (its first primary one)
// has no sha1. Other files without one are left out, so every file of the result carries its sha1.
std::optional<ModrinthVersionLite> usable(ModrinthVersionLite v) {
  auto primary = std::find_if(v.files.begin(), v.files.end(), [](const auto& f) { return f.primary; });
  if (primary != v.files.end() && primary->hashes.sha1.empty()) return std::nullopt;
  std::erase_if(v.files, [](const auto& f) { return f.hashes.sha1.empty(); });
  return v;
}

}  // namespace

std::expected<ModrinthHashesLite, std::string> modrinth_hashes_lite_from_json(const nlohmann::json& v) {
  return read_hashes(v, true);
}

std::expected<ModrinthFileLite, std::string> modrinth_file_lite_from_json(const nlohmann::json& v) {
  return read_file_entry(v, true);
}

std::expected<ModrinthVersionLite, std::string> modrinth_version_lite_from_json(const nlohmann::json& v) {
  return read_version(v, true);
}

std::expected<ModrinthProjectLite, std::string> modrinth_project_lite_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"title", "icon_url"}, 1, "struct ModrinthProjectLite");
  ModrinthProjectLite p;
  p.title = f.str("title");
  p.icon_url = f.opt_str("icon_url");
  if (!f.ok()) return std::unexpected(*f.error());
  return p;
}

std::string catalogue_user_agent(const net::Endpoints& endpoints) {
  return fmt::format("art.morva.launcher/0.6 ({})", net::url_host(endpoints.maker_download_base));
}

std::string_view catalogue_loader_name(Loader loader) {
  switch (loader) {
    case Loader::Vanilla:
    case Loader::Fabric: return "fabric";
    case Loader::Forge: return "forge";
    case Loader::Quilt: return "quilt";
    case Loader::NeoForge: return "neoforge";
  }
  return "fabric";
}

std::string version_list_url(const net::Endpoints& endpoints, std::string_view project, std::string_view loader,
                             std::string_view game_version) {
  // Every inserted value is percent-encoded here, once; callers pass the texts as they are.
  return fmt::format("{}/v2/project/{}/version?loaders=[%22{}%22]&game_versions=[%22{}%22]", api_base(endpoints),
                     net::url_encode(project), net::url_encode(loader), net::url_encode(game_version));
}

Result<std::optional<ModrinthVersionLite>> find_modrinth_version(const net::HttpClient& client,
                                                                 const net::Endpoints& endpoints,
                                                                 std::string_view project, std::string_view loader,
                                                                 std::string_view game_version) {
  // A transfer that breaks off (also in the middle of the body) is an error, not "no version".
  auto resp = client.send(catalogue_get(endpoints, version_list_url(endpoints, project, loader, game_version)));
  if (!resp) return fail(resp.error());
  if (resp->status < 200 || resp->status > 299) return std::optional<ModrinthVersionLite>{};
  auto doc = sjson::parse(resp->body);
  if (!doc || !doc->is_array() || doc->empty()) return std::optional<ModrinthVersionLite>{};
  std::optional<ModrinthVersionLite> first;
  for (const auto& item : *doc) {
    auto v = read_version(item, false);
    // One malformed element makes the whole list unusable; a version whose file to install has no sha1 is
    // passed over.
    if (!v) return std::optional<ModrinthVersionLite>{};
    if (!first) first = usable(std::move(*v));
  }
  return first;
}

std::optional<ModrinthProjectLite> find_modrinth_project(const net::HttpClient& client,
                                                         const net::Endpoints& endpoints,
                                                         std::string_view project_id) {
  auto url = fmt::format("{}/v2/project/{}", api_base(endpoints), net::url_encode(project_id));
  auto resp = client.send(catalogue_get(endpoints, std::move(url)));
  if (!resp || !net::check_status(*resp)) return std::nullopt;
  auto doc = sjson::parse(resp->body);
  if (!doc) return std::nullopt;
  auto p = modrinth_project_lite_from_json(*doc);
  if (!p) return std::nullopt;
  return std::move(*p);
}

}  // namespace morva::crash
