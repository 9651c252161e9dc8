/*
 * Brings an instance's mods folder up to a fixed bundle by downloading the mods it lacks. The
 * folder is listed once, each bundle row is matched against the lower-cased names, and rows
 * without a match go through catalogue query, file choice and checked download one after another.
 * Each row ends in one of the result's four lists, so a failure with one mod does not stop the
 * rest.
 */
#include "tuning/lag_fix.hpp"

#include <fmt/format.h>

#include "mods/file_ops.hpp"
#include "mods/mods.hpp"
#include "tuning/fps_boost.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

namespace {

constexpr std::string_view kVanillaText = "Vanilla-Instance: keine Mod-Installation möglich";

std::string api_base(const net::Endpoints& e) {
  std::string base = e.modrinth_api;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, since an empty match is found at every position and
  // the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string catalogue_name(Loader loader) {
  switch (loader) {
    case Loader::Fabric:
      return "fabric";
    case Loader::Forge:
      return "forge";
    case Loader::Quilt:
      return "quilt";
    case Loader::NeoForge:
      return "neoforge";
    case Loader::Vanilla:
      break;
  }
  return "vanilla";
}

// The returned pointer refers into `object` and is valid only as long as that lives. Null covers a
// non-object, an absent key and a value that is not text alike.
const nlohmann::json* text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

nlohmann::ordered_json to_json(const LagFixResult& r) {
  nlohmann::ordered_json j;
  j["installed"] = r.installed;
  j["already_present"] = r.already_present;
  j["skipped"] = r.skipped;
  j["errors"] = r.errors;
  return j;
}

const std::vector<LagFixMod>& lag_fix_bundle() {
  // Patterns must be lower case because they are compared with lower-cased names. They can differ
  // from the slug: "vmp-fabric" is recognised by a name that starts with "vmp".
  static const std::vector<LagFixMod> rows = {
      {"moreculling", {"moreculling"}},
      {"noisium", {"noisium"}},
      {"ebe", {"ebe", "enhancedblockentities"}},
      {"dimension-leak-fix", {"dimension-leak-fix", "dimensionleakfix"}},
      {"vmp-fabric", {"vmp"}},
      {"debugify", {"debugify"}},
      {"sodium-shadowy-path-blocks", {"sodium-shadowy"}},
      {"yacl", {"yacl", "yet_another_config"}},
      {"cloth-config", {"cloth-config"}},
  };
  return rows;
}

std::string lag_fix_query_url(const net::Endpoints& endpoints, std::string_view slug, std::string_view game_version,
                              std::string_view loader) {
  // The brackets and quotes of the one-element JSON lists are already encoded in the format
  // string, and only the inserted values pass through the encoder. Version 1.21.4 therefore
  // arrives as ["1.21.4"] once decoded.
  return fmt::format("{}/v2/project/{}/version?game_versions=%5B%22{}%22%5D&loaders=%5B%22{}%22%5D",
                     api_base(endpoints), net::url_encode(slug), net::url_encode(game_version),
                     net::url_encode(loader));
}

LagFixModOutcome install_lag_fix_mod(const net::HttpClient& client, const net::Endpoints& endpoints,
                                     const std::filesystem::path& mods, std::string_view slug,
                                     std::string_view game_version, std::string_view loader) {
  using Outcome = LagFixModOutcome;
  auto failure = [](std::string text) -> Outcome { return std::unexpected(std::move(text)); };

  auto resp = client.get(lag_fix_query_url(endpoints, slug, game_version, loader));
  if (!resp) return failure(resp.error().detail());
  if (resp->status < 200 || resp->status > 299) return failure("modrinth http " + net::status_line(resp->status));
  nlohmann::json versions;
  try {
    versions = nlohmann::json::parse(resp->body);
  } catch (const nlohmann::json::exception& e) {
    return failure(fmt::format("error decoding response body: {}", e.what()));
  }
  if (!versions.is_array())
    return failure(
        fmt::format("error decoding response body: invalid type: {}, expected a sequence", sjson::describe(versions)));
  // An empty list is a valid answer, not a failure: the value without a file name makes the caller
  // report the mod as skipped rather than as an error.
  if (versions.empty()) return Outcome{std::nullopt};

  // Points into `versions`, which must outlive its use. Only the first version is considered; its
  // first file flagged primary wins, otherwise its first file. With files A and B and only B
  // flagged, B is taken; with neither flagged, A.
  const nlohmann::json* chosen = nullptr;
  if (versions[0].is_object()) {
    auto files = versions[0].find("files");
    if (files != versions[0].end() && files->is_array() && !files->empty()) {
      for (const auto& f : *files) {
        if (f.is_object() && f.contains("primary") && f["primary"].is_boolean() && f["primary"].get<bool>()) {
          chosen = &f;
          break;
        }
      }
      if (!chosen) chosen = &(*files)[0];
    }
  }
  if (!chosen) return Outcome{std::nullopt};

  const auto* url = text_member(*chosen, "url");
  const auto* raw_name = text_member(*chosen, "filename");
  if (!url || !raw_name) return failure("modrinth response missing url/filename");
  // Decoding comes before the name check so that the check sees the exact name that will be
  // written: "yacl-3.6%2B1.21.jar" becomes "yacl-3.6+1.21.jar".
  std::string filename = replace_all(raw_name->get<std::string>(), "%2B", "+");
  if (auto ok = mods::safe_name(filename); !ok) return failure(ok.error().message());
  const std::string address = url->get<std::string>();
  if (!is_web_address(address)) return failure(fmt::format("unsupported address (only http and https): {}", address));

  std::optional<std::string> sha1;
  // The const lookup below needs an existing key, hence the test first. `chosen` is known to be an
  // object here, because its url was found. Without a listed SHA-1 the digest stays empty and the
  // download goes ahead.
  if (chosen->contains("hashes")) {
    if (const auto* h = text_member((*chosen)["hashes"], "sha1")) sha1 = h->get<std::string>();
  }

  // Streamed to a temporary file, hashed on the way and renamed into place: never held in memory whole, never
  // a torn jar under the mod's name.
  mods::DownloadChecks checks{.sha1 = sha1, .status = [](long status) -> std::optional<LauncherError> {
                                if (status >= 200 && status <= 299) return std::nullopt;
                                return LauncherError::other("modrinth http " + net::status_line(status));
                              }};
  if (auto got = mods::download_checked(client, address, mods / filename, checks); !got) {
    // A mismatch is reported with the mod's file name; other failures pass on the download's own
    // detail text.
    if (got.error().kind() == ErrorKind::HashMismatch) return failure(LauncherError::hash_mismatch(filename).message());
    return failure(got.error().detail());
  }
  return Outcome{filename};
}

Result<LagFixResult> apply_lag_fix(const Paths& paths, const net::HttpClient& client, const net::Endpoints& endpoints,
                                   const Instance& instance) {
  if (auto ok = check_instance_id(instance.id); !ok) return fail(ok.error());
  const std::filesystem::path dir = mods::mods_dir(paths, instance.id);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));

  LagFixResult out;
  // Vanilla counts as a completed run with a single error entry, not as a failed call. The mods
  // folder has been created by then.
  if (instance.loader == Loader::Vanilla) {
    out.errors.emplace_back(kVanillaText);
    return out;
  }
  const std::string loader = catalogue_name(instance.loader);

  // A snapshot from before the first download, so files written by this run do not count as
  // present for later rows. Extensions are not looked at: "ebe-1.0.jar.disabled" also marks its
  // mod present. Names that are not valid UTF-8 are left out.
  std::vector<std::string> names;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return fail(LauncherError::io(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (unicode::is_valid_utf8(name)) names.push_back(unicode::to_lower(name));
  }
  // A failed increment turns the iterator into the end iterator, so the loop can stop without
  // reaching its inner test. Checking again here keeps a partial listing from passing as complete,
  // which would download mods that are already there.
  if (ec) return fail(LauncherError::io(ec));

  for (const auto& row : lag_fix_bundle()) {
    bool present = false;
    for (const auto& name : names)
      for (auto pattern : row.patterns)
        if (name.starts_with(pattern)) present = true;
    if (present) {
      out.already_present.emplace_back(row.slug);
      continue;
    }
    auto r = install_lag_fix_mod(client, endpoints, dir, row.slug, instance.version_id, loader);
    // The order of the tests matters: `*r` may be read only once `r` is known to hold a value, and
    // `**r` only once that value holds a file name.
    if (!r)
      out.errors.push_back(fmt::format("{}: {}", row.slug, r.error()));
    else if (!*r)
      out.skipped.push_back(fmt::format("{}: keine 1.21.x-{}-version verfügbar", row.slug, loader));
    else
      out.installed.push_back(**r);
  }
  return out;
}

}  // namespace morva::tuning
