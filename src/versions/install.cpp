/*
 * Brings one version of the game onto disk and lists the jars needed to run it. install_version
 * drives the work: it finds the manifest entry, stores and parses the version file, then fetches
 * the client jar, the libraries and the assets as download jobs. It writes a marker file last, and
 * a later call that finds the marker and the version file works from disk alone. The library
 * download and the class path use the same rule check, so they agree on which libraries count. The
 * first failing step ends the run; nothing here removes what was already fetched, so a new run can
 * build on it.
 */
#include "versions/install.hpp"

#include <fmt/format.h>

#include <cctype>

#include "util/crypto.hpp"
#include "util/fs.hpp"

namespace morva::versions::install {

std::string sha1_hex(std::string_view bytes) { return crypto::sha1_hex(bytes); }

Result<void> download_with_sha1(const net::HttpClient& client, const std::string& url, const fs::path& path,
                                const std::string& sha1) {
  // With no size in the job, a present file is judged by its digest, so install_assets gets a
  // fresh index whenever the expected SHA-1 changes.
  return net::download(client, net::DownloadJob{url, path, sha1, std::nullopt});
}

Result<void> download_if_missing_or_bad_size(const net::HttpClient& client, const std::string& url,
                                             const fs::path& path, const std::string& sha1, std::uint64_t size) {
  return net::download(client, net::DownloadJob{url, path, sha1, size});
}

Result<VersionEntry> resolve_entry(const net::HttpClient& client, const net::Endpoints& endpoints,
                                   std::string_view id) {
  auto m = manifest::fetch_manifest(client, endpoints);
  if (!m) return fail(m.error());
  // Only the version list is needed from here on, so it is moved into find_entry instead of
  // copied.
  auto e = find_entry(std::move(m->versions), id);
  if (!e) return fail(LauncherError::version_not_found(std::string(id)));
  return std::move(*e);
}

// The last rule that applies decides. An allow rule without an os, followed by a disallow for
// "osx", gives true because the second rule does not apply here; were the second for "linux", the
// result would be false. A missing rule list allows the library, but a list in which no rule
// applies, such as an empty one, refuses it.
bool library_allowed(const Library& lib) {
  if (!lib.rules) return true;
  bool allowed = false;
  for (const auto& rule : *lib.rules) {
    // An absent os, name or arch matches everything, so a rule is passed over only when a value it
    // does give differs.
    bool applies =
        !rule.os || ((!rule.os->name || *rule.os->name == "linux") && (!rule.os->arch || *rule.os->arch == "x86_64"));
    if (applies) allowed = rule.action == "allow";
  }
  return allowed;
}

// The version, the third piece, is left out, so two versions of one library share a key:
// "a.b:c:1.0" and "a.b:c:2.0" both give "a.b:c". A classifier keeps jars apart: "a.b:c:1.0:x"
// gives "a.b:c:x". Pieces after the fourth are ignored, and text without a colon comes back
// unchanged.
std::string maven_ga(std::string_view coords) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = coords.find(':', start);
    // Empty pieces are kept, so "a::1" splits into "a", "" and "1" and later pieces hold their
    // positions.
    parts.push_back(coords.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() >= 4) return fmt::format("{}:{}:{}", parts[0], parts[1], parts[3]);
  if (parts.size() >= 2) return fmt::format("{}:{}", parts[0], parts[1]);
  return std::string(coords);
}

std::vector<std::pair<std::string, fs::path>> classpath_entries(const VersionMeta& meta, const Paths& paths,
                                                                std::string_view version_id) {
  std::vector<std::pair<std::string, fs::path>> out;
  for (const auto& lib : meta.libraries) {
    // The same conditions as in install_libraries, so each library jar listed here is one that
    // step downloads.
    if (!library_allowed(lib) || !lib.downloads || !lib.downloads->artifact) continue;
    out.emplace_back(maven_ga(lib.name), paths.libraries() / lib.downloads->artifact->path);
  }
  std::string id(version_id);
  // Must stay the same path that install_version downloads the client jar to.
  out.emplace_back(std::string{}, paths.version_dir(id) / (id + ".jar"));
  return out;
}

Result<net::DownloadJob> asset_object_download(AssetObject object, const fs::path& objects_dir,
                                               const net::Endpoints& endpoints) {
  // The hash becomes part of a URL and of a file path, so it is checked first: hex digits leave no
  // room for separators or dots, and two of them are needed for the folder prefix. A hash "ab12"
  // is fetched from "<assets>/ab/ab12" and stored as "ab/ab12" under objects_dir.
  const std::string& h = object.hash;
  bool hex = h.size() >= 2;
  // The unsigned char matters: std::isxdigit is undefined for negative values, which a plain char
  // can hold.
  for (unsigned char c : h) hex = hex && std::isxdigit(c);
  if (!hex) return fail(LauncherError::other(fmt::format("invalid asset object hash: {:?}", h)));
  std::string prefix = h.substr(0, 2);
  return net::DownloadJob{fmt::format("{}/{}/{}", endpoints.assets, prefix, h), objects_dir / prefix / h, h,
                          object.size};
}

