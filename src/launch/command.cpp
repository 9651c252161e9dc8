/*
 * Turns the launch parameters into the argument list of the Java process that runs the game.
 * build_command lays it out in the order Java requires: JVM options, class path, main class, then
 * game arguments, since whatever follows the main class goes to the game. It draws on gc_options
 * for the collector, build_classpath for the jars and build_game_args for the placeholders, and
 * spawn_options then puts the program in front for the process layer. Reading a join server from
 * JSON stands apart from this and only supplies an optional input.
 */
#include "launch/command.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <set>

#include "build_config.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"
#include "versions/install.hpp"

namespace morva::launch {

using nlohmann::json;

std::expected<JoinServer, std::string> join_server_from_json(const json& v) {
  sjson::Fields f(v, {"host", "port"}, 2, "struct JoinServer");
  JoinServer s;
  s.host = f.str("host");
  // The port is examined only while no error is recorded, so an earlier problem is the one
  // reported.
  if (const json* port = f.value("port"); port && f.ok()) {
    bool integer = port->is_number_integer() || port->is_number_unsigned();
    if (!integer) {
      f.fail(fmt::format("invalid type: {}, expected u16", sjson::describe(*port)));
    } else if (port->is_number_unsigned() ? port->get<std::uint64_t>() > 65535
                                          : (port->get<std::int64_t>() < 0 || port->get<std::int64_t>() > 65535)) {
      f.fail(fmt::format("invalid value: {}, expected u16", sjson::describe(*port)));
    } else {
      s.port = static_cast<std::uint16_t>(port->get<std::int64_t>());
    }
  }
  if (!f.ok()) return std::unexpected(*f.error());
  return s;
}

namespace {

// `from` must not be empty: an empty text matches at every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Continuing behind the inserted text keeps a value that contains its own placeholder from
    // being replaced again without end.
    pos += to.size();
  }
}

// Splits at runs of Unicode white space; empty pieces are dropped.
std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    const char* next;
    // GLib returns -1 for an invalid sequence and -2 for an incomplete one; neither may reach
    // g_utf8_next_char, which expects valid text.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      next = p + 1;  // not UTF-8: keep the byte as it is
      // The replacement character is not white space, so the stray byte joins the current piece.
      c = 0xFFFD;
    } else {
      next = g_utf8_next_char(p);
    }
    if (unicode::is_white_space(static_cast<char32_t>(c))) {
      if (!piece.empty()) out.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is emptied before the next piece.
      piece.clear();
    } else {
      piece.append(p, next);
    }
    p = next;
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

}  // namespace

std::string build_game_args(std::string_view arg, const ArgContext& ctx) {
  std::string s(arg);
  const std::pair<std::string_view, std::string> table[] = {
      {"${auth_player_name}", ctx.account.username},
      {"${version_name}", ctx.meta.id},
      {"${game_directory}", ctx.game_directory},
      {"${assets_root}", ctx.assets_root},
      {"${assets_index_name}", ctx.assets_index_name},
      {"${auth_uuid}", ctx.account.uuid},
      {"${auth_access_token}", ctx.account.mc_access_token},
      {"${auth_session}", ctx.account.mc_access_token},
      {"${clientid}", std::string(build::sign_in_client_id)},
      {"${auth_xuid}", "0"},
      {"${user_type}", "msa"},
      {"${version_type}", ctx.meta.type},
      {"${user_properties}", "{}"},
      {"${resolution_width}", std::to_string(ctx.width)},
      {"${resolution_height}", std::to_string(ctx.height)},
      {"${launcher_name}", std::string(kLauncherName)},
      {"${launcher_version}", std::string(build::app_version)},
  };
  for (const auto& [placeholder, value] : table) replace_all(s, placeholder, value);
  return s;
}

// Java takes a class from the first entry that has it, so order decides. The profile's libraries
// come first, and a game library with the same key is then dropped in favour of the profile's.
std::vector<std::string> build_classpath(const LaunchParams& p) {
  std::set<std::string> seen_paths;
  std::set<std::string> seen_keys;
  std::vector<std::string> out;
  auto add = [&](const std::string& key, const fs::path& path) {
    const std::string& text = path.native();
    if (!seen_paths.insert(text).second) return;
    // An empty key stands for "no key": such entries are compared by path alone and never displace
    // each other.
    if (!key.empty() && !seen_keys.insert(key).second) return;
    out.push_back(text);
  };
  fs::path vanilla_jar = p.paths.root / "versions" / p.meta.id / fmt::format("{}.jar", p.meta.id);
  if (p.profile) {
    for (const auto& [key, path] : p.profile->library_entries) add(key, path);
    if (p.profile->client_jar_override) {
      add("", *p.profile->client_jar_override);
      // Marking the normal game jar as seen makes the loop below skip it, so the override does not
      // share the class path with the jar it replaces. The path text must match exactly for this.
      seen_paths.insert(vanilla_jar.native());
    }
  }
  for (const auto& [key, path] : versions::install::classpath_entries(p.meta, p.paths, p.meta.id)) add(key, path);
  return out;
}

