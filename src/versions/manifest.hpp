// The publisher's version manifest: records, fetching, entry lookup and the version filter.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::versions {

enum class VersionType { Release, Snapshot, OldBeta, OldAlpha };

std::string_view to_string(VersionType t);

struct LatestVersions {
  std::string release;
  std::string snapshot;
};

struct VersionEntry {
  std::string id;
  VersionType type = VersionType::Release;
  std::string url;
  std::string time;          // empty when absent
  std::string release_time;  // empty when absent
  std::string sha1;
};

struct VersionManifest {
  LatestVersions latest;
  std::vector<VersionEntry> versions;
};

// {"id", "type", "url", "time", "releaseTime", "sha1"} in this order.
nlohmann::ordered_json to_json(const VersionEntry& e);

// Reads a manifest body; the error text carries the position ("missing field `sha1` at line 1 column 80").
std::expected<VersionManifest, std::string> parse_manifest(std::string_view text);

// The first entry whose id equals `id` byte for byte.
std::optional<VersionEntry> find_entry(std::vector<VersionEntry> versions, std::string_view id);

// Releases, plus snapshots when asked, in manifest order.
std::vector<VersionEntry> filter_versions(std::vector<VersionEntry> versions, bool include_snapshots);

}  // namespace morva::versions

namespace morva::versions::manifest {

// GET <launcher_meta>/mc/game/version_manifest_v2.json, never cached. Every failure is `Http`.
Result<VersionManifest> fetch_manifest(const net::HttpClient& client, const net::Endpoints& endpoints);

}  // namespace morva::versions::manifest
