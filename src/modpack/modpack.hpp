// Modrinth modpack archives (.mrpack) turned into new instances.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "instance/instance.hpp"
#include "net/http.hpp"
#include "util/zip.hpp"

namespace morva::modpack {

namespace fs = std::filesystem;

// The argument of install_modpack, handed on unchanged.
struct ModpackInstallRequest {
  std::string mrpack_url;
  std::string project_id;
  std::string version_id;
  std::string version_number;
  std::optional<std::string> name;
  std::optional<std::string> icon_url;
  // The catalogue's SHA-1 of the archive; when given, the download must match it.
  std::optional<std::string> sha1;
};

struct ModpackHashes {
  std::string sha1;
  std::optional<std::string> sha512;
};

struct ModpackEnv {
  std::optional<std::string> client;
  std::optional<std::string> server;
};

struct ModpackFile {
  std::string path;
  ModpackHashes hashes;
  std::vector<std::string> downloads;
  std::optional<ModpackEnv> env;
};

// modrinth.index.json
struct ModpackIndex {
  std::uint32_t format_version = 0;
  std::string version_id;
  std::string name;
  std::optional<std::string> summary;
  std::vector<ModpackFile> files;
  std::map<std::string, std::string> dependencies;
};

// One file of the archive's "overrides/" folder: its path below "overrides/" and its content.
struct OverrideEntry {
  std::string path;
  std::string content;
};

struct ModpackArchive {
  ModpackIndex index;
  std::vector<OverrideEntry> overrides;
};

// The index and the override paths (below "overrides/") of an archive, in archive order.
struct ArchiveListing {
  ModpackIndex index;
  std::vector<std::string> overrides;
};

// The most of "modrinth.index.json" read into memory.
inline constexpr std::uint64_t kMaxIndexBytes = std::uint64_t{64} << 20;

std::expected<ModpackInstallRequest, std::string> install_request_from_json(const nlohmann::json& v);
// Strict reading of the index text (Json error).
Result<ModpackIndex> parse_index(std::string_view text);

// Reads the index and the overrides of an archive held in memory. Every entry is checked: an encrypted
// entry is a `Zip` error even when it would be passed over, and a link under "overrides/" is refused.
Result<ModpackArchive> read_archive(std::string_view bytes, const zip::Limits& limits = {});
// The same checks over the archive file open at `fd`; every override is read through and dropped, so a damaged
// one fails here, while nothing but the index is held in memory.
Result<ArchiveListing> list_archive(int fd, const zip::Limits& limits = {});
// Writes the overrides of the archive at `fd` below `dir` in archive order, each streamed through
// write_streamed; `written` gets each one's position, counted from 0, once it is in place.
Result<void> write_overrides(int fd, const fs::path& dir, const std::function<void(std::size_t)>& written,
                             const zip::Limits& limits = {});
// Streams the reader's current entry to a temporary file of its own beside `dest` (created exclusively, never
// through a link) and renames it onto `dest`. Nothing stays under the temporary name on failure.
Result<void> write_streamed(zip::Reader& reader, const fs::path& dest);

// A relative path of plain components, returned unchanged; Other "unsafe path: <path>" otherwise.
Result<std::string> sanitize_relative_path(std::string_view path);

// Leaves a present destination whose SHA-1 equals `sha1` in place; else downloads it through "<stem>.part"
// with the SHA-1 check. The destination's folder must exist.
Result<void> download_to_path_sha1(const net::HttpClient& client, const std::string& url, const fs::path& dest,
                                   const std::string& sha1);

// (stage, current, total)
using Progress = std::function<void(std::string_view, std::uint64_t, std::uint64_t)>;

// Downloads and reads the archive, creates and saves the instance in `store` (held by the caller for the whole
// run), fetches its files (up to 16 at once; the first failure stops the others and removes their temporary
// files) and writes its overrides. Returns the new instance's id.
Result<std::string> install_modpack(const net::HttpClient& client, const Paths& paths, InstanceStore& store,
                                    const ModpackInstallRequest& request, const Progress& progress,
                                    const zip::Limits& limits = {});

}  // namespace morva::modpack
