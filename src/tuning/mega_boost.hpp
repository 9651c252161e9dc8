// Mega boost: adapter detection, the FPS-boost set (with a mesh-shader renderer when possible), the ultra boost's
// file edits, the PvP boost and Aikar's flags off, in one command.
#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/guarded.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "instance/instance.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "tuning/fps_boost.hpp"
#include "tuning/gpu.hpp"
#include "tuning/ultra_boost.hpp"

namespace morva::tuning {

struct MegaBoostResult {
  GpuInfo gpu;
  FpsBoostResult fps_mods;
  bool nvidium_installed = false;
  UltraBoostResult ultra_boost;
  bool operator==(const MegaBoostResult&) const = default;
};

nlohmann::ordered_json to_json(const MegaBoostResult& r);

// The fixed content of config/nvidium.properties.
inline constexpr std::string_view kNvidiumConfig = "translucency-sort = true\nbfs = true\n";

// Writes config/nvidium.properties of the instance (whole, through a temporary file), creating config/.
Result<void> write_nvidium_config(const Paths& paths, std::string_view instance_id);

// The whole command. `app` receives the FPS boost's progress events.
Result<MegaBoostResult> mega_boost(Guarded<InstanceStore>& instances, Guarded<AppSettings>& settings,
                                   const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                   AppHandle* app, const std::string& instance_id);

}  // namespace morva::tuning
