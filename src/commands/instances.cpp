// The instance commands: list, create, rename, duplicate, delete, RAM, loader, open folder.
#include <algorithm>

#include "commands/instances.hpp"
#include "commands/registry.hpp"
#include "launch/running.hpp"
#include "util/fs.hpp"
#include "util/process.hpp"

namespace morva::commands {

namespace {

// Gives commands without a result their answer: JSON null on success, the error unchanged
// otherwise.
Result<OJson> null_or(Result<void> r) {
  if (!r) return fail(r.error());
  return OJson(nullptr);
}

// Looks the instance up, applies `change` and saves, all under the store lock.
template <class F>
Result<OJson> change_instance(AppState& s, const std::string& id, F change) {
  // The lock has to outlive inst, which points into the store. If saving fails, the change stays
  // in memory and the caller gets the error.
  auto store = s.instances->lock();
  Instance* inst = store->get_mut(id);
  if (!inst) return fail(LauncherError::instance_not_found(id));
  change(*inst);
  return null_or(store->save(s.paths));
}

// The entry itself (not a link's target) no longer exists.
bool gone(const fs::path& p) {
  // The error code carries the answer. A link whose target was deleted still exists itself, so it
  // gives false.
  std::error_code ec;
  (void)fs::symlink_status(p, ec);
  return ec == std::errc::no_such_file_or_directory;
}

}  // namespace

// Walks the tree with its own stack instead of recursion, so deep folders do not use up the call
// stack. The first error ends the copy and what was copied so far stays in dest.
Result<void> copy_dir_recursive(const fs::path& source, const fs::path& dest) {
  std::vector<std::pair<fs::path, fs::path>> stack{{source, dest}};
  while (!stack.empty()) {
    // Copies the pair out before the pop destroys it; later pushes may also move the stack's
    // storage.
    auto [s, d] = stack.back();
    stack.pop_back();
    std::error_code ec;
    fs::create_directories(d, ec);
    if (ec) return fail(LauncherError::io(ec));
    fs::directory_iterator it(s, ec), end;
    if (ec) return fail(LauncherError::io(ec));
    for (; it != end; it.increment(ec)) {
      if (ec) return fail(LauncherError::io(ec));
      const auto& entry = *it;
      // a file that a write in progress holds for a moment is not part of the instance
      if (fsx::is_transient_name(entry.path().filename().string())) continue;
      // Looks at the entry itself, not at a link's target, so a link to a folder is not walked
      // into and a link loop cannot trap the copy.
      auto type = entry.symlink_status(ec).type();
      if (ec == std::errc::no_such_file_or_directory) continue;  // gone since it was listed
      if (ec) return fail(LauncherError::io(ec));
      fs::path target = d / entry.path().filename();
      if (type == fs::file_type::directory) {
        stack.emplace_back(entry.path(), target);
        continue;
      }
      // A link is followed: a link to a file arrives as a plain file; a link to a folder is refused.
      auto followed = fs::status(entry.path(), ec);
      // Not found has two causes here. An entry deleted meanwhile is skipped, but a link with a
      // missing target is still there and fails the copy.
      if (ec == std::errc::no_such_file_or_directory && gone(entry.path())) continue;
      if (ec) return fail(LauncherError::io(ec));
      if (!fs::is_regular_file(followed))
        return fail(LauncherError::io("the source path is neither a regular file nor a symlink to a regular file"));
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
      // The same test again, because the file can vanish between the status call and the copy.
      if (ec == std::errc::no_such_file_or_directory && gone(entry.path())) continue;
      if (ec) return fail(LauncherError::io(ec));
    }
  }
  return {};
}

// These variables point programs at libraries, modules and schemas. A child inherits them by
// default, so the opened program would load from the places set for this process.
const std::vector<std::string>& xdg_open_removed_env() {
  static const std::vector<std::string> vars = {"LD_LIBRARY_PATH",       "GTK_PATH",
                                                "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR",
                                                "GSETTINGS_SCHEMA_DIR",  "GIO_MODULE_DIR",
                                                "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0"};
  return vars;
}

Result<void> xdg_open(const std::string& target) {
  proc::SpawnOptions o;
  o.argv = {"xdg-open", target};
  o.unset_env = xdg_open_removed_env();
  // Success means only that xdg-open was started; what it does with the target later is not
  // reported.
  auto r = proc::spawn_detached(o);
  if (!r) return fail(LauncherError::other("xdg-open: " + r.error().detail()));
  return {};
}

void add_instance_commands(CommandTable& t) {
  t.add("list_instances", Mode::Async, [](CallContext& c) -> Result<OJson> {
    // written under the lock, straight from the store: no copy of thousands of records first
    OJson out = OJson::array();
    auto store = c.state->instances->lock();
    // get_ref throws unless the value already is an array, which is why out starts as
    // OJson::array() and not as an empty OJson.
    out.get_ref<OJson::array_t&>().reserve(store->instances.size());
    for (const auto& i : store->instances) out.push_back(to_json(i));
    return out;
  });

  t.add("create_instance", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto name = c.args.text("name");
    auto version_id = c.args.text("versionId");
    auto& s = *c.state;
    std::uint32_t min_ram, max_ram;
    {
      // The settings lock is released before the instance store is locked, so this command never
      // holds both.
      auto settings = s.settings->lock();
      min_ram = settings->default_min_ram_mb;
      max_ram = settings->default_max_ram_mb;
    }
    auto store = s.instances->lock();
    Instance created = store->create(std::move(name), std::move(version_id), min_ram, max_ram);
    // The record is saved before its folder is made. If the folder fails, the command reports an
    // error but the instance remains listed.
    if (auto r = store->save(s.paths); !r) return fail(r.error());
    std::error_code ec;
    fs::create_directories(s.paths.instance_dir(created.id), ec);
    if (ec) return fail(LauncherError::io(ec));
    return to_json(created);
  });