namespace {

// The error_code overload does not throw for a failed lookup; such a path counts as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

Result<VersionMeta> read_version_file(const fs::path& file) {
  auto text = fsx::read_file(file);
  if (!text) return fail(text.error());
  return parse_version_meta(*text);
}

Result<void> install_libraries(const net::HttpClient& client, const Paths& paths, const VersionMeta& meta,
                               const ProgressFn& report) {
  std::uint64_t total = 0;
  std::vector<net::DownloadJob> jobs;
  for (const auto& lib : meta.libraries) {
    if (!library_allowed(lib)) continue;
    ++total;
    if (!lib.downloads || !lib.downloads->artifact) continue;
    const Artifact& a = *lib.downloads->artifact;
    // Checked before the path is joined to the libraries folder. Jobs start only after this loop,
    // so one bad path fails the step before any library is downloaded.
    if (!fsx::is_safe_relative(a.path))
      return fail(LauncherError::other(fmt::format("library {} has an unsafe path: {:?}", lib.name, a.path)));
    jobs.push_back(net::DownloadJob{a.url, paths.libraries() / a.path, a.sha1, a.size});
  }
  std::uint64_t done = 0;
  return net::run_stream(client, std::move(jobs), 0, [&](std::size_t) {
    ++done;
    if (done % 4 == 0 || done == total) report("libraries", done, total);
  });
}

Result<void> install_assets(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                            const VersionMeta& meta, const ProgressFn& report) {
  const AssetIndexRef& ref = meta.asset_index;
  // The id comes from the version file and is used as a file name, so it must not lead out of the
  // index folder.
  if (!fsx::is_plain_component(ref.id))
    return fail(LauncherError::other(fmt::format("asset index has an unsafe id: {:?}", ref.id)));
  fs::path index_path = paths.assets_indexes() / (ref.id + ".json");
  if (auto r = download_with_sha1(client, ref.url, index_path, ref.sha1); !r) return r;
  auto text = fsx::read_file(index_path);
  if (!text) return fail(text.error());
  auto index = parse_asset_index(*text);
  if (!index) return fail(index.error());

  const fs::path objects_dir = paths.assets_objects();
  const std::uint64_t total = index->objects.size();
  auto it = index->objects.begin();
  // Builds one job per call instead of a list for the whole index; an empty optional ends the
  // stream. A malformed object is therefore found only when its turn comes, when earlier ones may
  // already be on disk. The lambda borrows the index and the iterator, so it must not be used
  // after this function returns.
  net::JobSource next = [&]() -> Result<std::optional<net::DownloadJob>> {
    if (it == index->objects.end()) return std::optional<net::DownloadJob>{};
    auto object = asset_object_from_value(it->second);
    ++it;
    if (!object) return fail(object.error());
    auto job = asset_object_download(std::move(*object), objects_dir, endpoints);
    if (!job) return fail(job.error());
    return std::optional<net::DownloadJob>(std::move(*job));
  };
  std::uint64_t done = 0;
  return net::run_stream(client, next, kAssetsInFlight, [&](std::size_t) {
    ++done;
    if (done % 50 == 0 || done == total) report("assets", done, total);
  });
}

}  // namespace

Result<VersionMeta> install_version(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                    std::string_view version_id, const ProgressFn& progress) {
  // Calling an empty std::function throws, so this wrapper lets callers pass no progress handler
  // and spares the later steps the check.
  ProgressFn report = [&](std::string_view stage, std::uint64_t current, std::uint64_t total) {
    if (progress) progress(stage, current, total);
  };
  // The id names a folder and files: it must be one plain path component.
  if (!fsx::is_plain_component(version_id))
    return fail(LauncherError::other(fmt::format("invalid version id: {:?}", version_id)));
  const std::string id(version_id);
  if (auto r = paths.ensure_dirs(); !r) return fail(r.error());
  const fs::path dir = paths.version_dir(id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));
  const fs::path json_path = dir / (id + ".json");
  const fs::path marker = dir / ".installed-v1";

  // Both files are required: without the marker the last run may have stopped halfway, and without
  // the version file there is nothing to return. This path makes no request.
  if (present(marker) && present(json_path)) {
    auto meta = read_version_file(json_path);
    if (!meta) return meta;
    report("ready", 1, 1);
    return meta;
  }

  auto entry = resolve_entry(client, endpoints, id);
  if (!entry) return fail(entry.error());
  report("manifest", 1, 1);

  // A version file left by an unfinished run is used again. The status is checked before the write
  // so that the body of an error response is not stored as the version file.
  if (!present(json_path)) {
    auto resp = client.get(entry->url);
    if (!resp) return fail(resp.error());
    if (auto s = net::check_status(*resp); !s) return fail(s.error());
    if (auto w = fsx::write_atomic(json_path, resp->body); !w) return fail(w.error());
  }
  auto meta = read_version_file(json_path);
  if (!meta) return meta;

  const Download& client_jar = meta->downloads.client;
  if (auto r = download_if_missing_or_bad_size(client, client_jar.url, dir / (id + ".jar"), client_jar.sha1,
                                               client_jar.size);
      !r)
    return fail(r.error());
  report("client", 1, 1);

  if (auto r = install_libraries(client, paths, *meta, report); !r) return fail(r.error());
  if (auto r = install_assets(client, endpoints, paths, *meta, report); !r) return fail(r.error());

  // Must remain the last step: the marker vouches for all the files above, and written any earlier
  // it would make an interrupted install look complete.
  if (auto w = fsx::write_atomic(marker, "1"); !w) return fail(w.error());
  return meta;
}

}  // namespace morva::versions::install
