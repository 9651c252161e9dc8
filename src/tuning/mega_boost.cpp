/*
 * Runs the whole performance set-up for one instance: detect the adapter, install the loader's mod
 * set, then apply the ultra boost, the PvP boost and the flag switch. The adapter result decides
 * whether nvidium joins the set, and the install result decides whether its config is written. An
 * unknown instance, a loader without a set or a failed ultra boost ends the command with an error.
 */
#include "tuning/mega_boost.hpp"

#include <filesystem>

#include "tuning/options.hpp"
#include "tuning/pvp_boost.hpp"
#include "util/fs.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

nlohmann::ordered_json to_json(const MegaBoostResult& r) {
  nlohmann::ordered_json j;
  j["gpu"] = to_json(r.gpu);
  j["fps_mods"] = to_json(r.fps_mods);
  j["nvidium_installed"] = r.nvidium_installed;
  j["ultra_boost"] = to_json(r.ultra_boost);
  return j;
}

Result<void> write_nvidium_config(const Paths& paths, std::string_view instance_id) {
  if (auto ok = check_instance_id(instance_id); !ok) return fail(ok.error());
  auto config = ensure_instance_subdir(paths, instance_id, "config");
  if (!config) return fail(config.error());
  return fsx::write_atomic(*config / "nvidium.properties", kNvidiumConfig);
}

Result<MegaBoostResult> mega_boost(Guarded<InstanceStore>& instances, Guarded<AppSettings>& settings,
                                   const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                   AppHandle* app, const std::string& instance_id) {
  // Copied so that the store's lock is released before the slow detection and downloads; `found`
  // points into the store and must not be used after the block.
  Instance inst;
  {
    auto store = instances.lock();
    const Instance* found = store->get(instance_id);
    if (!found) return fail(LauncherError::instance_not_found(instance_id));
    inst = *found;
  }
  // The id reaches paths below; ids made by the store always pass.
  if (auto ok = check_instance_id(instance_id); !ok) return fail(ok.error());

  MegaBoostResult out;
  out.gpu = detect_gpu();

  auto set = fps_boost_slugs(inst.loader);
  if (!set)
    return fail(LauncherError::other("Mega-Boost braucht einen Mod-Loader. Wechsle zu Fabric/Quilt/NeoForge/Forge."));
  // Put at the front because slugs are installed in order, so nvidium is tried first.
  if (out.gpu.supports_mesh_shaders && (inst.loader == Loader::Fabric || inst.loader == Loader::Quilt))
    set->slugs.insert(set->slugs.begin(), "nvidium");

  out.fps_mods = run_fps_boost_install(app, client, endpoints, paths, instance_id,
                                       inst.version_id, set->loader, set->slugs);

  // The list holds catalogue titles, or the slug when no title was found, hence the search for the
  // word in any letter case.
  for (const auto& title : out.fps_mods.installed) {
    if (unicode::to_lower(title).find("nvidium") != std::string::npos) {
      out.nvidium_installed = true;
      break;
    }
  }
  // The outcome is dropped on purpose: a config that cannot be written does not fail the command.
  if (out.nvidium_installed) (void)write_nvidium_config(paths, instance_id);

  auto ultra = apply_ultra_boost(paths, instance_id);
  // Returning here leaves the mods installed above in place.
  if (!ultra) return fail(ultra.error());
  out.ultra_boost = *ultra;

  (void)apply_pvp_boost(paths, instance_id, true);
  switch_aikar_flags_off(settings, paths);
  return out;
}

}  // namespace morva::tuning