  t.add("rename_instance", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("id");
    auto name = c.args.text("name");
    return change_instance(*c.state, id, [&](Instance& i) { i.name = name; });
  });

  t.add("duplicate_instance", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("id");
    auto& s = *c.state;
    Instance copy;
    {
      auto store = s.instances->lock();
      auto dup = store->duplicate(id);
      if (!dup) return fail(LauncherError::instance_not_found(id));
      copy = std::move(*dup);
      // The new record is saved, then the lock is released, so copying a large folder does not
      // block the other instance commands.
      if (auto r = store->save(s.paths); !r) return fail(r.error());
    }
    fs::path dest = s.paths.instance_dir(copy.id);
    std::error_code ec;
    // The id is checked before a path is built from it. A source with no folder yet is no error:
    // the duplicate just gets an empty one.
    bool source_exists = fsx::is_plain_component(id) && fs::exists(s.paths.instance_dir(id), ec);
    if (source_exists) {
      if (auto r = copy_dir_recursive(s.paths.instance_dir(id), dest); !r) return fail(r.error());
    } else {
      fs::create_directories(dest, ec);
      if (ec) return fail(LauncherError::io(ec));
    }
    return to_json(copy);
  });

  t.add("delete_instance", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("id");
    auto& s = *c.state;
    // Checked before anything is changed, so a refusal leaves both record and folder in place.
    if (launch::is_running(*s.running, id))
      return fail(LauncherError::other("instance is running: stop the game before deleting it"));
    auto store = s.instances->lock();
    store->remove(id);
    if (auto r = store->save(s.paths); !r) return fail(r.error());
    // The record goes for whatever id was given, but remove_all deletes a whole tree, so it runs
    // only for an id that is a plain path component.
    if (fsx::is_plain_component(id)) {
      std::error_code ec;
      fs::remove_all(s.paths.instance_dir(id), ec);  // outcome ignored
    }
    return OJson(nullptr);
  });

  t.add("update_instance_ram", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("id");
    auto min_ram = c.args.u32("minRamMb");
    auto max_ram = c.args.u32("maxRamMb");
    return change_instance(*c.state, id, [&](Instance& i) {
      // The minimum is settled first because the maximum is compared with it. A request for 128
      // and 200 stores 256 and 256; one for 1024 and 512 stores 1024 and 1024.
      i.min_ram_mb = std::max<std::uint32_t>(min_ram, 256);
      i.max_ram_mb = std::max(max_ram, i.min_ram_mb);
    });
  });

  // Only records the choice; the loader itself is installed when the instance is launched.
  t.add("set_instance_loader", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("id");
    auto loader = c.args.loader("loader");
    return change_instance(*c.state, id, [&](Instance& i) { i.loader = loader; });
  });

  t.add("open_instance_folder", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    if (!fsx::is_plain_component(id)) return fail(LauncherError::instance_not_found(id));
    fs::path dir = c.state->paths.instance_dir(id);
    std::error_code ec;
    // An instance's folder may not exist yet, so it is made first to give xdg-open something to
    // show.
    fs::create_directories(dir, ec);
    if (ec) return fail(LauncherError::io(ec));
    return null_or(xdg_open(dir.string()));
  });
}

}  // namespace morva::commands
