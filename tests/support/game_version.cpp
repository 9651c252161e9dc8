#include "game_version.hpp"

#include "util/crypto.hpp"

namespace morva::test {

using nlohmann::json;

GameVersion game_version(const std::string& base, const GameVersionSpec& spec) {
  GameVersion out;
  std::string hash = crypto::sha1_hex(spec.object_body);
  std::string index = json{{"objects", {{spec.object_name, {{"hash", hash}, {"size", spec.object_body.size()}}}}}}.dump();
  out.files["/lib/" + spec.library_path] = spec.library_body;
  out.files["/client.jar"] = spec.client_body;
  out.files["/indexes/5.json"] = index;
  out.files["/assets/" + hash.substr(0, 2) + "/" + hash] = spec.object_body;
  out.version = {
      {"id", spec.id},
      {"mainClass", spec.main_class},
      {"arguments", {{"game", spec.game_args}}},
      {"downloads",
       {{"client",
         {{"url", base + "/client.jar"},
          {"sha1", crypto::sha1_hex(spec.client_body)},
          {"size", spec.client_body.size()}}}}},
      {"libraries",
       {{{"name", spec.library},
         {"downloads",
          {{"artifact",
            {{"path", spec.library_path},
             {"url", base + "/lib/" + spec.library_path},
             {"sha1", crypto::sha1_hex(spec.library_body)},
             {"size", spec.library_body.size()}}}}}}}},
      {"assetIndex",
       {{"id", "5"},
        {"sha1", crypto::sha1_hex(index)},
        {"size", index.size()},
        {"totalSize", spec.object_body.size()},
        {"url", base + "/indexes/5.json"}}},
      {"type", "release"}};
  if (spec.java_major) out.version["javaVersion"] = {{"component", "java-runtime-gamma"}, {"majorVersion", *spec.java_major}};
  std::string path = "/v/" + spec.id + ".json";
  out.files[path] = out.version.dump();
  out.manifest_entry = {{"id", spec.id}, {"type", "release"}, {"url", base + path}, {"sha1", "0"}};
  return out;
}

json version_manifest(const std::vector<json>& entries) {
  std::string latest = entries.empty() ? "" : entries.back()["id"].get<std::string>();
  return {{"latest", {{"release", latest}, {"snapshot", latest}}}, {"versions", entries}};
}

}  // namespace morva::test
