/*
 * Picks the folder that holds the launcher's data and creates its layout. from_env only computes
 * the root, so ensure_dirs has to run before code that expects the standard folders.
 */
#include "core/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "util/fs.hpp"

namespace morva {

namespace {
std::optional<fs::path> data_dir() {
  // An empty or relative value is ignored, because neither makes an absolute path.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && fs::path(x).is_absolute()) return fs::path(x);
  std::optional<fs::path> home;
  // An empty HOME counts as unset, and the user database is asked instead.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = fs::path(h);
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = fs::path(pw->pw_dir);
  }
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}
}  // namespace

Paths Paths::from_env() {
  // With HOME=/home/u and no XDG_DATA_HOME this gives /home/u/.local/share/MorvaLauncher.
  if (auto d = data_dir()) return Paths(*d / "MorvaLauncher");
  return Paths(fs::path(".") / "MorvaLauncher");
}

Result<void> Paths::ensure_dirs() const {
  const fs::path dirs[] = {root,           root / "instances",        root / "versions",
                           root / "libraries", root / "assets",       assets_indexes(),
                           assets_objects(),  root / "natives",       root / "java"};
  for (const auto& d : dirs) {
    std::error_code ec;
    fs::create_directories(d, ec);
    // The first failure ends the loop and leaves the folders made so far; a repeated call is fine,
    // as existing folders are no error.
    if (ec) return fail(LauncherError::io(ec));
    // create_directories accepts an existing non-folder silently in some cases: check.
    if (!fs::is_directory(d, ec)) return fail(LauncherError::io_errno(ENOTDIR));
  }
  return {};
}

Result<void> paths::ensure_parent(const fs::path& file) { return fsx::ensure_parent(file); }

}  // namespace morva
