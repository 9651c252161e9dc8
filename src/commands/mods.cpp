// The mod, resource/shader pack and modpack commands.
#include "mods/mods.hpp"

#include "commands/registry.hpp"
#include "launch/events.hpp"
#include "modpack/modpack.hpp"
#include "mods/resources.hpp"

namespace morva::commands {

namespace {

// For commands that only succeed or fail: success becomes JSON null and an error is passed on as
// it is.
Result<OJson> null_or(Result<void> r) {
  if (!r) return fail(r.error());
  return OJson(nullptr);
}

}  // namespace

// The handlers here are thin: they read the arguments, call into mods or modpack and turn the
// result into JSON. The file work and its errors belong to those calls.
void add_mods_commands(CommandTable& t) {
  t.add("list_instance_mods", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto list = mods::list(c.state->paths, id);
    // A list that cannot be read is an error, while an empty one gives an empty array, so the page
    // can tell the two apart.
    if (!list) return fail(list.error());
    OJson out = OJson::array();
    for (const auto& m : *list) out.push_back(mods::to_json(m));
    return out;
  });

  t.add("install_mod", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto args = c.args.record("args", mods::install_mod_args_from_json);
    auto& s = *c.state;
    // Uses the same install call as the crash repairs. There the catalogue details come from a
    // lookup; here they are taken from the page's own arguments.
    auto mod = mods::install(*s.http_client, s.paths, args.instance_id, args.url, args.filename, args.sha1,
                             mods::catalogue_of(args));
    if (!mod) return fail(mod.error());
    return mods::to_json(*mod);
  });

  t.add("set_mod_enabled", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto filename = c.args.text("filename");
    auto enabled = c.args.boolean("enabled");
    // One command serves both directions, with the wanted state passed in rather than toggled.
    return null_or(mods::set_enabled(c.state->paths, id, filename, enabled));
  });

  t.add("remove_instance_mod", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto filename = c.args.text("filename");
    return null_or(mods::remove(c.state->paths, id, filename));
  });

  // Subdir selects which of the instance's resource folders is meant. The other resource commands
  // need the same value to reach a file listed here.
  t.add("list_instance_resources", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto subdir = c.args.text("subdir");
    auto list = mods::list_resources(c.state->paths, id, subdir);
    if (!list) return fail(list.error());
    OJson out = OJson::array();
    for (const auto& r : *list) out.push_back(mods::to_json(r));
    return out;
  });

  t.add("install_resource", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto subdir = c.args.text("subdir");
    auto url = c.args.text("url");
    auto filename = c.args.text("filename");
    // The checksum is the one argument that may be left out.
    auto sha1 = c.args.opt_text("sha1");
    auto& s = *c.state;
    auto name = mods::install_resource(*s.http_client, s.paths, id, subdir, url, filename, sha1);
    if (!name) return fail(name.error());
    // Answers with the name that install_resource returned and not with the requested one, so the
    // page should use this name in later calls.
    return OJson(*name);
  });

  t.add("remove_instance_resource", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto subdir = c.args.text("subdir");
    auto filename = c.args.text("filename");
    return null_or(mods::remove_resource(c.state->paths, id, subdir, filename));
  });

  t.add("set_resource_enabled", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto subdir = c.args.text("subdir");
    auto filename = c.args.text("filename");
    auto enabled = c.args.boolean("enabled");
    // Takes the same steps as set_mod_enabled, with subdir added to find the file.
    return null_or(mods::set_resource_enabled(c.state->paths, id, subdir, filename, enabled));
  });

  // Needs the app handle to send progress. The events carry the fixed name "modpack" where a
  // launch gives the instance id, because the id is known only once the install has returned.
  t.add("install_modpack", Mode::AsyncWithApp, [](CallContext& c) -> Result<OJson> {
    auto request = c.args.record("args", modpack::install_request_from_json);
    auto& s = *c.state;
    // A progress event that cannot be delivered is dropped; it never ends the install.
    auto progress = launch::progress_reporter(c.app, "modpack");
    // The store stays locked for the whole install, downloads included.
    auto store = s.instances->lock();
    // Receives the locked store itself, not a copy. Until it returns, commands that need the
    // instance store, such as list_instances, have to wait.
    auto id = modpack::install_modpack(*s.http_client, s.paths, *store, request, progress);
    if (!id) return fail(id.error());
    return OJson(*id);
  });
}

}  // namespace morva::commands
