// The launch commands: launch_instance (the launch pipeline) and stop_instance.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "commands/parts.hpp"
#include "commands/registry.hpp"
#include "java/java.hpp"
#include "launch/command.hpp"
#include "launch/events.hpp"
#include "launch/running.hpp"
#include "loader/loader.hpp"
#include "mods/file_ops.hpp"
#include "mods/mods.hpp"
#include "tuning/hardcore.hpp"
#include "util/fs.hpp"
#include "util/unicode.hpp"
#include "versions/install.hpp"

namespace morva::commands {

namespace {

constexpr std::string_view kClientJarVersion = "1.21.4";
constexpr std::string_view kClientJarName = "morva-client.jar";
constexpr std::string_view kClientJarPrefix = "morva-client";
constexpr std::string_view kDefaultJavaComponent = "java-runtime-delta";
constexpr std::uint32_t kDefaultJavaMajor = 21;

// Removes the maker's cosmetics mod from a Fabric instance. Failures are ignored.
void remove_cosmetics(const fs::path& mods) {
  for (const char* name : {"morva-cosmetics.jar", "morva-cosmetics.jar.disabled"}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(mods / name, ec))) fs::remove(mods / name, ec);
  }
}

// Fetches the maker's client jar into the data root, replacing the old one only with a complete body.
void fetch_client_jar(const AppState& s) {
  std::error_code ec;
  fs::create_directories(s.paths.root, ec);
  if (ec) return;
  // Streamed through a temporary file rather than held in memory; only a success status counts.
  mods::DownloadChecks success{.status = [](long status) -> std::optional<LauncherError> {
    if (status >= 200 && status <= 299) return std::nullopt;
    return LauncherError::http(net::status_line(status));
  }};
  (void)mods::download_checked(*s.http_client, s.endpoints.maker_download_base + "/" + std::string(kClientJarName),
                               s.paths.root / std::string(kClientJarName), success);
}

// Deletes "morva-client*.jar" and "morva-client*.jar.disabled" from the instance's mods.
void remove_old_client_jars(const fs::path& mods) {
  std::error_code ec;
  fs::directory_iterator it(mods, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = unicode::lossy_utf8(it->path().filename().native());
    bool jar = name.ends_with(".jar") || name.ends_with(".jar.disabled");
    if (name.starts_with(kClientJarPrefix) && jar) {
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
}

// The hardcore pack sync of the instance named "Hardcore Server": its result and any failure are dropped, the
// launch goes on. A download that fails leaves no partial jar under its name.
void sync_hardcore_on_launch(const std::shared_ptr<AppState>& state, const std::string& instance_id) {
  (void)tuning::sync_hardcore_mods(hardcore_parts(*state), instance_id);
}

}  // namespace

Result<void> launch_instance(const std::shared_ptr<AppState>& state, const std::shared_ptr<AppHandle>& app,
                             const std::string& instance_id, const std::optional<launch::JoinServer>& server) {
  auto& s = *state;

  // Instance.
  Instance instance;
  {
    auto store = s.instances->lock();
    const Instance* found = store->get(instance_id);
    if (!found) return fail(LauncherError::instance_not_found(instance_id));
    instance = *found;
  }
  if (!fsx::is_plain_component(instance.id)) return fail(LauncherError::instance_not_found(instance_id));

  // Active account.
  std::optional<std::string> active;
  { active = s.accounts->lock()->active_uuid; }
  if (!active) return fail(LauncherError(ErrorKind::NoAccount));

  // Game token, renewed under the account store's lock when it has run out.
  auth::Account account;
  {
    auto accounts = s.accounts->lock();
    auto acc = accounts->token_for(s.paths, *active, s.endpoints);
    if (!acc) return fail(acc.error());
    account = std::move(*acc);
  }

  // Version.
  auto meta = versions::install::install_version(*s.http_client, s.endpoints, s.paths, instance.version_id,
                                                 launch::progress_reporter(app, instance_id));
  if (!meta) return fail(meta.error());

  // The maker's adjustments of Fabric instances; none of them fails the launch.
  fs::path mods = mods::mods_dir(s.paths, instance.id);
  if (instance.loader == Loader::Fabric) {
    remove_cosmetics(mods);
    if (instance.version_id == kClientJarVersion) {
      fetch_client_jar(s);
      remove_old_client_jars(mods);
    }
  }

  // Hardcore pack sync; its outcome never stops the launch.
  if (instance.name == tuning::kHardcoreInstanceName) sync_hardcore_on_launch(state, instance.id);

  // Java.
  std::string component(kDefaultJavaComponent);
  std::uint32_t major = kDefaultJavaMajor;
  if (meta->java_version) {
    component = meta->java_version->component;
    major = meta->java_version->major_version;
  }
  auto java = java::ensure_java(*s.http_client, s.endpoints, s.paths, component, major,
                                launch::progress_reporter(app, instance_id));
  if (!java) return fail(java.error());

  // Loader.
  loader::InstallContext loader_ctx{s.http_client,       s.paths,    s.endpoints,
                                    instance.version_id, java->path, launch::progress_reporter(app, instance_id)};
  auto profile = loader::install_for(instance.loader, loader_ctx);
  if (!profile) return fail(profile.error());

  // Instance folder.
  fs::path game_dir = s.paths.instance_dir(instance.id);
  {
    std::error_code ec;
    fs::create_directories(game_dir, ec);
    if (ec) return fail(LauncherError::io(ec));
  }

  // Settings snapshot.
  bool aikar_flags, fast_start;
  GcKind gc;
  {
    auto settings = s.settings->lock();
    aikar_flags = settings->aikar_flags;
    fast_start = settings->fast_start;
    gc = settings->gc;
  }

  // Command line (it carries the access token: it is never logged).
  launch::LaunchParams params{game_dir, s.paths, *meta, account, java->path};
  params.profile = *profile ? &**profile : nullptr;
  params.server = server ? &*server : nullptr;
  params.min_ram_mb = instance.min_ram_mb;
  params.max_ram_mb = instance.max_ram_mb;
  params.aikar_flags = aikar_flags;
  params.fast_start = fast_start;
  params.gc = gc;
  params.java_major = java->major;
  auto command = launch::build_command(params);

  // Start.
  auto child = proc::spawn(launch::spawn_options(command));
  if (!child) return fail(child.error());

  // Readers, registration and exit waiter, before anything else can fail: a started game can always
  // be stopped and always reports its end.
  launch::track_game(s.running, app, instance_id, std::move(*child));

  // Last played.
  {
    auto store = s.instances->lock();
    if (Instance* stored = store->get_mut(instance.id)) stored->last_played = timeutil::now();
    if (auto saved = store->save(s.paths); !saved) return fail(saved.error());
  }
  return {};
}

void add_launch_commands(CommandTable& t) {
  t.add("launch_instance", Mode::AsyncWithApp, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    auto server = c.args.opt_record("server", launch::join_server_from_json);
    if (auto r = launch_instance(c.state, c.app, id, server); !r) return fail(r.error());
    return OJson(nullptr);
  });

  t.add("stop_instance", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto id = c.args.text("instanceId");
    launch::stop_game(*c.state->running, id);
    return OJson(nullptr);
  });
}

}  // namespace morva::commands
