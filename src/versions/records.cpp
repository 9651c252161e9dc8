/*
 * Reads version files and asset indexes into typed records. parse_document parses the text into
 * positioned nodes and hands the root to a reader, which calls the readers of nested records, so
 * VersionMeta is filled from the inside out. Each of these readers pairs a field table with a
 * callback that stores a field by its index in the table. Asset objects are the exception: the
 * index keeps them as plain JSON values, and asset_object_from_value converts them one at a time
 * when they are needed.
 */
#include "versions/records.hpp"

#include <fmt/format.h>

#include "util/json_positioned.hpp"
#include "util/json_strict.hpp"

namespace morva::versions {

using sjson::assign;
using sjson::FieldSpec;
using sjson::PNode;
using sjson::Presence;
using sjson::ReadResult;

namespace {

// Short names for the field tables below. Req makes a missing key an error. Opt goes with members
// that can be empty, so that absence stays visible, as for Library::rules. Def goes with plain
// members, which keep their initial value.
constexpr auto Req = Presence::Required;
constexpr auto Opt = Presence::Optional;
constexpr auto Def = Presence::Defaulted;

ReadResult<Arguments> read_arguments(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"game", Def}, {"jvm", Def}};
  Arguments a;
  auto r = sjson::read_record(v, "struct Arguments", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    // Both lists go through the generic value reader, so no record shape is imposed on their
    // elements here.
    return assign(i == 0 ? a.game : a.jvm, sjson::read_value_list(f));
  });
  if (!r) return std::unexpected(r.error());
  return a;
}

ReadResult<Download> read_download(const PNode& v) {
  // The callback gets a field's position in this table. A field added or moved here needs the same
  // change in the switch, whose default branch stands for the last entry, "size" at index 2.
  static constexpr FieldSpec fields[] = {{"url", Req}, {"sha1", Req}, {"size", Req}};
  Download d;
  auto r = sjson::read_record(v, "struct Download", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    switch (i) {
      case 0:
        return assign(d.url, sjson::read_string(f));
      case 1:
        return assign(d.sha1, sjson::read_string(f));
      default:
        return assign(d.size, sjson::read_u64(f));
    }
  });
  if (!r) return std::unexpected(r.error());
  return d;
}

ReadResult<Downloads> read_downloads(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"client", Req}};
  Downloads d;
  // The table has a single field, so the index carries no information and is left unnamed.
  auto r = sjson::read_record(v, "struct Downloads", fields, [&](std::size_t, const PNode& f) -> ReadResult<void> {
    return assign(d.client, read_download(f));
  });
  if (!r) return std::unexpected(r.error());
  return d;
}

ReadResult<Artifact> read_artifact(const PNode& v) {
  // Unlike a Download, an Artifact also has a path. It is stored as given; install_libraries
  // checks it before using it as a place on disk.
  static constexpr FieldSpec fields[] = {{"path", Req}, {"url", Req}, {"sha1", Req}, {"size", Req}};
  Artifact a;
  auto r = sjson::read_record(v, "struct Artifact", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    switch (i) {
      case 0:
        return assign(a.path, sjson::read_string(f));
      case 1:
        return assign(a.url, sjson::read_string(f));
      case 2:
        return assign(a.sha1, sjson::read_string(f));
      default:
        return assign(a.size, sjson::read_u64(f));
    }
  });
  if (!r) return std::unexpected(r.error());
  return a;
}

ReadResult<LibraryDownloads> read_library_downloads(const PNode& v) {
  // Either key may be absent. A library without an artifact is still valid: install_libraries
  // makes no job for it and classpath_entries leaves it out.
  static constexpr FieldSpec fields[] = {{"artifact", Opt}, {"classifiers", Opt}};
  LibraryDownloads d;
  auto r =
      sjson::read_record(v, "struct LibraryDownloads", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
        if (i == 0) return assign(d.artifact, read_artifact(f));
        return assign(d.classifiers, sjson::read_map(f));
      });
  if (!r) return std::unexpected(r.error());
  return d;
}

