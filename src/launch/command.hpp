// The game's Java command line: JVM options, class path, main class and game arguments.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "core/settings.hpp"
#include "auth/store.hpp"
#include "loader/profile.hpp"
#include "util/process.hpp"
#include "versions/records.hpp"

namespace morva::launch {

namespace fs = std::filesystem;

// A server the game joins right after start.
struct JoinServer {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const JoinServer&) const = default;
};

// Object form {"host", "port"} (other keys ignored) or the two-element array [host, port].
std::expected<JoinServer, std::string> join_server_from_json(const nlohmann::json& v);

// Everything the command line is built from. All but `game_dir` is lent for the call.
struct LaunchParams {
  fs::path game_dir;
  const Paths& paths;
  const versions::VersionMeta& meta;
  const auth::Account& account;
  const fs::path& java;
  const loader::LoaderProfile* profile = nullptr;  // none for vanilla
  const JoinServer* server = nullptr;
  std::uint32_t min_ram_mb = 0;
  std::uint32_t max_ram_mb = 0;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool aikar_flags = false;
  bool fast_start = false;
  GcKind gc = GcKind::G1;
  // Major version of `java`; 0 when unknown (then the options are those of a current Java).
  std::uint32_t java_major = 0;
};

// The process to start: program, arguments (without argv[0]) and working folder. Output is piped; standard
// input and the environment are inherited. It carries the access token: never log it.
struct GameCommand {
  fs::path program;
  std::vector<std::string> args;
  fs::path cwd;
};

// The page that describes the Aikar flag set.
inline constexpr std::string_view kAikarFlagsUrl = "https://mcflags.emc.gs";
inline constexpr std::string_view kLauncherName = "MorvaLauncher";

// Texts prepared once per command for the placeholders.
struct ArgContext {
  const versions::VersionMeta& meta;
  const auth::Account& account;
  std::uint32_t width;
  std::uint32_t height;
  std::string game_directory;
  std::string assets_root;
  std::string assets_index_name;
};

// Replaces the 17 placeholders, in their fixed order, wherever they occur; anything else is left unchanged.
std::string build_game_args(std::string_view arg, const ArgContext& ctx);

// The class path entries in order after de-duplication by path text and by key.
std::vector<std::string> build_classpath(const LaunchParams& p);

// The collector options for `gc` that a Java of `java_major` accepts: ZGC from Java 11 on (generational mode
// only on 21 to 23, where it is a switch), the G1 options on a Java without ZGC.
std::vector<std::string_view> gc_options(GcKind gc, std::uint32_t java_major);

// The whole command; it has no failure. Paths enter the arguments as their bytes.
GameCommand build_command(const LaunchParams& p);

// Spawn options for the command: output piped, stdin and environment inherited.
proc::SpawnOptions spawn_options(const GameCommand& c);

}  // namespace morva::launch