std::vector<std::string_view> gc_options(GcKind gc, std::uint32_t java_major) {
  bool known = java_major != 0;
  // ZGC first appeared in Java 11, and an older JVM refuses to start with its option. Version 0 is
  // left alone here and treated as current.
  if (gc == GcKind::Zgc && known && java_major < 11) gc = GcKind::G1;
  switch (gc) {
    case GcKind::Zgc:
      // With ZGC, 17 yields only "-XX:+UseZGC", 21 yields both options, and 8 has already become
      // G1.
      if (!known || (java_major >= 21 && java_major <= 23)) return {"-XX:+UseZGC", "-XX:+ZGenerational"};
      return {"-XX:+UseZGC"};
    case GcKind::Parallel:
      return {"-XX:+UseParallelGC"};
    case GcKind::G1:
      break;
  }
  return {"-XX:+UseG1GC", "-XX:G1NewSizePercent=20", "-XX:G1ReservePercent=20", "-XX:MaxGCPauseMillis=50"};
}

GameCommand build_command(const LaunchParams& p) {
  GameCommand c;
  c.program = p.java;
  c.cwd = p.game_dir;
  auto& a = c.args;

  a.push_back(fmt::format("-Xms{}M", p.min_ram_mb));
  a.push_back(fmt::format("-Xmx{}M", p.max_ram_mb));
  // Must stand before the options it unlocks: G1NewSizePercent is experimental, and the JVM
  // refuses to start if the unlock comes later or not at all.
  a.push_back("-XX:+UnlockExperimentalVMOptions");
  if (p.fast_start) {
    // Stops at the first compiler tier, which shortens warm-up at the cost of peak speed.
    a.push_back("-XX:TieredStopAtLevel=1");
    a.push_back("-Xshare:auto");
  }
  // This set names its own collector, so `gc` is ignored here; adding a second collector option
  // would make the JVM reject the command line.
  if (p.aikar_flags) {
    for (const char* flag :
         {"-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-XX:MaxGCPauseMillis=200", "-XX:+DisableExplicitGC",
          "-XX:G1NewSizePercent=30", "-XX:G1MaxNewSizePercent=40", "-XX:G1HeapRegionSize=8M", "-XX:G1ReservePercent=20",
          "-XX:G1HeapWastePercent=5", "-XX:G1MixedGCCountTarget=4", "-XX:InitiatingHeapOccupancyPercent=15",
          "-XX:G1MixedGCLiveThresholdPercent=90", "-XX:G1RSetUpdatingPauseTimePercent=5", "-XX:SurvivorRatio=32",
          "-XX:+PerfDisableSharedMem", "-XX:MaxTenuringThreshold=1"})
      a.push_back(flag);
    a.push_back(fmt::format("-Dusing.aikars.flags={}", kAikarFlagsUrl));
    a.push_back("-Daikars.new.flags=true");
    // Touching the whole heap at start takes time, which would work against fast_start.
    if (!p.fast_start) a.push_back("-XX:+AlwaysPreTouch");
  } else {
    for (auto flag : gc_options(p.gc, p.java_major)) a.emplace_back(flag);
  }
  a.push_back("-Djava.library.path=" + p.paths.natives().native());
  if (p.profile) {
    a.insert(a.end(), p.profile->extra_jvm_args.begin(), p.profile->extra_jvm_args.end());
    fs::path client_mod = p.paths.root / "morva-client.jar";
    std::error_code ec;
    auto st = fs::status(client_mod, ec);
    // The extra jar is handed over only when a profile is present, the version is exactly 1.21.4
    // and the file exists.
    if (p.meta.id == "1.21.4" && !ec && fs::exists(st)) a.push_back("-Dfabric.addMods=" + client_mod.native());
  }

  std::string cp;
  for (const auto& entry : build_classpath(p)) {
    // The separator goes only between entries, because Java reads an empty class path element as
    // the current folder.
    if (!cp.empty()) cp += ':';
    cp += entry;
  }
  a.push_back("-cp");
  a.push_back(std::move(cp));
  // This ends the JVM options; anything added after it reaches the game instead.
  a.push_back(p.profile ? p.profile->main_class : p.meta.main_class);

  // The context refers to the metadata and account in `p` but owns its path texts, so it must not
  // outlive them.
  ArgContext ctx{p.meta,
                 p.account,
                 p.width,
                 p.height,
                 p.game_dir.native(),
                 (p.paths.root / "assets").native(),
                 p.meta.asset_index.id};
  if (p.meta.arguments) {
    // Entries that are not plain strings are left out.
    for (const auto& v : p.meta.arguments->game)
      if (v.is_string()) a.push_back(build_game_args(v.get<std::string>(), ctx));
  } else if (p.meta.minecraft_arguments) {
    // Split first, then fill in: a value with a blank (a game folder path) stays one argument.
    for (const auto& piece : split_white_space(*p.meta.minecraft_arguments)) a.push_back(build_game_args(piece, ctx));
  }
  // The profile's arguments are added as they are, without placeholder replacement.
  if (p.profile) a.insert(a.end(), p.profile->extra_game_args.begin(), p.profile->extra_game_args.end());
  if (p.server) {
    a.push_back("--server");
    a.push_back(p.server->host);
    a.push_back("--port");
    a.push_back(std::to_string(p.server->port));
  }
  return c;
}

proc::SpawnOptions spawn_options(const GameCommand& c) {
  proc::SpawnOptions o;
  o.argv.reserve(c.args.size() + 1);
  // argv[0] is the program itself, which GameCommand keeps apart from its arguments.
  o.argv.push_back(c.program.native());
  o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
  o.cwd = c.cwd;
  // Both streams must be pipes for the launcher to read the game's output line by line.
  o.pipe_stdout = true;
  o.pipe_stderr = true;
  return o;
}

}  // namespace morva::launch
