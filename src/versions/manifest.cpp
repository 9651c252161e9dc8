/*
 * Fetches the version manifest, turns its JSON into records and picks entries from it. Parsing has
 * two stages: the text becomes a tree of nodes that know their place in it, then one reader per
 * record fills a struct from its node. Reader errors carry a place as well, which parse_manifest
 * turns into the final message. The lookup functions take the list by value and move entries out
 * of it, so a caller that still needs its list must pass a copy.
 */
#include "versions/manifest.hpp"

#include <fmt/format.h>

#include "util/json_positioned.hpp"

namespace morva::versions {

using sjson::assign;
using sjson::FieldSpec;
using sjson::PNode;
using sjson::Presence;
using sjson::ReadResult;

namespace {

// The order must match the enumerators of VersionType: read_version_type casts an index into the
// enum and to_string indexes with the enum, so "old_beta" at 2 is OldBeta.
constexpr std::string_view kTypeNames[] = {"release", "snapshot", "old_beta", "old_alpha"};

// The comparison is exact, so "Release" is refused as an unknown variant. A new type needs changes
// in the enum, the name table and the list in this message.
ReadResult<VersionType> read_version_type(const PNode& v) {
  if (v.type != PNode::Type::String) return std::unexpected(sjson::invalid_type(v, "enum VersionType"));
  for (std::size_t i = 0; i < std::size(kTypeNames); ++i)
    if (v.text == kTypeNames[i]) return static_cast<VersionType>(i);
  return std::unexpected(sjson::ReadError{
      fmt::format("unknown variant `{}`, expected one of `release`, `snapshot`, `old_beta`, `old_alpha`", v.text),
      v.end});
}

ReadResult<LatestVersions> read_latest(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"release", Presence::Required}, {"snapshot", Presence::Required}};
  LatestVersions l;
  auto r =
      sjson::read_record(v, "struct LatestVersions", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
        // The index is the field's position in the table above, so the table and this choice must
        // change together.
        return assign(i == 0 ? l.release : l.snapshot, sjson::read_string(f));
      });
  if (!r) return std::unexpected(r.error());
  return l;
}

ReadResult<VersionEntry> read_entry(const PNode& v) {
  // The two times may be absent and then stay empty strings; the other four fields must be there.
  // The switch below follows this order, with sha1, at index 5, taken by the default branch.
  static constexpr FieldSpec fields[] = {{"id", Presence::Required},           {"type", Presence::Required},
                                         {"url", Presence::Required},          {"time", Presence::Defaulted},
                                         {"releaseTime", Presence::Defaulted}, {"sha1", Presence::Required}};
  VersionEntry e;
  auto r = sjson::read_record(v, "struct VersionEntry", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    switch (i) {
      case 0:
        return assign(e.id, sjson::read_string(f));
      case 1:
        return assign(e.type, read_version_type(f));
      case 2:
        return assign(e.url, sjson::read_string(f));
      case 3:
        return assign(e.time, sjson::read_string(f));
      case 4:
        return assign(e.release_time, sjson::read_string(f));
      default:
        return assign(e.sha1, sjson::read_string(f));
    }
  });
  if (!r) return std::unexpected(r.error());
  return e;
}

ReadResult<VersionManifest> read_manifest(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"latest", Presence::Required}, {"versions", Presence::Required}};
  VersionManifest m;
  auto r =
      sjson::read_record(v, "struct VersionManifest", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
        if (i == 0) return assign(m.latest, read_latest(f));
        return assign(m.versions, sjson::read_list<VersionEntry>(f, read_entry));
      });
  if (!r) return std::unexpected(r.error());
  return m;
}

}  // namespace

// Expects one of the four enumerators; any other value would index past the table.
std::string_view to_string(VersionType t) { return kTypeNames[static_cast<std::size_t>(t)]; }

nlohmann::ordered_json to_json(const VersionEntry& e) {
  // An ordered object keeps insertion order, so the order of these assignments is the order of the
  // output. The keys are those read_entry expects.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["type"] = to_string(e.type);
  j["url"] = e.url;
  j["time"] = e.time;
  j["releaseTime"] = e.release_time;
  j["sha1"] = e.sha1;
  return j;
}

// Malformed JSON fails in the first stage and a wrong or missing field in the second; both errors
// get their line and column from the same text.
std::expected<VersionManifest, std::string> parse_manifest(std::string_view text) {
  auto doc = sjson::parse_positioned(text);
  if (!doc) return std::unexpected(sjson::with_position(text, doc.error()));
  auto m = read_manifest(*doc);
  if (!m) return std::unexpected(sjson::with_position(text, m.error()));
  return std::move(*m);
}

// Entries before the match are left untouched, and with duplicate ids the first one wins.
std::optional<VersionEntry> find_entry(std::vector<VersionEntry> versions, std::string_view id) {
  for (auto& e : versions)
    if (e.id == id) return std::move(e);
  return std::nullopt;
}

// OldBeta and OldAlpha entries are dropped whatever the flag says.
std::vector<VersionEntry> filter_versions(std::vector<VersionEntry> versions, bool include_snapshots) {
  std::vector<VersionEntry> out;
  for (auto& e : versions)
    if (e.type == VersionType::Release || (include_snapshots && e.type == VersionType::Snapshot))
      out.push_back(std::move(e));
  return out;
}

}  // namespace morva::versions

namespace morva::versions::manifest {

Result<VersionManifest> fetch_manifest(const net::HttpClient& client, const net::Endpoints& endpoints) {
  auto resp = client.get(endpoints.launcher_meta + "/mc/game/version_manifest_v2.json");
  if (!resp) return fail(resp.error());
  if (auto s = net::check_status(*resp); !s) return fail(s.error());
  auto m = parse_manifest(resp->body);
  // A body that does not parse is reported as an HTTP error, so callers see one kind of failure
  // whether the request or the decoding went wrong.
  if (!m) return fail(LauncherError::http(fmt::format("error decoding response body: {}", m.error())));
  return std::move(*m);
}

}  // namespace morva::versions::manifest
