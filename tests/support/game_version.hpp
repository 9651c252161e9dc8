// A small game version for the loopback fakes: version file, client jar, one library, asset index and object,
// and the version manifest that lists it.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morva::test {

struct GameVersionSpec {
  std::string id = "1.20.1";
  std::string main_class = "net.minecraft.client.main.Main";
  nlohmann::json game_args = nlohmann::json::array({"--username", "${auth_player_name}"});
  std::string library = "org.lwjgl:lwjgl:3.3.1";
  std::string library_path = "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar";  // below /lib/
  std::string library_body = "lwjgl bytes";
  std::string client_body = "client bytes";
  std::string object_name = "minecraft/sounds/a.ogg";
  std::string object_body = "sound";
  std::optional<int> java_major;  // javaVersion.majorVersion when set
};

// The files of one version, by server path: /v/<id>.json, /client.jar, /lib/<path>, /indexes/5.json,
// /assets/<xx>/<hash>. `base` is the server's address the version file points at.
struct GameVersion {
  nlohmann::json version;                    // the version file
  nlohmann::json manifest_entry;             // its entry in the version manifest
  std::map<std::string, std::string> files;  // server path -> body (the version file included)
};

GameVersion game_version(const std::string& base, const GameVersionSpec& spec = {});

// The version manifest (/mc/game/version_manifest_v2.json) listing `entries`; the last one is "latest".
nlohmann::json version_manifest(const std::vector<nlohmann::json>& entries);
inline constexpr const char* kVersionManifestPath = "/mc/game/version_manifest_v2.json";

}  // namespace morva::test
