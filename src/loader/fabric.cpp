/*
 * Installs a loader that is described by a metadata service, with the Fabric settings supplied by
 * install_fabric. Control runs through install_from_meta: a usable stored profile ends the call
 * early, otherwise the loader list is fetched, a version chosen, its launch profile decoded, the
 * libraries downloaded and the result stored. The parse functions report plain decoder text, which
 * the install turns into launcher errors. MetaLoader carries everything that differs between
 * loaders, so the shared steps hold no loader-specific names.
 */
#include "loader/fabric.hpp"

#include <fmt/format.h>

#include "loader/quilt.hpp"
#include "net/download.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"
#include "versions/install.hpp"

namespace morva::loader::fabric {

using nlohmann::json;

namespace {

// Empty pieces are kept, so "a::b" gives "a", "" and "b", and an empty text gives one empty piece.
// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return parts;
    start = colon + 1;
  }
}

// Puts the key in front of a nested error, so a bad library entry reads "`libraries`: ..." and
// shows where decoding stopped.
std::string prefixed(std::string_view key, const std::string& error) { return fmt::format("`{}`: {}", key, error); }

// A list of any JSON values; `null` is not a list.
std::expected<std::vector<json>, std::string> any_list(const json& v, std::string_view key) {
  if (!v.is_array())
    return std::unexpected(prefixed(key, fmt::format("invalid type: {}, expected a sequence", sjson::describe(v))));
  // The elements are copied, so the list stays valid after the parsed document is gone.
  return std::vector<json>(v.begin(), v.end());
}

// The fields are read first and the outcome is checked once afterwards; `lib` is handed out only
// when every read succeeded. A missing "url" later selects the default repository.
std::expected<FabricLib, std::string> parse_lib(const json& v, std::string_view record) {
  sjson::Fields f(v, {"name", "url", "sha1"}, 1, fmt::format("struct {}Lib", record));
  FabricLib lib;
  lib.name = f.str("name");
  lib.url = f.opt_str("url");
  lib.sha1 = f.opt_str("sha1");
  if (!f.ok()) return std::unexpected(*f.error());
  return lib;
}

// Either list may be missing and then stays empty. A list that is present must be an array, or the
// whole record is refused.
std::expected<FabricArgs, std::string> parse_args(const json& v, std::string_view record) {
  sjson::Fields f(v, {"game", "jvm"}, 0, fmt::format("struct {}Args", record));
  const json* game = f.value("game", false);
  const json* jvm = f.value("jvm", false);
  if (!f.ok()) return std::unexpected(*f.error());
  FabricArgs args;
  if (game) {
    auto g = any_list(*game, "game");
    if (!g) return std::unexpected(g.error());
    args.game = std::move(*g);
  }
  if (jvm) {
    auto j = any_list(*jvm, "jvm");
    if (!j) return std::unexpected(j.error());
    args.jvm = std::move(*j);
  }
  return args;
}

// An empty callback is skipped, so callers need not test it themselves.
void report(const ProgressFn& progress, const std::string& stage, std::uint64_t current, std::uint64_t total) {
  if (progress) progress(stage, current, total);
}

// GET with the status checked; the body as text.
Result<std::string> fetch(const net::HttpClient& client, const std::string& url) {
  // There are two separate failures: the request itself, and an answer whose status is not
  // accepted.
  auto resp = client.get(url);
  if (!resp) return fail(resp.error());
  if (auto s = net::check_status(*resp); !s) return fail(s.error());
  return std::move(resp->body);
}

}  // namespace

// One malformed entry fails the whole list. The order of the array is kept because choose_loader
// depends on it.
std::expected<std::vector<FabricLoaderEntry>, std::string> parse_loader_list(std::string_view body) {
  auto doc = sjson::parse(body);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*doc)));
  std::vector<FabricLoaderEntry> out;
  for (const auto& e : *doc) {
    sjson::Fields f(e, {"version", "stable"}, 2, "struct FabricLoaderEntry");
    FabricLoaderEntry entry;
    entry.version = f.str("version");
    entry.stable = f.boolean("stable");
    if (!f.ok()) return std::unexpected(*f.error());
    out.push_back(std::move(entry));
  }
  return out;
}

