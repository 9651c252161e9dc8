// Instance, ModpackRef, Loader and the InstanceStore kept in instances.json.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "util/time.hpp"

namespace morva {

enum class Loader { Vanilla, Fabric, Forge, Quilt, NeoForge };

std::string_view to_string(Loader l);
std::optional<Loader> loader_from_string(std::string_view s);


struct ModpackRef {
  std::string project_id;
  std::string version_id;
  std::string version_number;
  std::string name;
  std::optional<std::string> icon_url;
  bool operator==(const ModpackRef&) const = default;
};

struct Instance {
  std::string id;
  std::string name;
  std::string version_id;
  Loader loader = Loader::Vanilla;
  std::uint32_t min_ram_mb = 0;
  std::uint32_t max_ram_mb = 0;
  timeutil::Timestamp created_at{};
  std::optional<timeutil::Timestamp> last_played;
  std::optional<ModpackRef> modpack;
  bool pvp_boost_enabled = false;
  bool pvp_settings_enabled = false;
  bool operator==(const Instance&) const = default;
};

nlohmann::ordered_json to_json(const Instance& i);
nlohmann::ordered_json to_json(const ModpackRef& m);
std::expected<Instance, std::string> instance_from_json(const nlohmann::json& v);
std::expected<ModpackRef, std::string> modpack_ref_from_json(const nlohmann::json& v);

struct InstanceStore {
  std::vector<Instance> instances;

  static Result<InstanceStore> load(const Paths& paths);
  Result<void> save(const Paths& paths) const;

  const Instance* get(std::string_view id) const;
  Instance* get_mut(std::string_view id);
  // Appends a new "vanilla" instance with a fresh id and the current time; values are stored unchanged.
  Instance& create(std::string name, std::string version_id, std::uint32_t min_ram_mb, std::uint32_t max_ram_mb);
  void remove(std::string_view id);
  // Appends a copy named "<base> (n)" with a fresh id; none when the id is not there.
  std::optional<Instance> duplicate(std::string_view id);
};

nlohmann::ordered_json to_json(const InstanceStore& s);
std::expected<InstanceStore, std::string> instance_store_from_json(const nlohmann::json& v);

// The name a duplicate of `name` gets among `taken` names.
std::string duplicate_name(std::string_view name, const std::vector<std::string>& taken);

}  // namespace morva
