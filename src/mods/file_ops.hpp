// File steps shared by the mod, pack and modpack installs: checked streaming download, per-path locks, renames.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "net/http.hpp"

namespace morva::mods {

namespace fs = std::filesystem;

// The temporary file of a download to `target`: its whole file name followed by ".part" (x.jar -> x.jar.part,
// x.zip -> x.zip.part, x -> x.part), so that no two targets share one.
fs::path part_path(const fs::path& target);

struct DownloadChecks {
  std::optional<std::string> sha1;  // 40 lowercase hex digits, compared byte for byte
  std::optional<std::uint64_t> max_size;  // the most bytes taken; the client's cap for streamed files otherwise
  // Sees the final status, 400-599 too, before any byte is written; an error it returns ends the download.
  std::function<std::optional<LauncherError>(long status)> status;
};

// Streams `url` into part_path(target), adding each chunk to a SHA-1 digest as it is written. The temporary
// file is created afresh (a stale one is removed first) and never through a link; two downloads to one target
// take turns on it. With `sha1` the digest of exactly the bytes written must equal it, else `HashMismatch` for
// `target`. On success the file is flushed and renamed onto `target`; on any failure it is removed.
Result<void> download_checked(const net::HttpClient& client, const std::string& url, const fs::path& target,
                              const DownloadChecks& checks = {});

// Writes `data` to `path`, creating or truncating it, and flushes it. A final link is not followed.
Result<void> write_whole(const fs::path& path, std::string_view data);

// Held while one path (a catalogue file, an install target) is changed, so that two tasks of this process
// never interleave on it.
class PathLock {
 public:
  explicit PathLock(const fs::path& path);

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
};

// Renames between a file's switched-on path and its switched-off path. A missing source is success. When both
// exist nothing is renamed and the call fails with `Other` naming the file.
Result<void> switch_file(const fs::path& on, const fs::path& off, bool enabled, std::string_view filename);

// Deletes the file at `path` when something is there (not a folder).
Result<void> remove_if_present(const fs::path& path);

// The path as the page sees it (invalid UTF-8 replaced).
std::string display(const fs::path& path);

}  // namespace morva::mods
