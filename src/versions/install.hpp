// Version installation: verified downloads, version file, client jar, libraries, assets and the class path.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "core/progress.hpp"
#include "net/download.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "versions/manifest.hpp"
#include "versions/records.hpp"

namespace morva::versions::install {

// 40 lowercase hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

// Keeps a present file whose SHA-1 equals `sha1` exactly (no request); otherwise downloads into the ".part"
// file, hashing while streaming, and renames it onto `path` when the digest matches (else `HashMismatch`).
Result<void> download_with_sha1(const net::HttpClient& client, const std::string& url, const fs::path& path,
                                const std::string& sha1);

// Keeps a present file of exactly `size` bytes unread; otherwise download_with_sha1.
Result<void> download_if_missing_or_bad_size(const net::HttpClient& client, const std::string& url,
                                             const fs::path& path, const std::string& sha1, std::uint64_t size);

// The manifest entry of `id`, or `VersionNotFound`.
Result<VersionEntry> resolve_entry(const net::HttpClient& client, const net::Endpoints& endpoints, std::string_view id);

// Whether the library's rules allow it on linux/x86_64.
bool library_allowed(const Library& lib);

// "group:artifact" (with ":classifier" for four or more pieces); the class-path duplicate key.
std::string maven_ga(std::string_view coords);

// (key, jar) for every allowed library with an artifact, in file order, then ("", the client jar).
std::vector<std::pair<std::string, fs::path>> classpath_entries(const VersionMeta& meta, const Paths& paths,
                                                                std::string_view version_id);

// The download job of one asset object (hash must be two or more hex digits, else `Other`).
Result<net::DownloadJob> asset_object_download(AssetObject object, const fs::path& objects_dir,
                                               const net::Endpoints& endpoints);

// Makes the version complete on disk and returns its version file. Progress stages: "ready", "manifest",
// "client", "libraries" (every 4th and the last), "assets" (every 50th and the last).
Result<VersionMeta> install_version(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                    std::string_view version_id, const ProgressFn& progress);

// Asset objects downloaded at once.
inline constexpr std::size_t kAssetsInFlight = 16;

}  // namespace morva::versions::install