ReadResult<RuleOs> read_rule_os(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"name", Opt}, {"arch", Opt}, {"version", Opt}};
  RuleOs os;
  auto r = sjson::read_record(v, "struct RuleOs", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    // The three members share one type, so the conditional yields a reference to the chosen member
    // and a single assign serves them all; index 2 falls through to version.
    auto& slot = i == 0 ? os.name : i == 1 ? os.arch : os.version;
    return assign(slot, sjson::read_string(f));
  });
  if (!r) return std::unexpected(r.error());
  return os;
}

ReadResult<Rule> read_rule(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"action", Req}, {"os", Opt}};
  Rule rule;
  auto r = sjson::read_record(v, "struct Rule", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    // The action is kept as free text, so an unknown word does not fail the parse. library_allowed
    // compares it with "allow", and any other word refuses.
    if (i == 0) return assign(rule.action, sjson::read_string(f));
    return assign(rule.os, read_rule_os(f));
  });
  if (!r) return std::unexpected(r.error());
  return rule;
}

ReadResult<Library> read_library(const PNode& v) {
  // Optional rules keep an absent list apart from an empty one, and library_allowed depends on
  // that: without the key the library is allowed, with an empty list it is refused.
  static constexpr FieldSpec fields[] = {{"name", Req}, {"downloads", Opt}, {"rules", Opt}, {"natives", Opt}};
  Library lib;
  auto r = sjson::read_record(v, "struct Library", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    switch (i) {
      case 0:
        return assign(lib.name, sjson::read_string(f));
      case 1:
        return assign(lib.downloads, read_library_downloads(f));
      case 2:
        return assign(lib.rules, sjson::read_list<Rule>(f, read_rule));
      default:
        return assign(lib.natives, sjson::read_map(f));
    }
  });
  if (!r) return std::unexpected(r.error());
  return lib;
}

ReadResult<AssetIndexRef> read_asset_index_ref(const PNode& v) {
  // All five fields are required. The id is not checked at this point; install_assets tests it
  // before building a file name from it.
  static constexpr FieldSpec fields[] = {{"id", Req}, {"url", Req}, {"sha1", Req}, {"size", Req}, {"totalSize", Req}};
  AssetIndexRef a;
  auto r =
      sjson::read_record(v, "struct AssetIndexRef", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
        switch (i) {
          case 0:
            return assign(a.id, sjson::read_string(f));
          case 1:
            return assign(a.url, sjson::read_string(f));
          case 2:
            return assign(a.sha1, sjson::read_string(f));
          case 3:
            return assign(a.size, sjson::read_u64(f));
          default:
            return assign(a.total_size, sjson::read_u64(f));
        }
      });
  if (!r) return std::unexpected(r.error());
  return a;
}

ReadResult<JavaVersionRef> read_java_version(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"component", Req}, {"majorVersion", Req}};
  JavaVersionRef j;
  auto r =
      sjson::read_record(v, "struct JavaVersionRef", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
        if (i == 0) return assign(j.component, sjson::read_string(f));
        return assign(j.major_version, sjson::read_u32(f));
      });
  if (!r) return std::unexpected(r.error());
  return j;
}

ReadResult<VersionMeta> read_version_meta(const PNode& v) {
  // Indexes run on across the rows: "arguments" is 3, "libraries" 5, "assetIndex" 6 and "type" 9.
  // Both "minecraftArguments" and "arguments" are optional and nothing here ties them together, so
  // code that uses them must cope with either one, both or neither.
  static constexpr FieldSpec fields[] = {{"id", Req},         {"mainClass", Req}, {"minecraftArguments", Opt},
                                         {"arguments", Opt},  {"downloads", Req}, {"libraries", Req},
                                         {"assetIndex", Req}, {"assets", Opt},    {"javaVersion", Opt},
                                         {"type", Req}};
  VersionMeta m;
  auto r = sjson::read_record(v, "struct VersionMeta", fields, [&](std::size_t i, const PNode& f) -> ReadResult<void> {
    switch (i) {
      case 0:
        return assign(m.id, sjson::read_string(f));
      case 1:
        return assign(m.main_class, sjson::read_string(f));
      case 2:
        return assign(m.minecraft_arguments, sjson::read_string(f));
      case 3:
        return assign(m.arguments, read_arguments(f));
      case 4:
        return assign(m.downloads, read_downloads(f));
      case 5:
        return assign(m.libraries, sjson::read_list<Library>(f, read_library));
      case 6:
        return assign(m.asset_index, read_asset_index_ref(f));
      case 7:
        return assign(m.assets, sjson::read_string(f));
      case 8:
        return assign(m.java_version, read_java_version(f));
      default:
        // Kept as a string rather than a VersionType, so a type name the manifest reader would
        // refuse does not fail here.
        return assign(m.type, sjson::read_string(f));
    }
  });
  if (!r) return std::unexpected(r.error());
  return m;
}

