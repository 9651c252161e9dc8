/*
 * Keeps the list of instances in memory and converts it to and from instances.json. Loading passes
 * each element through strict readers, and one bad instance rejects the whole list; saving writes
 * the same keys back. The list methods change memory only, so a change reaches the disk when the
 * caller runs save. Pointers and references they hand out point into the vector and must not be
 * kept across a call that adds or removes instances.
 */
#include "instance/instance.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/store_file.hpp"
#include "util/crypto.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva {

// These spellings are stored in instances.json and must match loader_from_string, or saved
// instances no longer load.
std::string_view to_string(Loader l) {
  switch (l) {
    case Loader::Vanilla: return "vanilla";
    case Loader::Fabric: return "fabric";
    case Loader::Forge: return "forge";
    case Loader::Quilt: return "quilt";
    case Loader::NeoForge: return "neoforge";
  }
  return "vanilla";
}

// The match is exact and case-sensitive: "Fabric" gives none.
std::optional<Loader> loader_from_string(std::string_view s) {
  if (s == "vanilla") return Loader::Vanilla;
  if (s == "fabric") return Loader::Fabric;
  if (s == "forge") return Loader::Forge;
  if (s == "quilt") return Loader::Quilt;
  if (s == "neoforge") return Loader::NeoForge;
  return std::nullopt;
}

OJson to_json(const ModpackRef& m) {
  OJson j;
  j["project_id"] = m.project_id;
  j["version_id"] = m.version_id;
  j["version_number"] = m.version_number;
  j["name"] = m.name;
  j["icon_url"] = m.icon_url ? OJson(*m.icon_url) : OJson(nullptr);
  return j;
}

OJson to_json(const Instance& i) {
  OJson j = OJson::object();
  j.get_ref<OJson::object_t&>().reserve(11);  // the fields below, without regrowing
  j["id"] = i.id;
  j["name"] = i.name;
  j["version_id"] = i.version_id;
  j["loader"] = to_string(i.loader);
  j["min_ram_mb"] = i.min_ram_mb;
  j["max_ram_mb"] = i.max_ram_mb;
  j["created_at"] = timeutil::format_rfc3339(i.created_at);
  j["last_played"] = i.last_played ? OJson(timeutil::format_rfc3339(*i.last_played)) : OJson(nullptr);
  j["modpack"] = i.modpack ? to_json(*i.modpack) : OJson(nullptr);
  j["pvp_boost_enabled"] = i.pvp_boost_enabled;
  j["pvp_settings_enabled"] = i.pvp_settings_enabled;
  return j;
}

std::expected<ModpackRef, std::string> modpack_ref_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"project_id", "version_id", "version_number", "name", "icon_url"}, 4, "struct ModpackRef");
  ModpackRef m;
  m.project_id = f.str("project_id");
  m.version_id = f.str("version_id");
  m.version_number = f.str("version_number");
  m.name = f.str("name");
  m.icon_url = f.opt_str("icon_url");
  if (!f.ok()) return std::unexpected(*f.error());
  return m;
}

namespace {
// None stands for an absent optional value as well as for a failure; the failure is recorded in
// `f`, so the caller has to check f.ok() afterwards. A null counts as absent only when the key is
// optional; for a required key it is a type error.
std::optional<timeutil::Timestamp> read_time(sjson::Fields& f, std::string_view key, bool required) {
  const auto* v = f.value(key, required);
  if (!v || (!required && v->is_null())) return std::nullopt;
  if (!v->is_string()) {
    f.fail(fmt::format("invalid type: {}, expected an RFC 3339 formatted date and time string",
                       sjson::describe(*v)));
    return std::nullopt;
  }
  auto t = timeutil::parse_rfc3339(v->get<std::string>());
  if (!t) f.fail("input contains invalid characters");
  return t;
}
}  // namespace

// Reading goes on after a bad field with placeholder values; the check of f.ok() at the end keeps
// such a half-read instance from being returned. The last four keys may be absent.
std::expected<Instance, std::string> instance_from_json(const nlohmann::json& v) {
  sjson::Fields f(v,
                  {"id", "name", "version_id", "loader", "min_ram_mb", "max_ram_mb", "created_at", "last_played",
                   "modpack", "pvp_boost_enabled", "pvp_settings_enabled"},
                  7, "struct Instance");
  Instance i;
  i.id = f.str("id");
  i.name = f.str("name");
  i.version_id = f.str("version_id");
  // Keep this list in step with loader_from_string: a name accepted here but unknown there would
  // be read as Vanilla.
  i.loader = loader_from_string(f.one_of("loader", {"vanilla", "fabric", "forge", "quilt", "neoforge"})).value_or(Loader::Vanilla);
  i.min_ram_mb = f.u32("min_ram_mb");
  i.max_ram_mb = f.u32("max_ram_mb");
  if (auto t = read_time(f, "created_at", true)) i.created_at = *t;
  i.last_played = read_time(f, "last_played", false);
  if (const auto* m = f.value("modpack", false); m && !m->is_null()) {
    // The nested reader has its own Fields, so its error is carried over to make the whole
    // instance fail.
    auto r = modpack_ref_from_json(*m);
    if (r)
      i.modpack = std::move(*r);
    else
      f.fail(r.error());
  }
  i.pvp_boost_enabled = f.boolean_or("pvp_boost_enabled", false);
  i.pvp_settings_enabled = f.boolean_or("pvp_settings_enabled", false);
  if (!f.ok()) return std::unexpected(*f.error());
  return i;
}

