/*
 * Turns a LoaderProfile into ordered JSON and back, and keeps it as a cache file on disk. Saving
 * runs to_json and then writes the file; loading reads the text, parses it strictly and then
 * checks that the paths it names still exist. The parsing functions report the reason for a
 * failure as text, while load_cached reduces every failure to an empty result and store_cached
 * gives up without a report.
 */
#include "loader/profile.hpp"

#include <fmt/format.h>

#include "core/store_file.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva::loader {

using OJson = nlohmann::ordered_json;
using nlohmann::json;

fs::path profile_dir(const Paths& paths, std::string_view mc_version, Loader loader) {
  return paths.root / "versions" / fmt::format("{}-{}", mc_version, to_string(loader));
}

// For game version 1.21.1, Quilt gives versions/1.21.1-quilt/loader-profile.json and Fabric gives
// versions/1.21.1-fabric/fabric-version.json.
fs::path profile_file(const Paths& paths, std::string_view mc_version, Loader loader) {
  return profile_dir(paths, mc_version, loader) /
         std::string(loader == Loader::Fabric ? kFabricProfileFile : kProfileFile);
}

namespace {

// A path may hold arbitrary bytes but JSON text must be UTF-8, so a bad path is refused here. The
// lossy form goes only into the message, since storing it would name a different file.
std::expected<std::string, std::string> path_text(const fs::path& p) {
  if (!unicode::is_valid_utf8(p.native()))
    return std::unexpected(fmt::format("path is not valid UTF-8: {}", unicode::lossy_utf8(p.native())));
  return p.native();
}

// The first element that is not text fails the whole list, so a caller never gets part of it. An
// empty array gives an empty list.
std::expected<std::vector<std::string>, std::string> string_list(const json& v, std::string_view key) {
  if (!v.is_array())
    return std::unexpected(
        fmt::format("`{}`: {}", key, "invalid type: " + sjson::describe(v) + ", expected a sequence"));
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto s = sjson::as_string(e);
    if (!s) return std::unexpected(fmt::format("`{}`: {}", key, s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace

std::expected<OJson, std::string> to_json(const LoaderProfile& p) {
  OJson j;
  j["loader_version"] = p.loader_version;
  j["main_class"] = p.main_class;
  OJson libs = OJson::array();
  // Stored as an array of pairs, not as an object, so that the order of the entries and any
  // repeated key survive a round trip.
  for (const auto& [key, path] : p.library_entries) {
    auto text = path_text(path);
    if (!text) return std::unexpected(text.error());
    libs.push_back(OJson::array({key, *text}));
  }
  j["library_entries"] = std::move(libs);
  j["extra_game_args"] = p.extra_game_args;
  j["extra_jvm_args"] = p.extra_jvm_args;
  if (p.client_jar_override) {
    auto text = path_text(*p.client_jar_override);
    if (!text) return std::unexpected(text.error());
    j["client_jar_override"] = *text;
  } else {
    j["client_jar_override"] = nullptr;
  }
  return j;
}

std::expected<LoaderProfile, std::string> loader_profile_from_json(const json& v) {
  if (!v.is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected struct LoaderProfile", sjson::describe(v)));
  // The 5 makes the first five names required, so their order matters: an optional key has to stay
  // behind them, as the override does.
  sjson::Fields f(
      v,
      {"loader_version", "main_class", "library_entries", "extra_game_args", "extra_jvm_args", "client_jar_override"},
      5, "struct LoaderProfile");
  LoaderProfile p;
  p.loader_version = f.str("loader_version");
  p.main_class = f.str("main_class");
  const json* libs = f.value("library_entries");
  const json* game = f.value("extra_game_args");
  const json* jvm = f.value("extra_jvm_args");
  auto override_text = f.opt_str("client_jar_override");
  // This check must come before the three pointers are dereferenced below, because a required key
  // may be missing.
  if (!f.ok()) return std::unexpected(*f.error());

  if (!libs->is_array())
    return std::unexpected(
        fmt::format("`library_entries`: invalid type: {}, expected a sequence", sjson::describe(*libs)));
  for (const auto& e : *libs) {
    // The size is tested before the indexing, which is undefined past the end of a const array,
    // and the types before get, which would throw. ["a:b", 3] and a lone ["a:b"] both fail here.
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string())
      return std::unexpected(
          fmt::format("`library_entries`: expected a pair of strings, found {}", sjson::describe(e)));
    p.library_entries.emplace_back(e[0].get<std::string>(), fs::path(e[1].get<std::string>()));
  }
  auto g = string_list(*game, "extra_game_args");
  if (!g) return std::unexpected(g.error());
  p.extra_game_args = std::move(*g);
  auto j = string_list(*jvm, "extra_jvm_args");
  if (!j) return std::unexpected(j.error());
  p.extra_jvm_args = std::move(*j);
  if (override_text) p.client_jar_override = fs::path(*override_text);
  return p;
}

std::expected<LoaderProfile, std::string> parse_loader_profile(std::string_view text) {
  auto doc = sjson::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return loader_profile_from_json(*doc);
}

namespace {
// The path's metadata can be read (links followed); a folder passes.
bool metadata_ok(const fs::path& p) {
  // The error_code overload keeps a permission or I/O error from throwing; it counts as missing,
  // as does a link whose target is gone.
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st);
}
}  // namespace

std::optional<LoaderProfile> load_cached(const fs::path& file, bool check_override) {
  if (!metadata_ok(file)) return std::nullopt;
  auto text = fsx::read_file(file);
  if (!text) return std::nullopt;
  auto profile = parse_loader_profile(*text);
  if (!profile) return std::nullopt;
  // One missing library discards the whole profile, since a partial class path would be of no use.
  for (const auto& entry : profile->library_entries)
    if (!metadata_ok(entry.second)) return std::nullopt;
  // With check_override false, a profile whose override file is gone is still returned, path
  // included.
  if (check_override && profile->client_jar_override && !metadata_ok(*profile->client_jar_override))
    return std::nullopt;
  return std::move(*profile);
}

void store_cached(const fs::path& file, const LoaderProfile& p) {
  auto doc = to_json(p);
  // The conversion comes before any write, so a failure here leaves an earlier cache file as it
  // was.
  if (!doc) return;
  // Written through store_file: the whole file or nothing, never a torn profile.
  (void)store_file::save(file, *doc);
}

}  // namespace morva::loader
