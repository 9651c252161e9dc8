#include "crash/modrinth.hpp"

#include <fmt/format.h>

#include "util/json_strict.hpp"

namespace morva::crash {

namespace {

std::string api_base(const net::Endpoints& e) {
  std::string base = e.modrinth_api;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// A query as a WHATWG URL parser leaves it: tabs and newlines dropped, cut at a fragment, and C0 controls,
// blank, '"', '#', '<', '>', '\'' and non-ASCII bytes percent-encoded; everything else (brackets, '%') kept.
std::string encode_query(std::string_view query) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : query) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '#') break;  // the rest is a fragment, which is never sent
    if (c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>' || c == '\'') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

net::HttpRequest catalogue_get(const net::Endpoints& e, std::string url) {
  return net::HttpRequest{.method = "GET", .url = std::move(url), .user_agent = catalogue_user_agent(e)};
}

template <class T>
std::expected<T, std::string> nested(sjson::Fields& f, const nlohmann::json* v,
                                     std::expected<T, std::string> (*parse)(const nlohmann::json&)) {
  if (!v) return std::unexpected(std::string("missing"));
  auto r = parse(*v);
  if (!r) f.fail(r.error());
  return r;
}

}  // namespace

std::expected<ModrinthHashesLite, std::string> modrinth_hashes_lite_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"sha1"}, 1, "struct ModrinthHashesLite");
  ModrinthHashesLite h{f.str("sha1")};
  if (!f.ok()) return std::unexpected(*f.error());
  return h;
}

std::expected<ModrinthFileLite, std::string> modrinth_file_lite_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"hashes", "url", "filename", "primary"}, 4, "struct ModrinthFileLite");
  ModrinthFileLite file;
  if (auto h = nested(f, f.value("hashes"), modrinth_hashes_lite_from_json)) file.hashes = std::move(*h);
  file.url = f.str("url");
  file.filename = f.str("filename");
  file.primary = f.boolean("primary");
  if (!f.ok()) return std::unexpected(*f.error());
  return file;
}

std::expected<ModrinthVersionLite, std::string> modrinth_version_lite_from_json(const nlohmann::json& v) {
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
        auto file = modrinth_file_lite_from_json(item);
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
  std::string query = fmt::format("loaders=[\"{}\"]&game_versions=[\"{}\"]", loader, game_version);
  return fmt::format("{}/v2/project/{}/version?{}", api_base(endpoints), net::url_encode(project),
                     encode_query(query));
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
    auto v = modrinth_version_lite_from_json(item);
    if (!v) return std::optional<ModrinthVersionLite>{};  // one bad element makes the whole list unusable
    if (!first) first = std::move(*v);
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
