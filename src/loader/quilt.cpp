/*
 * Supplies what is particular to Quilt in a loader install and leaves the install itself to the
 * shared Fabric code. install_quilt fills a description with the endpoints, the default main class
 * and a callback that picks the loader version, then passes it to fabric::install_from_meta. The
 * callback turns the reply body into a list with parse_loader_list and takes one version from it
 * with choose_loader.
 */
#include "loader/quilt.hpp"

#include <fmt/format.h>

#include "util/json_strict.hpp"

namespace morva::loader::quilt {

net::DownloadJob library_job(std::string url, std::filesystem::path path, std::optional<std::string> sha1) {
  return net::DownloadJob{std::move(url), std::move(path), std::move(sha1), std::nullopt};
}

Result<void> download_maybe_sha1(const net::HttpClient& client, const std::string& url,
                                 const std::filesystem::path& path, const std::optional<std::string>& sha1) {
  return net::download(client, library_job(url, path, sha1));
}

std::expected<std::vector<QuiltLoaderEntry>, std::string> parse_loader_list(std::string_view body) {
  auto doc = sjson::parse(body);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*doc)));
  std::vector<QuiltLoaderEntry> out;
  // The reply's order is kept because choose_loader depends on it. One bad entry fails the whole
  // list.
  for (const auto& e : *doc) {
    sjson::Fields f(e, {"version"}, 1, "struct QuiltLoaderEntry");
    QuiltLoaderEntry entry{f.str("version")};
    if (!f.ok()) return std::unexpected(*f.error());
    out.push_back(std::move(entry));
  }
  return out;
}

// Takes the first match in list order and compares no version numbers: "0.27.0-beta.1" followed by
// "0.26.4" gives "0.26.4". An empty list ends in the same error as one holding only beta or pre
// builds.
Result<std::string> choose_loader(const std::vector<QuiltLoaderEntry>& entries) {
  for (const auto& e : entries)
    if (e.version.find("beta") == std::string::npos && e.version.find("pre") == std::string::npos) return e.version;
  return fail(LauncherError::other("no stable Quilt loader"));
}

Result<std::pair<std::string, std::string>> maven_coords_to_url(std::string_view coords,
                                                                const std::optional<std::string>& base,
                                                                const net::Endpoints& endpoints) {
  return fabric::maven_url_below(coords, base, endpoints.quilt_maven);
}

std::vector<std::string> flatten_string_args(const std::vector<nlohmann::json>& values) {
  return fabric::flatten_string_args(values);
}

Result<LoaderProfile> install_quilt(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                    std::string_view mc_version, const ProgressFn& progress) {
  // Designated initializers must follow the order in which MetaLoader declares its members, or
  // this does not compile.
  fabric::MetaLoader kind{
      .loader = Loader::Quilt,
      .stage = "quilt",
      .record = "Quilt",
      .meta_base = endpoints.quilt_meta,
      .api = "/v3",
      .maven_base = endpoints.quilt_maven,
      .default_main_class = "org.quiltmc.loader.impl.launch.knot.KnotClient",
      .choose = [](std::string_view body) -> Result<std::string> {
        auto list = parse_loader_list(body);
        // An unreadable body is reported as an HTTP error with the parser's text, while a readable
        // list without a stable build keeps the error from choose_loader.
        if (!list) return fail(LauncherError::http(fmt::format("error decoding response body: {}", list.error())));
        return choose_loader(*list);
      },
  };
  return fabric::install_from_meta(kind, client, paths, mc_version, progress);
}

}  // namespace morva::loader::quilt