// The list order decides, not a version comparison: 0.3 unstable, 0.2 stable, 0.1 stable gives
// 0.2.
Result<std::string> choose_loader(const std::vector<FabricLoaderEntry>& entries) {
  for (const auto& e : entries)
    if (e.stable) return e.version;
  return fail(LauncherError::other("no stable Fabric loader"));
}

// The pointers taken from `f` refer to `doc`, which ends with this function, so everything needed
// is copied into `p` before returning.
std::expected<FabricProfile, std::string> parse_launch_profile(std::string_view body, std::string_view record) {
  auto doc = sjson::parse(body);
  if (!doc) return std::unexpected(doc.error());
  sjson::Fields f(*doc, {"mainClass", "libraries", "arguments"}, 1, fmt::format("struct {}Profile", record));
  const json* main_class = f.value("mainClass");
  const json* libraries = f.value("libraries", false);
  const json* arguments = f.value("arguments", false);
  if (!f.ok()) return std::unexpected(*f.error());
  FabricProfile p;
  // Kept as raw JSON because both a string and an object are accepted; resolve_main_class decides
  // later.
  p.main_class = *main_class;
  if (libraries) {
    auto list = any_list(*libraries, "libraries");
    if (!list) return std::unexpected(list.error());
    for (const auto& e : *list) {
      auto lib = parse_lib(e, record);
      if (!lib) return std::unexpected(prefixed("libraries", lib.error()));
      p.libraries.push_back(std::move(*lib));
    }
  }
  // A null counts as missing here, whereas a null "libraries" is refused by any_list above.
  if (arguments && !arguments->is_null()) {
    auto args = parse_args(*arguments, record);
    if (!args) return std::unexpected(prefixed("arguments", args.error()));
    p.arguments = std::move(*args);
  }
  return p;
}

