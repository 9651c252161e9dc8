/*
 * Builds the path of a named folder inside an instance and, on request, makes sure it exists. The
 * creating variant refuses a bad id before touching the disk, creates the parents, then examines
 * the last component on its own. Callers get a real directory or an error.
 */
#include "instance/folder.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "util/fs.hpp"
#include "util/unicode.hpp"

namespace morva {

namespace fs = std::filesystem;

Result<void> check_instance_id(std::string_view instance_id) {
  if (!fsx::is_plain_component(instance_id)) return fail(LauncherError::instance_not_found(std::string(instance_id)));
  return {};
}

fs::path instance_subdir(const Paths& paths, std::string_view instance_id, std::string_view name) {
  return paths.instance_dir(instance_id) / name;
}

Result<fs::path> ensure_instance_subdir(const Paths& paths, std::string_view instance_id, std::string_view name) {
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  fs::path dir = instance_subdir(paths, instance_id, name);
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return fail(LauncherError::io(ec));
  struct stat st {};
  // lstat reports on a link itself, so even a dangling one is found here and refused below.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(LauncherError::io_errno(errno));
    // EEXIST means something appeared since the first lstat; the next one tells what it is.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return fail(LauncherError::io_errno(errno));
    if (::lstat(dir.c_str(), &st) != 0) return fail(LauncherError::io_errno(errno));
  }
  if (S_ISLNK(st.st_mode))
    return fail(LauncherError::io(
        fmt::format("{} is a symbolic link; nothing is written through it", unicode::lossy_utf8(dir.native()))));
  if (!S_ISDIR(st.st_mode)) return fail(LauncherError::io_errno(ENOTDIR));
  return dir;
}

}  // namespace morva