OJson to_json(const InstanceStore& s) {
  OJson list = OJson::array();
  for (const auto& i : s.instances) list.push_back(to_json(i));
  OJson j;
  j["instances"] = std::move(list);
  return j;
}

std::expected<InstanceStore, std::string> instance_store_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"instances"}, 1, "struct InstanceStore");
  const auto* list = f.value("instances");
  // Checked before `list` is dereferenced, because the pointer can be null when the key is
  // missing.
  if (!f.ok()) return std::unexpected(*f.error());
  if (!list->is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*list)));
  InstanceStore s;
  for (const auto& item : *list) {
    auto i = instance_from_json(item);
    if (!i) return std::unexpected(i.error());
    s.instances.push_back(std::move(*i));
  }
  return s;
}

Result<InstanceStore> InstanceStore::load(const Paths& paths) {
  return store_file::load<InstanceStore>(paths.root / "instances.json",
                                         [](const nlohmann::json& v) { return instance_store_from_json(v); });
}

Result<void> InstanceStore::save(const Paths& paths) const {
  return store_file::save(paths.root / "instances.json", to_json(*this));
}

const Instance* InstanceStore::get(std::string_view id) const {
  auto it = std::find_if(instances.begin(), instances.end(), [&](const Instance& i) { return i.id == id; });
  return it == instances.end() ? nullptr : &*it;
}

Instance* InstanceStore::get_mut(std::string_view id) {
  // Casting const away is allowed here because this method runs only on a non-const store.
  return const_cast<Instance*>(std::as_const(*this).get(id));
}

// The loader and the other fields not set here keep the defaults of Instance.
Instance& InstanceStore::create(std::string name, std::string version_id, std::uint32_t min_ram_mb,
                                std::uint32_t max_ram_mb) {
  Instance i;
  i.id = crypto::uuid_v4();
  i.name = std::move(name);
  i.version_id = std::move(version_id);
  i.min_ram_mb = min_ram_mb;
  i.max_ram_mb = max_ram_mb;
  i.created_at = timeutil::now();
  instances.push_back(std::move(i));
  return instances.back();
}

// Removes the list entry only; an unknown id changes nothing.
void InstanceStore::remove(std::string_view id) {
  std::erase_if(instances, [&](const Instance& i) { return i.id == id; });
}

// Replaces a trailing number instead of stacking a second one: "Pack (2)" becomes "Pack", and with
// "Pack (1)" and "Pack (2)" taken the result is "Pack (3)". "Pack (beta)" and "Pack ()" keep their
// ending and get " (1)" added.
std::string duplicate_name(std::string_view name, const std::vector<std::string>& taken) {
  std::string base = unicode::trim_end(name);
  if (!base.empty() && base.back() == ')') {
    auto open = base.rfind(" (");
    if (open != std::string::npos) {
      // Skips the two characters of " (" and leaves out the final ")": in "Pack (2)" open is 4, so
      // the view starts at 6 and is 8 - 4 - 3 = 1 long.
      std::string_view inner(base.data() + open + 2, base.size() - open - 3);
      if (!inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; }))
        base.resize(open);
    }
  }
  // Counting starts at 1, not at the number cut off, so gaps are filled: with only "Pack (3)"
  // taken, the result is "Pack (1)".
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = fmt::format("{} ({})", base, n);
    if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) return candidate;
  }
}

std::optional<Instance> InstanceStore::duplicate(std::string_view id) {
  const Instance* src = get(id);
  if (!src) return std::nullopt;
  std::vector<std::string> taken;
  for (const auto& i : instances) taken.push_back(i.name);
  // Loader, memory limits, modpack and boost settings carry over. `src` points into the vector, so
  // everything needed from it is read before push_back, which may move the elements.
  Instance copy = *src;
  copy.id = crypto::uuid_v4();
  copy.name = duplicate_name(src->name, taken);
  copy.created_at = timeutil::now();
  copy.last_played.reset();
  instances.push_back(copy);
  return copy;
}

}  // namespace morva
