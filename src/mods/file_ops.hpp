// File steps shared by the mod, pack and modpack installs: checked streaming download, per-path locks, renames.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "net/http.hpp"

namespace morva::mods {

namespace fs = std::filesystem;

// Streams `url` into `part` (created or truncated), adding each chunk to a SHA-1 digest before writing it.
// With `sha1`, the 40 lowercase hex digits must equal it byte for byte, else `HashMismatch` for `target`.
// On success `part` is flushed and renamed onto `target`; on any failure `part` is removed.
Result<void> download_checked(const net::HttpClient& client, const std::string& url, const fs::path& target,
                              const fs::path& part, const std::optional<std::string>& sha1);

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
