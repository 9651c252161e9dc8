/*
 * Keeps no index of packs: the state of each one is its name on disk, where a trailing ".disabled"
 * means off. Listing derives name and state from the directory entries, while install, removal and
 * switching rebuild the same two paths from the switched-on name. The entry points that take an
 * instance id check subdirectory, file name (where given) and id before any path is built from
 * them, and pass the first failure back unchanged.
 */
#include "mods/resources.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "mods/file_ops.hpp"
#include "mods/mods.hpp"
#include "util/unicode.hpp"

namespace morva::mods {

namespace {

constexpr std::string_view kDisabled = ".disabled";

}  // namespace

nlohmann::ordered_json to_json(const InstalledResource& r) {
  // ordered_json keeps insertion order, so the keys come out as filename, enabled, size.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["filename"] = r.filename;
  o["enabled"] = r.enabled;
  o["size"] = r.size;
  return o;
}

Result<void> check_subdir(std::string_view subdir) {
  if (subdir != "resourcepacks" && subdir != "shaderpacks") return fail(LauncherError::other("invalid subdir"));
  return {};
}

Result<std::vector<InstalledResource>> list_pack_folder(const fs::path& folder, bool stacked_disabled) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::vector<InstalledResource>{};
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return fail(LauncherError::io(ec));
  std::vector<InstalledResource> out;
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(LauncherError::io(ec));
    std::string name = it->path().filename().native();
    // Names end up in JSON, and nlohmann's dump() throws on invalid UTF-8 by default, so one such
    // file would spoil the whole list.
    if (!unicode::is_valid_utf8(name)) continue;
    // lstat does not follow links, so a symlink to a zip fails the regular-file test below and is
    // left out.
    if (::lstat(it->path().c_str(), &st) != 0) return fail(LauncherError::io_errno(errno));
    if (!S_ISREG(st.st_mode)) continue;
    InstalledResource r;
    if (name.size() >= kDisabled.size() && name.ends_with(kDisabled)) {
      // "a.zip.disabled" has 14 characters; dropping the 9 of the suffix leaves "a.zip". With two
      // suffixes the first cut leaves "a.zip.disabled", which only the stacked loop shortens
      // further; without it the ".zip" test skips the file.
      std::string base = name.substr(0, name.size() - kDisabled.size());
      while (stacked_disabled && base.ends_with(kDisabled)) base.resize(base.size() - kDisabled.size());
      if (!base.ends_with(".zip")) continue;
      r.filename = std::move(base);
      r.enabled = false;
    } else if (name.ends_with(".zip")) {
      r.filename = name;
      r.enabled = true;
    } else {
      continue;
    }
    r.size = static_cast<std::uint64_t>(st.st_size);
    out.push_back(std::move(r));
  }
  std::vector<std::pair<std::string, InstalledResource>> keyed;
  keyed.reserve(out.size());
  // The key is computed before the move takes effect, since emplace_back only binds a reference to
  // r. Lower-casing once per entry also spares the sort from repeating it in each comparison.
  for (auto& r : out) keyed.emplace_back(unicode::to_lower(r.filename), std::move(r));
  // If "a.zip" and "a.zip.disabled" both exist, they give two entries with equal keys, which stay
  // in directory order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [key, r] : keyed) out.push_back(std::move(r));
  return out;
}

Result<std::vector<InstalledResource>> list_resources(const Paths& paths, std::string_view instance_id,
                                                      std::string_view subdir) {
  if (auto r = check_subdir(subdir); !r) return fail(r.error());
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  return list_pack_folder(instance_subdir(paths, instance_id, subdir));
}

Result<std::string> install_resource(const net::HttpClient& client, const Paths& paths, std::string_view instance_id,
                                     std::string_view subdir, const std::string& url, const std::string& filename,
                                     const std::optional<std::string>& sha1) {
  if (auto r = safe_name(filename); !r) return fail(r.error());
  if (auto r = check_subdir(subdir); !r) return fail(r.error());
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  fs::path dir = instance_subdir(paths, instance_id, subdir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));
  fs::path target = dir / filename;
  // Held until return, so the lock spans the whole download.
  PathLock lock(target);
  if (auto r = download_checked(client, url, target, {.sha1 = sha1}); !r) return fail(r.error());
  return filename;
}

Result<void> remove_resource(const Paths& paths, std::string_view instance_id, std::string_view subdir,
                             const std::string& filename) {
  if (auto r = check_subdir(subdir); !r) return r;
  if (auto r = safe_name(filename); !r) return r;
  if (auto r = check_instance_id(instance_id); !r) return r;
  fs::path dir = instance_subdir(paths, instance_id, subdir);
  // Either form may be on disk, so both paths are tried; an error on the first leaves the second
  // untouched.
  if (auto r = remove_if_present(dir / filename); !r) return r;
  return remove_if_present(dir / (filename + std::string(kDisabled)));
}

Result<void> set_resource_enabled(const Paths& paths, std::string_view instance_id, std::string_view subdir,
                                  const std::string& filename, bool enabled) {
  if (auto r = check_subdir(subdir); !r) return r;
  if (auto r = safe_name(filename); !r) return r;
  if (auto r = check_instance_id(instance_id); !r) return r;
  fs::path dir = instance_subdir(paths, instance_id, subdir);
  // The filename must be the switched-on name: "a.zip.disabled" would be paired with
  // "a.zip.disabled.disabled".
  return switch_file(dir / filename, dir / (filename + std::string(kDisabled)), enabled, filename);
}

}  // namespace morva::mods
