#include "mods/mods.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/store_file.hpp"
#include "mods/file_ops.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva::mods {

namespace {

using OJson = nlohmann::ordered_json;
constexpr std::string_view kDisabled = ".disabled";

OJson opt(const std::optional<std::string>& v) { return v ? OJson(*v) : OJson(nullptr); }

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::optional<ModEntryMeta> catalogue_of(const InstallModArgs& a) {
  if (!a.project_id || !a.version_id || !a.version_number) return std::nullopt;
  return ModEntryMeta{*a.project_id, *a.version_id, *a.version_number, a.project_title, a.icon_url};
}

OJson to_json(const ModEntryMeta& m) {
  OJson o = OJson::object();
  o["project_id"] = m.project_id;
  o["version_id"] = m.version_id;
  o["version_number"] = m.version_number;
  o["project_title"] = opt(m.project_title);
  o["icon_url"] = opt(m.icon_url);
  return o;
}

OJson to_json(const InstanceMeta& m) {
  OJson mods = OJson::object();
  for (const auto& [name, entry] : m.mods) mods[name] = to_json(entry);
  OJson o = OJson::object();
  o["mods"] = std::move(mods);
  return o;
}

OJson to_json(const InstalledMod& m) {
  OJson o = OJson::object();
  o["filename"] = m.filename;
  o["size"] = m.size;
  o["enabled"] = m.enabled;
  o["project_id"] = opt(m.project_id);
  o["version_id"] = opt(m.version_id);
  o["version_number"] = opt(m.version_number);
  o["project_title"] = opt(m.project_title);
  o["icon_url"] = opt(m.icon_url);
  return o;
}

std::expected<ModEntryMeta, std::string> mod_entry_meta_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"project_id", "version_id", "version_number", "project_title", "icon_url"}, 3,
                  "struct ModEntryMeta");
  ModEntryMeta m;
  m.project_id = f.str("project_id");
  m.version_id = f.str("version_id");
  m.version_number = f.str("version_number");
  m.project_title = f.opt_str("project_title");
  m.icon_url = f.opt_str("icon_url");
  if (!f.ok()) return std::unexpected(*f.error());
  return m;
}

std::expected<InstanceMeta, std::string> instance_meta_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"mods"}, 0, "struct InstanceMeta");
  InstanceMeta out;
  const auto* mods = f.value("mods", false);
  if (!f.ok()) return std::unexpected(*f.error());
  if (!mods || mods->is_null()) return out;
  if (!mods->is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected a map", sjson::describe(*mods)));
  for (const auto& [name, entry] : mods->items()) {
    auto m = mod_entry_meta_from_json(entry);
    if (!m) return std::unexpected(m.error());
    out.mods.emplace(name, std::move(*m));
  }
  return out;
}

std::expected<InstallModArgs, std::string> install_mod_args_from_json(const nlohmann::json& v) {
  sjson::Fields f(v,
                  {"instance_id", "url", "filename", "sha1", "project_id", "version_id", "version_number",
                   "project_title", "icon_url"},
                  9, "struct InstallModArgs");
  InstallModArgs a;
  a.instance_id = f.str("instance_id");
  a.url = f.str("url");
  a.filename = f.str("filename");
  a.sha1 = f.opt_str("sha1");
  a.project_id = f.opt_str("project_id");
  a.version_id = f.opt_str("version_id");
  a.version_number = f.opt_str("version_number");
  a.project_title = f.opt_str("project_title");
  a.icon_url = f.opt_str("icon_url");
  if (!f.ok()) return std::unexpected(*f.error());
  return a;
}

fs::path mods_dir(const Paths& paths, std::string_view instance_id) { return instance_subdir(paths, instance_id, "mods"); }

fs::path meta_path(const Paths& paths, std::string_view instance_id) {
  return paths.instance_dir(instance_id) / "morva-meta.json";
}

Result<void> safe_name(std::string_view name) {
  // "." is refused as well: it names the folder itself, not a file in it.
  if (!fsx::is_plain_component(name) || name.find('\\') != std::string_view::npos)
    return fail(LauncherError::other("invalid filename"));
  return {};
}

std::string mod_name_key(std::string_view filename) {
  std::string s(filename);
  std::replace(s.begin(), s.end(), '+', '_');
  return unicode::to_lower(s);
}

std::unordered_set<std::string> mod_name_keys(const std::vector<std::string>& filenames) {
  std::unordered_set<std::string> keys;
  for (const auto& name : filenames) keys.insert(mod_name_key(name));
  return keys;
}

InstanceMeta read_meta(const Paths& paths, std::string_view instance_id) {
  fs::path path = meta_path(paths, instance_id);
  if (!present(path)) return {};
  auto text = fsx::read_file(path);
  if (!text) return {};
  auto value = sjson::parse(*text);
  if (!value) return {};
  auto meta = instance_meta_from_json(*value);
  return meta ? std::move(*meta) : InstanceMeta{};
}

