// The tuning commands.
#include "commands/registry.hpp"
#include "tuning/gpu.hpp"
#include "tuning/options.hpp"
#include "tuning/pvp_boost.hpp"
#include "tuning/resourcepacks.hpp"
#include "tuning/ultra_boost.hpp"

namespace morva::commands {

namespace {

// An instance id of the right form that the store holds; InstanceNotFound otherwise, before any file is touched.
Result<void> known_instance(AppState& s, const std::string& id) {
  // The form of the id is checked first, so a malformed id gives that check's error and not
  // InstanceNotFound.
  if (auto r = check_instance_id(id); !r) return r;
  // The lock ends on return, so the instance can still be removed before the caller's file work is
  // done; store_flag allows for that.
  auto store = s.instances->lock();
  if (!store->get(id)) return fail(LauncherError::instance_not_found(id));
  return {};
}

// Sets one of the instance's flags and saves the store; an instance removed meanwhile is left alone.
Result<void> store_flag(AppState& s, const std::string& id, bool Instance::*flag, bool value) {
  // The lock is held through the save because inst points at the store's own record and the file
  // must match what was just changed.
  auto store = s.instances->lock();
  Instance* inst = store->get_mut(id);
  // Nothing was changed, so this counts as success and the store is not written.
  if (!inst) return {};
  // The member pointer lets one function serve several flags: &Instance::pvp_boost_enabled makes
  // this line set inst->pvp_boost_enabled.
  inst->*flag = value;
  return store->save(s.paths);
}

// Sets one launch switch and saves the settings under their lock.
Result<OJson> set_switch(AppState& s, bool AppSettings::*field, bool value) {
  // One lock covers the change and the write, so two switches set at the same time cannot save
  // over each other with an older state.
  auto settings = s.settings->lock();
  (*settings).*field = value;
  if (auto r = settings->save(s.paths); !r) return fail(r.error());
  return OJson(nullptr);
}

}  // namespace

void add_tuning_commands(CommandTable& t) {
  t.add("tuning_detect_gpu", Mode::Sync,
        [](CallContext&) -> Result<OJson> { return tuning::to_json(tuning::detect_gpu()); });
  t.add("tuning_check_password", Mode::Sync,
        [](CallContext& c) -> Result<OJson> { return OJson(tuning::check_password(c.args.text("password"))); });

  t.add("set_pvp_settings", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto enable = c.args.boolean("enable");
    auto& s = *c.state;
    if (auto r = known_instance(s, id); !r) return fail(r.error());
    // The answer is the resulting state, which is what gets stored and returned below in place of
    // the requested value.
    auto on = tuning::set_pvp_settings(s.paths, id, enable);
    if (!on) return fail(on.error());
    // The flag is stored only after the file work succeeded, so a failure above leaves the stored
    // flag as it was.
    if (auto r = store_flag(s, id, &Instance::pvp_settings_enabled, *on); !r) return fail(r.error());
    return OJson(*on);
  });

  t.add("tuning_set_pvp_boost", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto enable = c.args.boolean("enable");
    auto& s = *c.state;
    if (auto r = known_instance(s, id); !r) return fail(r.error());
    auto result = tuning::apply_pvp_boost(s.paths, id, enable);
    if (!result) return fail(result.error());
    // Here the requested value is stored, since the result describes the applied boost and is
    // passed to the page as it is.
    if (auto r = store_flag(s, id, &Instance::pvp_boost_enabled, enable); !r) return fail(r.error());
    return tuning::to_json(*result);
  });

  t.add("tuning_ultra_boost", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto& s = *c.state;
    if (auto r = known_instance(s, id); !r) return fail(r.error());
    // This step comes first because its failure ends the command: the PvP boost and the launch
    // switch are then left untouched.
    auto result = tuning::apply_ultra_boost(s.paths, id);
    if (!result) return fail(result.error());
    // The PvP boost's outcome is not part of the answer; the instance's flag stays as it is.
    (void)tuning::apply_pvp_boost(s.paths, id, true);
    // The guarded settings are handed over, not a lock on them. A caller that already held that
    // lock would block itself, as std::mutex is not recursive.
    tuning::switch_aikar_flags_off(*s.settings, s.paths);
    return tuning::to_json(*result);
  });

  t.add("tuning_revert_ultra_boost", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto& s = *c.state;
    if (auto r = known_instance(s, id); !r) return fail(r.error());
    (void)tuning::apply_pvp_boost(s.paths, id, false);
    // On the way back the PvP boost and the switch come before the main step, so they stay off
    // even when revert_ultra_boost fails. Like the apply command, this turns the Aikar flags off
    // and does not restore an earlier value.
    tuning::switch_aikar_flags_off(*s.settings, s.paths);
    auto result = tuning::revert_ultra_boost(s.paths, id);
    if (!result) return fail(result.error());
    return tuning::to_json(*result);
  });

  t.add("tuning_set_fast_start", Mode::Async, [](CallContext& c) -> Result<OJson> {
    // No instance is involved: the switch lives in AppSettings and so applies to the launcher as a
    // whole.
    return set_switch(*c.state, &AppSettings::fast_start, c.args.boolean("enabled"));
  });
  t.add("tuning_set_aikar_flags", Mode::Async, [](CallContext& c) -> Result<OJson> {
    return set_switch(*c.state, &AppSettings::aikar_flags, c.args.boolean("enabled"));
  });

  t.add("tuning_list_resourcepacks", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    if (auto r = known_instance(*c.state, id); !r) return fail(r.error());
    auto list = tuning::list_resourcepacks(c.state->paths, id);
    if (!list) return fail(list.error());
    // Starting from an explicit array makes an empty list reach the page as [] and not as null.
    OJson out = OJson::array();
    for (const auto& p : *list) out.push_back(mods::to_json(p));
    return out;
  });
  t.add("tuning_set_resourcepack_enabled", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto filename = c.args.text("filename");
    auto enabled = c.args.boolean("enabled");
    if (auto r = known_instance(*c.state, id); !r) return fail(r.error());
    // The store knows only the instance; the file name goes on unchecked from here, and
    // set_resourcepack_enabled decides what it accepts.
    if (auto r = tuning::set_resourcepack_enabled(c.state->paths, id, filename, enabled); !r) return fail(r.error());
    return OJson(nullptr);
  });
  t.add("tuning_disable_all_resourcepacks", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    if (auto r = known_instance(*c.state, id); !r) return fail(r.error());
    auto count = tuning::disable_all_resourcepacks(c.state->paths, id);
    if (!count) return fail(count.error());
    // The page gets the bare number from disable_all_resourcepacks, not an object.
    return OJson(*count);
  });
}

}  // namespace morva::commands
