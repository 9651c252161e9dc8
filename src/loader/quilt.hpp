// Quilt loader installation, and the library download that every loader install uses.
#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "core/progress.hpp"
#include "loader/fabric.hpp"
#include "loader/profile.hpp"
#include "net/download.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::loader::quilt {

// The library download of every loader install: a present file is kept when no SHA-1 is given or when its
// SHA-1 equals `sha1`; otherwise the file is fetched through its ".part" file and, with a SHA-1, compared
// before the rename (`HashMismatch` on a difference).
Result<void> download_maybe_sha1(const net::HttpClient& client, const std::string& url,
                                 const std::filesystem::path& path, const std::optional<std::string>& sha1);

// The same download as one job of a library stream (net::run_stream), with the same keep rules.
net::DownloadJob library_job(std::string url, std::filesystem::path path, std::optional<std::string> sha1);

struct QuiltLoaderEntry {
  std::string version;
};

// The loader list (a JSON array of entries, in the service's order); the error is the decoder's text.
std::expected<std::vector<QuiltLoaderEntry>, std::string> parse_loader_list(std::string_view body);
// The first version holding neither "beta" nor "pre"; `Other` "no stable Quilt loader" when there is none.
Result<std::string> choose_loader(const std::vector<QuiltLoaderEntry>& entries);

// Coordinates to (relative path, URL); the default repository is the Quilt release repository.
Result<std::pair<std::string, std::string>> maven_coords_to_url(std::string_view coords,
                                                                const std::optional<std::string>& base,
                                                                const net::Endpoints& endpoints);
std::vector<std::string> flatten_string_args(const std::vector<nlohmann::json>& values);

// The Quilt loader profile for the game version: the stored one when it is still usable, else a fresh
// install from the metadata service ("quilt-ready", "quilt-meta", "quilt-libs" progress).
Result<LoaderProfile> install_quilt(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                    std::string_view mc_version, const ProgressFn& progress);

}  // namespace morva::loader::quilt
