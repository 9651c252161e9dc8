/*
 * Lists resource packs and switches them by adding or removing a ".disabled" ending. The instance
 * id is checked before it becomes part of a path, and both changing functions get their folder
 * from folder_to_change, while listing uses the plain path. A missing folder means there is
 * nothing to do and is not an error.
 */
#include "tuning/resourcepacks.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

#include "mods/file_ops.hpp"
#include "mods/mods.hpp"
#include "tuning/options.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

namespace {

constexpr std::string_view kDisabled = ".disabled";

fs::path pack_folder(const Paths& paths, std::string_view instance_id) {
  return paths.instance_dir(instance_id) / "resourcepacks";
}

// The folder for a change: none when it does not exist; a symbolic link is refused so that no rename lands
// outside the instance folder.
Result<std::optional<fs::path>> folder_to_change(const Paths& paths, std::string_view instance_id) {
  fs::path dir = pack_folder(paths, instance_id);
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and the test below could never see
  // one.
  if (::lstat(dir.c_str(), &st) != 0) return std::optional<fs::path>();
  if (S_ISLNK(st.st_mode))
    return fail(LauncherError::io(
        fmt::format("{} is a symbolic link; nothing is renamed through it", unicode::lossy_utf8(dir.native()))));
  return std::optional<fs::path>(std::move(dir));
}

}  // namespace

Result<std::vector<ResourcePackInfo>> list_resourcepacks(const Paths& paths, std::string_view instance_id) {
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  // With this flag, names that carry ".disabled" more than once are listed too.
  return mods::list_pack_folder(pack_folder(paths, instance_id), /*stacked_disabled=*/true);
}

Result<void> set_resourcepack_enabled(const Paths& paths, std::string_view instance_id, const std::string& filename,
                                      bool enabled) {
  if (auto r = check_instance_id(instance_id); !r) return r;
  // The name is checked before it is joined to the folder, because a name with path parts could
  // lead out of it.
  if (auto r = mods::safe_name(filename); !r) return r;
  auto dir = folder_to_change(paths, instance_id);
  if (!dir) return fail(dir.error());
  if (!*dir) return {};
  // The switched-on path comes first and the switched-off path second, whichever way the switch
  // goes.
  return mods::switch_file(**dir / filename, **dir / (filename + std::string(kDisabled)), enabled, filename);
}

Result<std::uint32_t> disable_all_resourcepacks(const Paths& paths, std::string_view instance_id) {
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  auto dir = folder_to_change(paths, instance_id);
  if (!dir) return fail(dir.error());
  if (!*dir) return 0u;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(**dir, ec), end;
  if (ec) return fail(LauncherError::io(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(LauncherError::io(ec));
    std::string name = it->path().filename().native();
    // The test is case-sensitive and looks at the end of the name: "a.zip" is taken, "a.ZIP" is
    // not, and "a.zip.disabled" is passed over as already off, so it does not count. Names are
    // collected first because renaming while iterating could show an entry again.
    if (unicode::is_valid_utf8(name) && name.ends_with(".zip")) names.push_back(std::move(name));
  }
  std::uint32_t count = 0;
  for (const auto& name : names) {
    // A pack that cannot be renamed, or whose switched-off name is taken, stays on and is not counted.
    if (mods::switch_file(**dir / name, **dir / (name + std::string(kDisabled)), false, name)) ++count;
  }
  return count;
}

}  // namespace morva::tuning