// An object without a usable "client" also falls through to the fallback: {"client": "a.B",
// "server": "c.D"} gives "a.B", {"server": "c.D"} gives `fallback`.
std::string resolve_main_class(const json& main_class, std::string_view fallback) {
  if (main_class.is_string()) return main_class.get<std::string>();
  if (main_class.is_object()) {
    auto it = main_class.find("client");
    if (it != main_class.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

// For example, "a.b:c:1.0:x" with base "repo//" gives the path "a/b/c/1.0/c-1.0-x.jar" and the URL
// "repo/a/b/c/1.0/c-1.0-x.jar". Only the dots of the group become slashes.
Result<std::pair<std::string, std::string>> maven_url_below(std::string_view coords,
                                                            const std::optional<std::string>& base,
                                                            std::string_view default_base) {
  auto bad = [&] { return fail(LauncherError::other(fmt::format("bad maven coords: {}", coords))); };
  auto parts = split_colons(coords);
  if (parts.size() < 3) return bad();
  std::string group(parts[0]);
  for (char& c : group)
    if (c == '.') c = '/';
  // Pieces after the fourth are ignored.
  std::string classifier = parts.size() >= 4 ? fmt::format("-{}", parts[3]) : std::string{};
  std::string file = fmt::format("{}-{}{}.jar", parts[1], parts[2], classifier);
  std::string rel = fmt::format("{}/{}/{}/{}", group, parts[1], parts[2], file);
  // The path is joined to the libraries folder: it must stay below it.
  if (!fsx::is_safe_relative(rel)) return bad();
  std::string trimmed(base ? std::string_view(*base) : default_base);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  return std::pair{rel, fmt::format("{}/{}", trimmed, rel)};
}

Result<std::pair<std::string, std::string>> maven_coords_to_url(std::string_view coords,
                                                                const std::optional<std::string>& base,
                                                                const net::Endpoints& endpoints) {
  return maven_url_below(coords, base, endpoints.fabric_maven);
}

std::vector<std::string> flatten_string_args(const std::vector<json>& values) {
  std::vector<std::string> out;
  for (const auto& v : values)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

Result<LoaderProfile> install_from_meta(const MetaLoader& kind, const net::HttpClient& client, const Paths& paths,
                                        std::string_view mc_version, const ProgressFn& progress) {
  // The file depends on both game version and loader, so installs for different pairs keep
  // separate profiles.
  const fs::path cache = profile_file(paths, mc_version, kind.loader);
  if (auto stored = load_cached(cache, false)) {
    report(progress, kind.stage + "-ready", 1, 1);
    return std::move(*stored);
  }

  report(progress, kind.stage + "-meta", 0, 1);
  auto list = fetch(client, fmt::format("{}{}/versions/loader", kind.meta_base, kind.api));
  if (!list) return fail(list.error());
  auto version = kind.choose(*list);
  if (!version) return fail(version.error());

  // Both versions are URL-encoded because each must stay a single path segment.
  auto body = fetch(client, fmt::format("{}{}/versions/loader/{}/{}/profile/json", kind.meta_base, kind.api,
                                        net::url_encode(mc_version), net::url_encode(*version)));
  if (!body) return fail(body.error());
  auto launch_profile = parse_launch_profile(*body, kind.record);
  if (!launch_profile)
    return fail(LauncherError::http(fmt::format("error decoding response body: {}", launch_profile.error())));
  report(progress, kind.stage + "-meta", 1, 1);

  LoaderProfile profile;
  profile.loader_version = *version;
  profile.main_class = resolve_main_class(launch_profile->main_class, kind.default_main_class);

  // Every coordinate is checked before the first download starts.
  std::vector<net::DownloadJob> jobs;
  for (const auto& lib : launch_profile->libraries) {
    auto where = maven_url_below(lib.name, lib.url, kind.maven_base);
    if (!where) return fail(where.error());
    fs::path target = paths.libraries() / where->first;
    // The entry takes a copy of `target`; this must come before the next line, which moves the
    // path into the job.
    profile.library_entries.emplace_back(versions::install::maven_ga(lib.name), target);
    jobs.push_back(quilt::library_job(std::move(where->second), std::move(target), lib.sha1));
  }
  // Taken before `jobs` is moved into the download run.
  const std::uint64_t total = jobs.size();
  std::uint64_t finished = 0;
  // Counts completions rather than using the job index, since downloads finish in any order. Every
  // second one and the last are reported: five jobs give 2, 4, 5.
  auto done = [&](std::size_t) {
    ++finished;
    if (finished % 2 == 0 || finished == total) report(progress, kind.stage + "-libs", finished, total);
  };
  if (!jobs.empty())
    if (auto r = net::run_stream(client, std::move(jobs), 0, done); !r) return fail(r.error());

  // Without arguments both extra lists stay empty.
  if (launch_profile->arguments) {
    profile.extra_game_args = flatten_string_args(launch_profile->arguments->game);
    profile.extra_jvm_args = flatten_string_args(launch_profile->arguments->jvm);
  }
  // Reached only when every download has succeeded, so a failed install stores no profile and the
  // next call starts over.
  store_cached(cache, profile);
  return profile;
}

Result<LoaderProfile> install_fabric(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                     std::string_view mc_version, const ProgressFn& progress) {
  MetaLoader kind{
      .loader = Loader::Fabric,
      .stage = "fabric",
      .record = "Fabric",
      .meta_base = endpoints.fabric_meta,
      .api = "/v2",
      .maven_base = endpoints.fabric_maven,
      .default_main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient",
      .choose = [](std::string_view body) -> Result<std::string> {
        // An undecodable list becomes an Http error, while a readable list without a stable entry
        // keeps the error of choose_loader.
        auto list = parse_loader_list(body);
        if (!list) return fail(LauncherError::http(fmt::format("error decoding response body: {}", list.error())));
        return choose_loader(*list);
      },
  };
  return install_from_meta(kind, client, paths, mc_version, progress);
}

}  // namespace morva::loader::fabric
