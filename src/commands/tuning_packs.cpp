// The tuning commands that fetch mods: FPS boost, mega boost, lag-fix pack and hardcore pack.
#include <fmt/format.h>

#include "commands/parts.hpp"
#include "commands/registry.hpp"
#include "tuning/fps_boost.hpp"
#include "tuning/hardcore.hpp"
#include "tuning/lag_fix.hpp"
#include "tuning/mega_boost.hpp"

namespace morva::commands {

namespace {

// Returns a copy so that the store's lock is released before the slow network work starts. The
// copy does not follow later changes to the instance.
std::optional<Instance> find_instance(AppState& s, const std::string& id) {
  auto store = s.instances->lock();
  const Instance* found = store->get(id);
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace

void add_tuning_pack_commands(CommandTable& t) {
  t.add("fps_boost", Mode::AsyncWithApp, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto& s = *c.state;
    // The id is only looked up here; the install below uses the id of the stored record.
    auto inst = find_instance(s, id);
    if (!inst) return fail(LauncherError::instance_not_found(id));
    // An empty result means there is no mod list for this loader, so the user is told to switch
    // loaders before anything is fetched.
    auto set = tuning::fps_boost_slugs(inst->loader);
    if (!set)
      return fail(LauncherError::other("FPS-Boost braucht einen Mod-Loader. Wechsle zu Fabric/Quilt/NeoForge/Forge."));
    // The install hands back a plain report and not a Result, so once it has run the command
    // itself succeeds.
    return tuning::to_json(tuning::run_fps_boost_install(c.app.get(), *s.http_client, s.endpoints, s.paths, inst->id,
                                                         inst->version_id, set->loader, set->slugs));
  });

  t.add("tuning_mega_boost", Mode::AsyncWithApp, [](CallContext& c) -> Result<OJson> {
    auto& s = *c.state;
    // The guarded stores themselves are passed on, so no lock may be held at this call.
    auto r = tuning::mega_boost(*s.instances, *s.settings, *s.http_client, s.endpoints, s.paths, c.app.get(),
                                c.args.text("instanceId"));
    if (!r) return fail(r.error());
    return tuning::to_json(*r);
  });

  t.add("tuning_install_lag_fix", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto& s = *c.state;
    auto inst = find_instance(s, id);
    // This reports a general error with its own text, where fps_boost gives InstanceNotFound for
    // the same case.
    if (!inst) return fail(LauncherError::other(fmt::format("instance {} not found", id)));
    auto r = tuning::apply_lag_fix(s.paths, *s.http_client, s.endpoints, *inst);
    if (!r) return fail(r.error());
    return tuning::to_json(*r);
  });

  t.add("tuning_install_hardcore", Mode::Async, [](CallContext& c) -> Result<OJson> {
    // This command takes no instance id; hardcore_parts passes the stores and the client from the
    // state.
    auto r = tuning::install_hardcore(hardcore_parts(*c.state));
    if (!r) return fail(r.error());
    return tuning::to_json(*r);
  });
}

}  // namespace morva::commands