Result<void> write_meta(const Paths& paths, std::string_view instance_id, const InstanceMeta& meta) {
  return store_file::save(meta_path(paths, instance_id), to_json(meta));
}

Result<void> update_meta(const Paths& paths, std::string_view instance_id,
                         const std::function<void(InstanceMeta&)>& change) {
  fs::path path = meta_path(paths, instance_id);
  PathLock lock(path);
  InstanceMeta meta;
  if (present(path)) {
    auto text = fsx::read_file(path);
    std::optional<InstanceMeta> parsed;
    if (text) {
      if (auto value = sjson::parse(*text)) {
        if (auto m = instance_meta_from_json(*value)) parsed = std::move(*m);
      }
    }
    if (parsed) {
      meta = std::move(*parsed);
    } else if (fsx::keep_aside(path).empty()) {
      return fail(LauncherError::io(
          fmt::format("{} cannot be read and cannot be moved aside; it was left unchanged", display(path))));
    }
  }
  change(meta);
  return write_meta(paths, instance_id, meta);
}

Result<std::vector<InstalledMod>> list(const Paths& paths, std::string_view instance_id) {
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  fs::path dir = mods_dir(paths, instance_id);
  std::error_code ec;
  if (!fs::exists(dir, ec)) return std::vector<InstalledMod>{};
  InstanceMeta meta = read_meta(paths, instance_id);
  std::vector<InstalledMod> out;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return fail(LauncherError::io(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(LauncherError::io(ec));
    std::string name = it->path().filename().native();
    if (!unicode::is_valid_utf8(name)) continue;
    InstalledMod mod;
    if (name.size() >= kDisabled.size() && name.ends_with(kDisabled)) {
      mod.filename = name.substr(0, name.size() - kDisabled.size());
      mod.enabled = false;
    } else if (name.ends_with(".jar")) {
      mod.filename = name;
      mod.enabled = true;
    } else {
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return fail(LauncherError::io_errno(errno));
    mod.size = static_cast<std::uint64_t>(st.st_size);
    if (auto found = meta.mods.find(mod.filename); found != meta.mods.end()) {
      const ModEntryMeta& m = found->second;
      mod.project_id = m.project_id;
      mod.version_id = m.version_id;
      mod.version_number = m.version_number;
      mod.project_title = m.project_title;
      mod.icon_url = m.icon_url;
    }
    out.push_back(std::move(mod));
  }
  std::vector<std::pair<std::string, InstalledMod>> keyed;
  keyed.reserve(out.size());
  for (auto& m : out) keyed.emplace_back(unicode::to_lower(m.project_title.value_or(m.filename)), std::move(m));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [key, m] : keyed) out.push_back(std::move(m));
  return out;
}

Result<InstalledMod> install(const net::HttpClient& client, const Paths& paths, std::string_view instance_id,
                             const std::string& url, const std::string& filename, std::optional<std::string> sha1,
                             std::optional<ModEntryMeta> meta) {
  if (auto r = safe_name(filename); !r) return fail(r.error());
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  fs::path dir = mods_dir(paths, instance_id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));
  fs::path target = dir / filename;
  if (auto r = paths::ensure_parent(target); !r) return fail(r.error());
  struct stat st {};
  {
    // Two installs of one name take turns.
    PathLock lock(target);
    if (auto r = download_checked(client, url, target, {.sha1 = sha1}); !r) return fail(r.error());
    if (::stat(target.c_str(), &st) != 0) return fail(LauncherError::io_errno(errno));
  }
  InstalledMod out;
  out.filename = filename;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.enabled = true;
  if (meta) {
    out.project_id = meta->project_id;
    out.version_id = meta->version_id;
    out.version_number = meta->version_number;
    out.project_title = meta->project_title;
    out.icon_url = meta->icon_url;
    auto r = update_meta(paths, instance_id, [&](InstanceMeta& m) { m.mods.insert_or_assign(filename, *meta); });
    if (!r) return fail(r.error());
  }
  return out;
}

Result<void> set_enabled(const Paths& paths, std::string_view instance_id, const std::string& filename, bool enabled) {
  if (auto r = safe_name(filename); !r) return r;
  if (auto r = check_instance_id(instance_id); !r) return r;
  fs::path dir = mods_dir(paths, instance_id);
  return switch_file(dir / filename, dir / (filename + std::string(kDisabled)), enabled, filename);
}

Result<void> remove(const Paths& paths, std::string_view instance_id, const std::string& filename) {
  if (auto r = safe_name(filename); !r) return r;
  if (auto r = check_instance_id(instance_id); !r) return r;
  fs::path dir = mods_dir(paths, instance_id);
  if (auto r = remove_if_present(dir / filename); !r) return r;
  if (auto r = remove_if_present(dir / (filename + std::string(kDisabled))); !r) return r;
  return update_meta(paths, instance_id, [&](InstanceMeta& m) { m.mods.erase(filename); });
}

}  // namespace morva::mods
