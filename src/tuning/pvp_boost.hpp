// The PvP boost: switches PvP-hostile mods off and on by renaming their jars in the instance's mods folder.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "util/error.hpp"

namespace morva::tuning {

struct PvpBoostResult {
  std::vector<std::string> disabled;  // names before renaming, in renaming order
  std::vector<std::string> enabled;   // names after renaming, in renaming order
  bool operator==(const PvpBoostResult&) const = default;
};

nlohmann::ordered_json to_json(const PvpBoostResult& r);

// True when the lower-cased file name contains one of the PvP-hostile patterns.
bool is_pvp_hostile(std::string_view filename);

// With `enable`, renames matching "*.jar" entries to "*.jar.disabled"; without, matching "*.jar.disabled" back.
// An entry whose new name is already taken is left alone. Creates the mods folder when missing; does not touch
// the instance store.
Result<PvpBoostResult> apply_pvp_boost(const Paths& paths, std::string_view instance_id, bool enable);

}  // namespace morva::tuning
