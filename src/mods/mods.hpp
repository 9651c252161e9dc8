// An instance's mods: listing, checked install, switching on and off, removal, and the catalogue file.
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
#include <unordered_set>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "instance/folder.hpp"
#include "net/http.hpp"

namespace morva::mods {

namespace fs = std::filesystem;

// Catalogue data of one installed mod, kept in morva-meta.json under the mod's file name.
struct ModEntryMeta {
  std::string project_id;
  std::string version_id;
  std::string version_number;
  std::optional<std::string> project_title;
  std::optional<std::string> icon_url;
  bool operator==(const ModEntryMeta&) const = default;
};

// The content of morva-meta.json.
struct InstanceMeta {
  std::map<std::string, ModEntryMeta> mods;
  bool operator==(const InstanceMeta&) const = default;
};

// One mod as the page and the crash analysis see it.
struct InstalledMod {
  std::string filename;  // always the switched-on name
  std::uint64_t size = 0;
  bool enabled = false;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> version_number;
  std::optional<std::string> project_title;
  std::optional<std::string> icon_url;
  bool operator==(const InstalledMod&) const = default;
};

// The one argument record of install_mod.
struct InstallModArgs {
  std::string instance_id;
  std::string url;
  std::string filename;
  std::optional<std::string> sha1;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> version_number;
  std::optional<std::string> project_title;
  std::optional<std::string> icon_url;
};

// Catalogue data of an install request: only when project id, version id and version number are all given.
std::optional<ModEntryMeta> catalogue_of(const InstallModArgs& args);

nlohmann::ordered_json to_json(const ModEntryMeta& m);
nlohmann::ordered_json to_json(const InstanceMeta& m);
nlohmann::ordered_json to_json(const InstalledMod& m);
std::expected<ModEntryMeta, std::string> mod_entry_meta_from_json(const nlohmann::json& v);
std::expected<InstanceMeta, std::string> instance_meta_from_json(const nlohmann::json& v);
std::expected<InstallModArgs, std::string> install_mod_args_from_json(const nlohmann::json& v);

// <root>/instances/<id>/mods; creates nothing.
fs::path mods_dir(const Paths& paths, std::string_view instance_id);
// <root>/instances/<id>/morva-meta.json.
fs::path meta_path(const Paths& paths, std::string_view instance_id);

// File names from the page: empty, containing '/' or '\' (or NUL), ".", or ".." fail with Other "invalid filename".
Result<void> safe_name(std::string_view name);

// The key by which jar names are compared for duplicates: every "+" read as "_", then full Unicode lower case.
std::string mod_name_key(std::string_view filename);
// The keys of the given file names; names with equal keys give one key.
std::unordered_set<std::string> mod_name_keys(const std::vector<std::string>& filenames);

// The catalogue; empty when the file is missing, unreadable or invalid. Never fails and changes nothing.
InstanceMeta read_meta(const Paths& paths, std::string_view instance_id);
// Writes the catalogue whole (atomically), pretty-printed. Callers that read, change and write it use
// update_meta instead.
Result<void> write_meta(const Paths& paths, std::string_view instance_id, const InstanceMeta& meta);

// Reads, changes and writes the catalogue under a per-instance lock, so that concurrent changes keep each
// other's entries. A file that cannot be read or parsed is first moved aside ("<name>.corrupt-<time>") rather
// than overwritten; when it cannot be moved the change fails with `Io`.
Result<void> update_meta(const Paths& paths, std::string_view instance_id,
                         const std::function<void(InstanceMeta&)>& change);

// The mods folder's ".jar" and ".disabled" files joined with their catalogue data, sorted for display.
Result<std::vector<InstalledMod>> list(const Paths& paths, std::string_view instance_id);

// Downloads `url` into the mods folder as `filename` through "<filename>.part", checking the SHA-1 when given
// (lowercase hex, compared exactly), and records `meta` in the catalogue when given.
Result<InstalledMod> install(const net::HttpClient& client, const Paths& paths, std::string_view instance_id,
                             const std::string& url, const std::string& filename, std::optional<std::string> sha1,
                             std::optional<ModEntryMeta> meta);

// Renames between `filename` and `filename.disabled`. A missing source is success; when both exist the call
// fails with Other and touches neither.
Result<void> set_enabled(const Paths& paths, std::string_view instance_id, const std::string& filename, bool enabled);

// Deletes both forms of the mod and drops its catalogue entry.
Result<void> remove(const Paths& paths, std::string_view instance_id, const std::string& filename);

}  // namespace morva::mods
