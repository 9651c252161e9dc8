// File helpers: atomic writes, whole-file reads, plain path components, safe relative paths.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.hpp"

namespace morva::fsx {

namespace fs = std::filesystem;

// An owned file descriptor, closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd();
  // Closes and reports the close's own failure (delayed write errors show up here).
  Result<void> close();
};

// Writes all of `data`, retrying short writes and EINTR.
Result<void> write_all(int fd, std::string_view data);

// Writes `data` whole: a temporary file in the same folder, flushed, then renamed over `path`.
// A crash leaves either the old or the new content, never a torn file. `mode` applies from creation.
Result<void> write_atomic(const fs::path& path, std::string_view data, unsigned mode = 0644);

// A new file beside `path` under a name of its own (".<name>.tmp-<pid>-<hex>", <name> shortened so that the whole
// stays within 255 bytes), created exclusively and never through a link; while a name is taken, another is tried.
// Whatever stands under any name is left alone.
struct TempFile {
  Fd fd;
  fs::path path;
};
Result<TempFile> create_temp_beside(const fs::path& path, unsigned mode = 0644);

// Whether `name` is a file that a write in progress keeps only for a moment: the temporary file of
// write_atomic (".<name>.tmp-<pid>-<hex>") or a download's ".part" file.
bool is_transient_name(std::string_view name);

// Reads a whole file.
Result<std::string> read_file(const fs::path& path);

// Reads at most the last `max_bytes` of a regular file (seek; cost bounded by `max_bytes`, not the file size).
// `offset` receives where the returned bytes start. Anything but a regular file fails with `Io`.
Result<std::string> read_tail(const fs::path& path, std::uint64_t max_bytes, std::uint64_t* offset = nullptr);

// Moves an unreadable store file aside ("<name>.corrupt-<UTC time>") so that the next save cannot lose it.
// Returns the new path, or an empty path when the move failed.
fs::path keep_aside(const fs::path& path);

// A single plain path component: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_component(std::string_view name);

// A relative path of plain components ("a/b.jar"): not empty, not absolute, no "." or ".." component,
// no empty component, no NUL, and (when `allow_backslash` is false) no backslash.
bool is_safe_relative(std::string_view path, bool allow_backslash = true);

// Creates the parent folder of a file about to be written (`Io` when it cannot be made or is not a folder).
Result<void> ensure_parent(const fs::path& file);

}  // namespace morva::fsx
