// A synthetic game version served on loopback: manifest, version file, client jar, libraries, asset index, objects.
#pragma once
#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "file_server.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "util/crypto.hpp"

namespace morva::test {

// Changes the environment of the whole test process and does not restore it. The game server
// listens on loopback, and a proxy named in one of these variables could otherwise be asked to
// carry the requests.
inline void clear_proxy_env() {
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    ::unsetenv(v);
}

// Holds the server and the data it publishes from. A manifest entry and a version file are
// published independently: add_entry makes an id known, publish_version serves what that id points
// to, and tests leave one of them out to provoke a failure.
struct FakeGame {
  FileServer server;
  net::Endpoints endpoints;
  std::shared_ptr<net::HttpClient> client = *net::HttpClient::create("MorvaLauncher/test");
  std::vector<nlohmann::json> entries;  // manifest entries

  // Both base addresses point to prefixes of the one server, so the put calls below must use the
  // same "/meta" and "/assets" prefixes.
  FakeGame() {
    clear_proxy_env();
    endpoints.launcher_meta = server.url("/meta");
    endpoints.assets = server.url("/assets");
  }

  static std::string manifest_path() { return "/meta/mc/game/version_manifest_v2.json"; }

  // Rebuilds the whole manifest from `entries` and replaces the served one. Until the first call
  // the manifest route has no body, which the tests of a missing manifest rely on.
  void publish_manifest() {
    nlohmann::json m = {{"latest", {{"release", "1.0"}, {"snapshot", "1.0"}}}, {"versions", entries}};
    server.put(manifest_path(), m.dump());
  }

  // Adds a manifest entry whose version file lies at /meta/v/<id>.json.
  void add_entry(const std::string& id, const std::string& type = "release") {
    // The sha1 is forty letters, not the digest of the version file served at this url; installs
    // in the tests succeed with it.
    entries.push_back({{"id", id},
                       {"type", type},
                       {"url", server.url("/meta/v/" + id + ".json")},
                       {"time", "2024-12-03T10:12:57+00:00"},
                       {"releaseTime", "2024-12-03T10:12:57+00:00"},
                       {"sha1", std::string(40, 'a')},
                       {"complianceLevel", 1}});
    publish_manifest();
  }

  // Serves both as the route below /libs and as the path below the libraries folder: 2 gives
  // org/test/lib2/1.0/lib2-1.0.jar.
  static std::string lib_path(int i) { return fmt::format("org/test/lib{}/1.0/lib{}-1.0.jar", i, i); }
  static std::string asset_body(int i) { return fmt::format("asset object number {}", i); }
  // Objects are addressed by the digest of their body, so a test can work out the route and the
  // disk path from the number alone.
  static std::string asset_hash(int i) { return crypto::sha1_hex(asset_body(i)); }

  // A version with `libraries` downloadable libraries and `assets` objects; `adjust` may change the file
  // before it is published. Returns the version file.
  template <class F>
  nlohmann::json publish_version(const std::string& id, int libraries, int assets, F adjust) {
    std::string client_body = "client jar of " + id;
    server.put("/files/" + id + "/client.jar", client_body);
    nlohmann::json libs = nlohmann::json::array();
    for (int i = 0; i < libraries; ++i) {
      std::string body = fmt::format("library {} of {}", i, id);
      server.put("/libs/" + lib_path(i), body);
      libs.push_back({{"name", fmt::format("org.test:lib{}:1.0", i)},
                      {"downloads",
                       {{"artifact",
                         {{"path", lib_path(i)},
                          {"url", server.url("/libs/" + lib_path(i))},
                          {"sha1", crypto::sha1_hex(body)},
                          {"size", body.size()}}}}}});
    }
    nlohmann::json objects = nlohmann::json::object();
    for (int i = 0; i < assets; ++i) {
      // The first two hex digits name the folder, the full hash the object inside it.
      std::string h = asset_hash(i);
      server.put("/assets/" + h.substr(0, 2) + "/" + h, asset_body(i));
      objects[fmt::format("minecraft/sounds/s{}.ogg", i)] = {{"hash", h}, {"size", asset_body(i).size()}};
    }
    nlohmann::json meta = {
        {"id", id},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"downloads",
         {{"client",
           {{"url", server.url("/files/" + id + "/client.jar")},
            {"sha1", crypto::sha1_hex(client_body)},
            {"size", client_body.size()}}}}},
        {"libraries", libs},
        {"assetIndex",
         {{"id", "idx-" + id},
          {"url", server.url("/meta/idx/" + id + ".json")},
          {"sha1", ""},
          {"size", 1},
          {"totalSize", 2}}},
        {"type", "release"},
    };
    // Stored before `adjust` runs, so that a callback can change the index entries as well as the
    // version file. The index is published after it, so its SHA-1 matches the changed entries, and
    // the version file last, because it carries that SHA-1.
    index_objects[id] = objects;
    adjust(meta);
    publish_index(id, meta);
    server.put("/meta/v/" + id + ".json", meta.dump());
    return meta;
  }
  nlohmann::json publish_version(const std::string& id, int libraries, int assets) {
    return publish_version(id, libraries, assets, [](nlohmann::json&) {});
  }

  // Serves the asset index of `id` with its objects and sets its SHA-1 in `meta`.
  void publish_index(const std::string& id, nlohmann::json& meta) {
    // Dumped once, so the hashed text and the served text are the same bytes.
    std::string body = nlohmann::json{{"objects", index_objects[id]}}.dump();
    meta["assetIndex"]["sha1"] = crypto::sha1_hex(body);
    server.put("/meta/idx/" + id + ".json", body);
  }

  // Asset entries by version id, kept after publishing; publish_version replaces those of its id.
  std::map<std::string, nlohmann::json> index_objects;
};

}  // namespace morva::test