ReadResult<AssetIndex> read_asset_index(const PNode& v) {
  static constexpr FieldSpec fields[] = {{"objects", Req}};
  AssetIndex a;
  auto r = sjson::read_record(v, "struct AssetIndex", fields, [&](std::size_t, const PNode& f) -> ReadResult<void> {
    // The values are not examined as asset objects yet, so an index with one malformed object
    // still parses; the error appears when install_assets reaches that object.
    return assign(a.objects, sjson::read_map(f));
  });
  if (!r) return std::unexpected(r.error());
  return a;
}

// T appears only in the return type and must be named by the caller, while the reader's type is
// deduced. Syntax errors and record errors both become Json errors with a position in the text.
template <class T, class F>
Result<T> parse_document(std::string_view text, F read) {
  auto doc = sjson::parse_positioned(text);
  if (!doc) return fail(LauncherError::json(sjson::with_position(text, doc.error())));
  auto rec = read(*doc);
  if (!rec) return fail(LauncherError::json(sjson::with_position(text, rec.error())));
  return std::move(*rec);
}

}  // namespace

Result<VersionMeta> parse_version_meta(std::string_view text) {
  return parse_document<VersionMeta>(text, read_version_meta);
}

Result<AssetIndex> parse_asset_index(std::string_view text) {
  return parse_document<AssetIndex>(text, read_asset_index);
}

// Accepts two shapes: an object with "hash" and "size", or an array in that order, so ["ab12", 5]
// gives hash "ab12" and size 5. An array of one element fails with "invalid length 1" and one of
// three with "trailing characters". Whether the hash is made of hex digits is left to
// asset_object_download.
Result<AssetObject> asset_object_from_value(const nlohmann::json& value) {
  // A free value keeps no repeated keys and no positions: wrong values first (in key order), then missing keys.
  constexpr std::string_view record = "struct AssetObject";
  AssetObject o;
  if (value.is_array()) {
    if (value.size() < 2)
      return fail(
          LauncherError::json(fmt::format("invalid length {}, expected {} with 2 elements", value.size(), record)));
    if (value.size() > 2) return fail(LauncherError::json("trailing characters"));
    auto h = sjson::as_string(value[0]);
    if (!h) return fail(LauncherError::json(h.error()));
    auto s = sjson::as_u64(value[1]);
    if (!s) return fail(LauncherError::json(s.error()));
    return AssetObject{*h, *s};
  }
  if (!value.is_object())
    return fail(LauncherError::json(fmt::format("invalid type: {}, expected {}", sjson::describe(value), record)));
  // The flags record that a key was seen, since a size of 0 or an empty hash could not be told
  // from a missing one by value.
  bool has_hash = false, has_size = false;
  // nlohmann::json sorts its keys, so "hash" is judged before "size" whatever their order in the
  // text. Given only a "size" of the wrong type, the loop returns that error before the missing
  // hash is noticed. Other keys are ignored.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "hash") {
      auto h = sjson::as_string(*it);
      if (!h) return fail(LauncherError::json(h.error()));
      o.hash = *h;
      has_hash = true;
    } else if (it.key() == "size") {
      auto s = sjson::as_u64(*it);
      if (!s) return fail(LauncherError::json(s.error()));
      o.size = *s;
      has_size = true;
    }
  }
  // Reached only when the keys that were present had valid values; an empty object reports `hash`,
  // the first of the two checks.
  if (!has_hash) return fail(LauncherError::json("missing field `hash`"));
  if (!has_size) return fail(LauncherError::json("missing field `size`"));
  return o;
}

}  // namespace morva::versions
