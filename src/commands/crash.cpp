// The crash commands: analysis of a failed run and the repairs offered for its findings.
#include <algorithm>

#include "commands/registry.hpp"
#include "crash/analysis.hpp"
#include "crash/modrinth.hpp"
#include "mods/mods.hpp"

namespace morva::commands {

namespace {

// Installs the first catalogue version of `mod_id` that fits the instance's loader and game version.
// False when the catalogue offers none.
Result<bool> install_from_catalogue(AppState& s, const std::string& instance_id, const std::string& mod_id) {
  // A copy is taken so that the lock is free again before the network requests start.
  Instance inst;
  {
    auto store = s.instances->lock();
    const Instance* found = store->get(instance_id);
    if (!found) return fail(LauncherError::instance_not_found(instance_id));
    inst = *found;
  }
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());

  auto version = crash::find_modrinth_version(*s.http_client, s.endpoints, mod_id,
                                              crash::catalogue_loader_name(inst.loader), inst.version_id);
  if (!version) return fail(version.error());
  // Three outcomes are kept apart: a failed request is an error, an empty result means that
  // nothing fits and gives false, and a version goes on to the install.
  if (!*version) return false;
  const crash::ModrinthVersionLite& v = **version;

  // A failed project lookup does not stop the repair; the mod is then installed without title and
  // icon.
  auto project = crash::find_modrinth_project(*s.http_client, s.endpoints, v.project_id);

  // Only a file marked primary is taken. A version that lists files but marks none ends with the
  // same error as an empty list.
  auto file = std::find_if(v.files.begin(), v.files.end(), [](const auto& f) { return f.primary; });
  if (file == v.files.end()) return fail(LauncherError::other("no files"));

  mods::ModEntryMeta meta{v.project_id, v.id, v.version_number, std::nullopt, std::nullopt};
  if (project) {
    meta.project_title = project->title;
    meta.icon_url = project->icon_url;
  }
  auto installed = mods::install(*s.http_client, s.paths, instance_id, file->url, file->filename,
                                 file->hashes.sha1, std::move(meta));
  if (!installed) return fail(installed.error());
  return true;
}

// Answers true when a mod was installed and false when the catalogue had nothing suitable, so the
// page can tell this from an error.
Result<OJson> mod_repair(CallContext& c) {
  auto instance_id = c.args.text("instanceId");
  auto mod_id = c.args.text("modId");
  auto r = install_from_catalogue(*c.state, instance_id, mod_id);
  if (!r) return fail(r.error());
  return OJson(*r);
}

}  // namespace

void add_crash_commands(CommandTable& t) {
  t.add("analyze_crash", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto instance_id = c.args.text("instanceId");
    return crash::to_json(crash::analyze(c.state->paths, instance_id));
  });

  // Holds the store lock from lookup to save, because inst points into the store.
  t.add("fix_oom", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto instance_id = c.args.text("instanceId");
    auto new_max = c.args.u32("newMaxRamMb");
    auto& s = *c.state;
    auto store = s.instances->lock();
    Instance* inst = store->get_mut(instance_id);
    if (!inst) return fail(LauncherError::instance_not_found(instance_id));
    // The maximum never drops below the instance's minimum: a request for 1024 with a minimum of
    // 2048 stores 2048.
    inst->max_ram_mb = std::max(new_max, inst->min_ram_mb);
    if (auto r = store->save(s.paths); !r) return fail(r.error());
    return OJson(nullptr);
  });

  // Switches the mod off through set_enabled rather than removing it, so it can be enabled again
  // with set_mod_enabled.
  t.add("fix_crashing_mod", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto instance_id = c.args.text("instanceId");
    auto filename = c.args.text("filename");
    if (auto r = mods::set_enabled(c.state->paths, instance_id, filename, false); !r) return fail(r.error());
    return OJson(nullptr);
  });

  // Both findings share one repair, since a missing and an outdated mod are each answered by
  // installing a fitting catalogue version.
  t.add("fix_missing_mod", Mode::Async, mod_repair);
  t.add("fix_outdated_mod", Mode::Async, mod_repair);
}

}  // namespace morva::commands
