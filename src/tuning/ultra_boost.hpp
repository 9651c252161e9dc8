// The ultra boost (fast options, fixed Sodium settings) and its revert.
#pragma once
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "core/guarded.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "tuning/options.hpp"
#include "util/error.hpp"

namespace morva::tuning {

struct UltraBoostResult {
  bool options_written = false;
  bool sodium_written = false;
  bool gpu_registry_set = false;
  bool aikar_enabled = false;
  bool operator==(const UltraBoostResult&) const = default;
};

struct RevertResult {
  bool sodium_deleted = false;
  bool options_reset = false;
  bool gpu_registry_removed = false;
  bool operator==(const RevertResult&) const = default;
};

nlohmann::ordered_json to_json(const UltraBoostResult& r);
nlohmann::ordered_json to_json(const RevertResult& r);

// The option values written by the boost and by the revert (same keys, same order).
std::span<const OptionRow> ultra_boost_options();
std::span<const OptionRow> ultra_revert_options();

// The fixed content of config/sodium-options.json (584 bytes, no final line end).
std::string_view sodium_options_text();

// Writes the boost's values into options.txt and the Sodium file into config/, creating what is missing.
Result<UltraBoostResult> apply_ultra_boost(const Paths& paths, std::string_view instance_id);

// Deletes the Sodium file when present and writes the revert values into an existing options.txt.
Result<RevertResult> revert_ultra_boost(const Paths& paths, std::string_view instance_id);

// Sets `aikar_flags` false and saves the settings under their lock; a failed save is dropped.
void switch_aikar_flags_off(Guarded<AppSettings>& settings, const Paths& paths);

}  // namespace morva::tuning
