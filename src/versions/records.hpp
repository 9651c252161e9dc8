// The version file and asset index records, read strictly from the publisher's stored documents.
#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace morva::versions {

struct Arguments {
  std::vector<nlohmann::json> game;  // only its strings are used
  std::vector<nlohmann::json> jvm;
};

struct Download {
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
};

struct Downloads {
  Download client;
};

struct Artifact {
  std::string path;  // relative to <root>/libraries
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
};

struct LibraryDownloads {
  std::optional<Artifact> artifact;
  std::optional<std::map<std::string, nlohmann::json>> classifiers;
};

struct RuleOs {
  std::optional<std::string> name;
  std::optional<std::string> arch;
  std::optional<std::string> version;
};

struct Rule {
  std::string action;
  std::optional<RuleOs> os;
};

struct Library {
  std::string name;  // Maven coordinates
  std::optional<LibraryDownloads> downloads;
  std::optional<std::vector<Rule>> rules;  // absent and empty stay distinct
  std::optional<std::map<std::string, nlohmann::json>> natives;
};

struct AssetIndexRef {
  std::string id;
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  std::uint64_t total_size = 0;
};

struct JavaVersionRef {
  std::string component;
  std::uint32_t major_version = 0;
};

struct VersionMeta {
  std::string id;
  std::string main_class;
  std::optional<std::string> minecraft_arguments;
  std::optional<Arguments> arguments;
  Downloads downloads;
  std::vector<Library> libraries;
  AssetIndexRef asset_index;
  std::optional<std::string> assets;
  std::optional<JavaVersionRef> java_version;
  std::string type;
};

struct AssetIndex {
  std::map<std::string, nlohmann::json> objects;  // ascending by name; values read when reached
};

struct AssetObject {
  std::string hash;
  std::uint64_t size = 0;
};

// Reads a stored version file; failures are `Json` with the position ("missing field `id` at line 1 column 2").
Result<VersionMeta> parse_version_meta(std::string_view text);
// Reads a stored asset index.
Result<AssetIndex> parse_asset_index(std::string_view text);
// Reads one value of an asset index's `objects`; failures are `Json` without a position.
Result<AssetObject> asset_object_from_value(const nlohmann::json& value);

}  // namespace morva::versions
