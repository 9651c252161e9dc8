/*
 * Installs Forge and NeoForge by carrying out the steps of their installer jar. install_forge and
 * install_neoforge return a stored profile or choose a version and describe the run;
 * install_via_installer then does the work. It obtains the jar, reads its two JSON documents,
 * places the libraries, resolves the data values, runs the client processors and stores the
 * profile. The order matters: processors are started from jars in the libraries folder and take
 * arguments from the data map. The work folder ties the steps together, holding the installer,
 * unpacked files, a copy of the game jar and the stored profile.
 */
#include "loader/modded.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "loader/quilt.hpp"
#include "net/download.hpp"
#include "util/crypto.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"
#include "util/process.hpp"
#include "util/unicode.hpp"
#include "util/zip.hpp"
#include "versions/install.hpp"

namespace morva::loader::modded {

using nlohmann::json;

namespace {

// Name and version are filled into JVM arguments by substitute_jvm_arg.
constexpr std::string_view kLauncherName = "MorvaLauncher";
constexpr std::string_view kLauncherVersion = "0.17.3";
// Used when version.json has no text member "mainClass".
constexpr std::string_view kDefaultMainClass = "net.minecraft.client.main.Main";
// The installer jar is read into memory whole to be checked before it is written: a cap of its own.
constexpr std::uint64_t kMaxInstaller = 128ull << 20;

// The member `key` of an object; none for a missing member or a value that is not an object.
const json* member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  // The pointer given back refers into `v`, so the document must outlive it.
  auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

// A missing member and one of another type both give null, so callers treat a wrongly typed value
// as absent.
const std::string* text_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// The text elements of a list member, in order.
std::vector<std::string> texts_of(const json* list) {
  // A null list is accepted, which lets callers pass the result of member() straight in.
  std::vector<std::string> out;
  if (!list || !list->is_array()) return out;
  for (const auto& e : *list)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// The pieces are owned strings because maven_coords_to_path edits them in place. Empty pieces are
// kept, so there is at least one piece.
std::vector<std::string> split_colons(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = text.find(':', start);
    parts.emplace_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return parts;
    start = colon + 1;
  }
}

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again and the loop ends. `from` must not be empty, since an empty text matches at every
// position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The size test keeps a single character from serving as both ends, and keeps the callers' `size()
// - 2` from wrapping around. "[]" does pass, with nothing inside.
bool wrapped(std::string_view s, char open, char close) {
  return s.size() > 1 && s.front() == open && s.back() == close;
}

// Links are followed, so a dangling link counts as absent, while a directory counts as present.
// The error_code form keeps a file system error from being thrown.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

void report(const ProgressFn& progress, const std::string& stage, std::uint64_t current, std::uint64_t total) {
  if (progress) progress(stage, current, total);
}

// `max_body` bounds the answer; the installer jar needs a larger bound than the small text
// answers, so it passes its own.
Result<std::string> fetch(const net::HttpClient& client, const std::string& url,
                          std::uint64_t max_body = net::kDefaultMaxAnswer) {
  auto resp = client.send(net::HttpRequest{.url = url, .max_body = max_body});
  if (!resp) return fail(resp.error());
  if (auto s = net::check_status(*resp); !s) return fail(s.error());
  return std::move(resp->body);
}

// The libraries-folder path of Maven coordinates, refused when it would leave that folder.
Result<fs::path> library_path(const Paths& paths, std::string_view coords, std::string_view what) {
  // Coordinates with fewer than three pieces come back unchanged as the path, so the check below
  // also covers text that is not in Maven form.
  std::string rel = maven_coords_to_path(coords);
  if (!fsx::is_safe_relative(rel))
    return fail(LauncherError::other(fmt::format("{} leaves the libraries folder: {}", what, coords)));
  return paths.libraries() / rel;
}

// The content of the regular, unencrypted entry `name`; none when the archive has no such entry.
Result<std::optional<std::string>> entry_content(const fs::path& archive, std::string_view name) {
  // The archive is opened anew and walked from its start on each call, so the cost grows with the
  // position of the entry.
  auto reader = zip::Reader::open_file(archive);
  if (!reader) return fail(reader.error());
  for (;;) {
    auto e = reader->next();
    if (!e) return fail(e.error());
    if (!*e) return std::optional<std::string>{};
    if ((*e)->name != name) continue;
    // The first entry with the name decides: if it is a folder or encrypted the answer is none,
    // and no later entry is looked at.
    if ((*e)->type != zip::EntryType::File || (*e)->encrypted) return std::optional<std::string>{};
    auto data = reader->read_all();
    if (!data) return fail(data.error());
    return std::optional<std::string>(std::move(*data));
  }
}

// Whole seconds are shortened: 90000 ms reads "90 s", 1500 ms stays "1500 ms".
std::string describe_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

}  // namespace

// Accepts two shapes: one with "downloads.artifact", which can carry its own path, full URL and
// SHA-1, and one with just a name and perhaps a repository base. An entry without a text name
// gives none. The path may come from the JSON as it is, so the caller has to check it.
std::optional<LibSpec> LibSpec::from_value(const json& v) {
  const std::string* name = text_member(v, "name");
  if (!name) return std::nullopt;
  LibSpec spec;
  spec.name = *name;
  const json* downloads = member(v, "downloads");
  const json* artifact = downloads ? member(*downloads, "artifact") : nullptr;
  if (artifact) {
    const std::string* path = text_member(*artifact, "path");
    spec.path = path ? *path : maven_coords_to_path(spec.name);
    // An empty URL is treated like a missing one: the library is listed but not downloaded.
    const std::string* url = text_member(*artifact, "url");
    if (url && !url->empty()) spec.url = *url;
    if (const std::string* sha1 = text_member(*artifact, "sha1")) spec.sha1 = *sha1;
  } else {
    spec.path = maven_coords_to_path(spec.name);
    // Here "url" is a repository base, not the file's address: base "repo/" with "a.b:c:1" gives
    // "repo/a/b/c/1/c-1.jar".
    if (const std::string* url = text_member(v, "url")) {
      std::string base = *url;
      while (!base.empty() && base.back() == '/') base.pop_back();
      spec.url = fmt::format("{}/{}", base, spec.path);
    }
  }
  return spec;
}

// One value that is not text fails the whole document, so no partial map is used.
std::expected<ForgePromotions, std::string> parse_forge_promotions(std::string_view body) {
  auto doc = sjson::parse(body);
  if (!doc) return std::unexpected(doc.error());
  sjson::Fields f(*doc, {"promos"}, 1, "struct ForgePromotions");
  const json* promos = f.value("promos");
  if (!f.ok()) return std::unexpected(*f.error());
  if (!promos->is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected a map", sjson::describe(*promos)));
  ForgePromotions out;
  for (const auto& [key, value] : promos->items()) {
    auto text = sjson::as_string(value);
    if (!text) return std::unexpected(text.error());
    out.promos.emplace(key, std::move(*text));
  }
  return out;
}

// The array order is kept because choose_neoforge_version searches from its end.
std::expected<NeoForgeVersions, std::string> parse_neoforge_versions(std::string_view body) {
  auto doc = sjson::parse(body);
  if (!doc) return std::unexpected(doc.error());
  sjson::Fields f(*doc, {"versions"}, 1, "struct NeoForgeVersions");
  const json* versions = f.value("versions");
  if (!f.ok()) return std::unexpected(*f.error());
  if (!versions->is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*versions)));
  NeoForgeVersions out;
  for (const auto& v : *versions) {
    auto text = sjson::as_string(v);
    if (!text) return std::unexpected(text.error());
    out.versions.push_back(std::move(*text));
  }
  return out;
}

// A recommended build wins over the latest one. The whole key must match, so "1.20" does not pick
// up "1.20.1-latest".
std::optional<std::string> choose_forge_build(const ForgePromotions& p, std::string_view mc_version) {
  for (const char* suffix : {"-recommended", "-latest"}) {
    auto it = p.promos.find(fmt::format("{}{}", mc_version, suffix));
    if (it != p.promos.end()) return it->second;
  }
  return std::nullopt;
}

// The leading "1." is dropped: "1.20.4" searches for versions beginning "20.4.". The closing dot
// keeps "20.40.1" from matching. The list is read from its end, so its last match wins.
std::optional<std::string> choose_neoforge_version(const NeoForgeVersions& v, std::string_view mc_version) {
  std::string_view prefix = mc_version.starts_with("1.") ? mc_version.substr(2) : mc_version;
  std::string p = fmt::format("{}.", prefix);
  for (auto it = v.versions.rbegin(); it != v.versions.rend(); ++it)
    if (it->starts_with(p) && it->find("beta") == std::string::npos) return *it;
  // Reached only when every match contains "beta"; the last of those is then taken.
  for (auto it = v.versions.rbegin(); it != v.versions.rend(); ++it)
    if (it->starts_with(p)) return *it;
  return std::nullopt;
}

// "a.b:c:1:x@zip" and "a.b:c:1:x:zip" both give "a/b/c/1/c-1-x.zip"; without an extension it is
// "jar". Fewer than three pieces are returned unchanged. The result is not checked against leaving
// a folder; that is left to the callers.
std::string maven_coords_to_path(std::string_view coords) {
  auto parts = split_colons(coords);
  if (parts.size() < 3) return std::string(coords);
  std::string ext = "jar";
  if (parts.size() <= 4) {
    // group:artifact:version[:classifier]@ext
    std::string& last = parts.back();
    std::size_t at = last.find('@');
    // An "@" with nothing after it stays part of the piece. With three pieces the extension is cut
    // from the version, with four from the classifier.
    if (at != std::string::npos && at + 1 < last.size()) {
      ext = last.substr(at + 1);
      last.resize(at);
    }
  } else {
    ext = parts[4];
  }
  std::string group = parts[0];
  for (char& c : group)
    if (c == '.') c = '/';
  std::string classifier = parts.size() >= 4 ? "-" + parts[3] : std::string{};
  return fmt::format("{}/{}/{}/{}-{}{}.{}", group, parts[1], parts[2], parts[1], parts[2], classifier, ext);
}

// An entry that entry_content reports as none is an error here, because the install cannot go on
// without it.
Result<json> read_zip_json(const fs::path& archive, std::string_view entry) {
  auto content = entry_content(archive, entry);
  if (!content) return fail(content.error());
  if (!*content) return fail(LauncherError::other(fmt::format("installer missing {}", entry)));
  auto doc = sjson::parse(**content);
  if (!doc) return fail(LauncherError::json(doc.error()));
  return std::move(*doc);
}

// Runs one processor as a Java process and waits for it. Its jar and class path must already be in
// the libraries folder, and `data` must be complete, since a key that is not found is passed on
// unresolved.
Result<void> run_processor(const fs::path& java, const Paths& paths, const json& processor, const DataMap& data,
                           std::chrono::milliseconds limit) {
  const std::string* jar_coords = text_member(processor, "jar");
  if (!jar_coords) return fail(LauncherError::other("processor missing jar"));
  auto jar = library_path(paths, *jar_coords, "processor jar");
  if (!jar) return fail(jar.error());
  // The processor's own jar comes first, so Java finds its classes before those of the other
  // entries.
  std::string classpath = jar->string();
  for (const auto& coords : texts_of(member(processor, "classpath"))) {
    auto entry = library_path(paths, coords, "processor class path entry");
    if (!entry) return fail(entry.error());
    classpath += ":" + entry->string();
  }

  {
    // Opened just to find out whether the jar can be read, so that a failure names the jar and the
    // system's reason.
    int fd = ::open(jar->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // Saved at once, because later calls may change errno.
      int err = errno;
      return fail(LauncherError::other(
          fmt::format("open processor jar {}: {}", jar->string(), LauncherError::io_errno(err).detail())));
    }
    ::close(fd);
  }
  auto manifest = entry_content(*jar, "META-INF/MANIFEST.MF");
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return fail(LauncherError::other("processor jar missing manifest"));
  if (!unicode::is_valid_utf8(**manifest)) return fail(LauncherError::io("stream did not contain valid UTF-8"));
  std::optional<std::string> main_class;
  std::string_view text = **manifest;
  // Takes the first "Main-Class:" line, with either line ending: "Main-Class: a.B\r" gives "a.B".
  // A last line without a newline is still examined before the loop ends.
  while (!main_class) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // 11 is the length of "Main-Class:".
    if (line.size() >= 11 && line.starts_with("Main-Class:")) main_class = unicode::trim(line.substr(11));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  if (!main_class) return fail(LauncherError::other("Main-Class not found in processor jar"));

  proc::SpawnOptions opts;
  opts.argv = {java.string(), "-cp", classpath, *main_class};
  const json* args = member(processor, "args");
  if (args && args->is_array()) {
    for (const auto& a : *args) {
      // Elements that are not text are left out and the others keep their order.
      if (!a.is_string()) continue;
      const std::string& arg = a.get_ref<const std::string&>();
      // The bracket forms apply to a whole argument only: "[a:b:1]" becomes a library path and
      // "{SIDE}" its data value, while "--side={SIDE}" is passed as written.
      if (wrapped(arg, '[', ']')) {
        auto path = library_path(paths, std::string_view(arg).substr(1, arg.size() - 2), "processor argument");
        if (!path) return fail(path.error());
        opts.argv.push_back(path->string());
      } else if (wrapped(arg, '{', '}')) {
        auto it = data.find(arg.substr(1, arg.size() - 2));
        // An unknown key keeps its braces.
        opts.argv.push_back(it != data.end() ? it->second : arg);
      } else {
        opts.argv.push_back(arg);
      }
    }
  }

  auto out = proc::run_capture(std::move(opts), limit);
  if (!out) return fail(LauncherError::other(fmt::format("processor exec: {}", out.error().detail())));
  // What the processor printed goes where the launcher's own output goes.
  std::fwrite(out->out.data(), 1, out->out.size(), stdout);
  // Both streams are passed on before the outcome is judged, so the messages of a failed or
  // timed-out processor are shown too.
  std::fwrite(out->err.data(), 1, out->err.size(), stderr);
  if (out->timed_out)
    return fail(LauncherError::other(
        fmt::format("processor {} failed: did not finish within {}", *main_class, describe_limit(limit))));
  // Only a normal exit with code 0 is a success. Otherwise the error shows "Some(1)" for exit code
  // 1 and "None" for an end without an exit code.
  if (out->status.exited && out->status.code == 0) return {};
  std::string code = out->status.exited ? fmt::format("Some({})", out->status.code) : "None";
  return fail(LauncherError::other(fmt::format("processor {} failed: {}", *main_class, code)));
}

// Builds the class path from `libs` in their order, then replaces the placeholders one kind at a
// time, wherever they stand in the argument. Placeholders not named here are left as they are.
std::string substitute_jvm_arg(std::string_view arg, const Paths& paths, std::string_view version_name,
                               const std::vector<LibSpec>& libs) {
  std::string classpath;
  for (const auto& lib : libs) {
    if (!classpath.empty()) classpath += ':';
    classpath += (paths.libraries() / lib.path).string();
  }
  std::string out(arg);
  out = replace_all(std::move(out), "${library_directory}", paths.libraries().string());
  out = replace_all(std::move(out), "${version_name}", version_name);
  out = replace_all(std::move(out), "${classpath_separator}", ":");
  out = replace_all(std::move(out), "${natives_directory}", paths.natives().string());
  out = replace_all(std::move(out), "${launcher_name}", kLauncherName);
  out = replace_all(std::move(out), "${launcher_version}", kLauncherVersion);
  // Done last, so library paths inserted here are not searched for the other placeholders.
  out = replace_all(std::move(out), "${classpath}", classpath);
  return out;
}

// Keeps the order of `libs` and any repeated library; each entry pairs the name reduced by
// maven_ga with the file's full path.
std::vector<std::pair<std::string, fs::path>> library_entries(const Paths& paths, const std::vector<LibSpec>& libs) {
  std::vector<std::pair<std::string, fs::path>> out;
  out.reserve(libs.size());
  for (const auto& lib : libs) out.emplace_back(versions::install::maven_ga(lib.name), paths.libraries() / lib.path);
  return out;
}

// Reads the same file that install_via_installer writes as its last step.
std::optional<LoaderProfile> load_cache(const fs::path& work) {
  return load_cached(work / std::string(kProfileFile), true);
}

// The form of the value decides: 'text' gives text without quotes, "/data/x.bin" a file unpacked
// from the installer, "[a:b:1]" a library path, and anything else is itself. An empty value stays
// empty.
Result<std::string> resolve_data_value(std::string_view value, const fs::path& work, const fs::path& installer,
                                       const Paths& paths) {
  if (value.empty()) return std::string{};
  if (wrapped(value, '\'', '\'')) return std::string(value.substr(1, value.size() - 2));
  if (value.front() == '/') {
    // Leading slashes are removed to get the entry name, and the remaining ones become "_" in the
    // file name: "/data/x.bin" is read from "data/x.bin" and written to "data_x.bin" in the work
    // folder.
    std::size_t first = value.find_first_not_of('/');
    std::string name(first == std::string_view::npos ? std::string_view{} : value.substr(first));
    std::string file_name = replace_all(name, "/", "_");
    // The file lands in the work folder: its name must be one plain component there.
    if (!fsx::is_plain_component(file_name))
      return fail(LauncherError::other(fmt::format("installer file {} has no usable name", name)));
    fs::path file = work / file_name;
    // A file unpacked by an earlier run is used again without opening the installer.
    if (present(file)) return file.string();
    auto content = entry_content(installer, name);
    if (!content) return fail(content.error());
    if (!*content) return fail(LauncherError::other(fmt::format("installer file {} missing", name)));
    if (auto w = fsx::write_atomic(file, **content); !w) return fail(w.error());
    return file.string();
  }
  if (wrapped(value, '[', ']')) {
    auto path = library_path(paths, value.substr(1, value.size() - 2), "data value");
    if (!path) return fail(path.error());
    return path->string();
  }
  return std::string(value);
}

// Copies the libraries that the installer brings along: "maven/a/b.jar" goes to "a/b.jar" below
// `libraries`. Entries outside "maven/" are passed over.
Result<void> extract_installer_payload(const fs::path& installer, const fs::path& libraries) {
  auto reader = zip::Reader::open_file(installer);
  if (!reader) return fail(reader.error());
  for (;;) {
    auto e = reader->next();
    if (!e) return fail(e.error());
    if (!*e) return {};
    const zip::Entry& entry = **e;
    if (entry.type != zip::EntryType::File || !entry.name.starts_with("maven/")) continue;
    // 6 is the length of "maven/".
    std::string_view rest = std::string_view(entry.name).substr(6);
    // Unsuitable names are skipped rather than failing the install.
    if (rest.empty() || rest.ends_with('/') || !fsx::is_safe_relative(rest)) continue;
    fs::path target = libraries / rest;
    if (auto r = paths::ensure_parent(target); !r) return fail(r.error());
    if (present(target)) continue;  // never overwritten
    auto data = reader->read_all();
    if (!data) return fail(data.error());
    if (auto w = fsx::write_atomic(target, *data); !w) return fail(w.error());
  }
}

// The first failing step ends the run with its error. Files already written stay, so a later run
// finds installer.jar and the unpacked files again, but the profile is stored only at the very
// end.
Result<LoaderProfile> install_via_installer(const net::HttpClient& client, const Paths& paths, const InstallerRun& run,
                                            const ProgressFn& progress) {
  {
    std::error_code ec;
    fs::create_directories(run.work, ec);
    if (ec) return fail(LauncherError::io(ec));
  }

  // The installer: reused when present; otherwise checked against the published SHA-1 before it is written,
  // and written whole or not at all.
  const fs::path installer = run.work / "installer.jar";
  if (!present(installer)) {
    report(progress, run.kind + "-installer", 0, 1);
    auto body = fetch(client, run.installer_url, kMaxInstaller);
    if (!body) return fail(body.error());
    auto published = fetch(client, run.installer_url + ".sha1");
    if (!published) return fail(published.error());
    std::string_view sum = *published;
    // Takes the first word of the answer, since a file name or newline may follow the digest:
    // "ab12  x.jar" gives "ab12". A blank answer gives an empty text, which matches no digest and
    // so fails below.
    std::size_t start = sum.find_first_not_of(" \t\r\n\f\v");
    sum = start == std::string_view::npos ? std::string_view{} : sum.substr(start);
    sum = sum.substr(0, sum.find_first_of(" \t\r\n\f\v"));
    // The published digest is put in lower case first, so its letter case does not matter.
    if (unicode::ascii_lower(sum) != crypto::sha1_hex(*body))
      return fail(LauncherError::hash_mismatch(installer.string()));
    if (auto w = fsx::write_atomic(installer, *body); !w) return fail(w.error());
    report(progress, run.kind + "-installer", 1, 1);
  }

  auto version = read_zip_json(installer, "version.json");
  if (!version) return fail(version.error());
  auto install_profile = read_zip_json(installer, "install_profile.json");
  if (!install_profile) return fail(install_profile.error());

  std::vector<LibSpec> libs;
  // Libraries of the install profile come before those of version.json. This order carries over to
  // the class path and the profile's library entries.
  for (const json* doc : {&*install_profile, &*version}) {
    const json* list = member(*doc, "libraries");
    if (!list || !list->is_array()) continue;
    for (const auto& e : *list) {
      auto spec = LibSpec::from_value(e);
      if (!spec) continue;
      // Checked for every library before the first download, because the path can come straight
      // from the JSON.
      if (!fsx::is_safe_relative(spec->path))
        return fail(LauncherError::other(
            fmt::format("library {} has a path outside the libraries folder: {}", spec->name, spec->path)));
      libs.push_back(std::move(*spec));
    }
  }

  // Libraries: one job each, all at once; a spec without a URL counts as finished at once.
  const std::uint64_t total = libs.size();
  std::uint64_t finished = 0;
  // Reports every fourth library and the last: ten libraries give 4, 8, 10.
  auto count = [&] {
    ++finished;
    if (finished % 4 == 0 || finished == total) report(progress, run.kind + "-libs", finished, total);
  };
  std::vector<net::DownloadJob> jobs;
  for (const auto& lib : libs) {
    // Nothing to fetch, but it is still counted, or the progress would not reach the total.
    if (!lib.url) {
      count();
      continue;
    }
    jobs.push_back(quilt::library_job(*lib.url, paths.libraries() / lib.path, lib.sha1));
  }
  if (!jobs.empty())
    if (auto r = net::run_stream(client, std::move(jobs), 0, [&](std::size_t) { count(); }); !r) return fail(r.error());

  // Runs after the downloads, so a downloaded library is kept over the installer's copy, and
  // before the processors, which may need these files.
  if (auto r = extract_installer_payload(installer, paths.libraries()); !r) return fail(r.error());

  const fs::path game_jar = paths.version_dir(run.mc_version) / (run.mc_version + ".jar");
  // A missing game jar is not an error at this point. An older copy is overwritten, so client.jar
  // follows the current game jar.
  if (present(game_jar)) {
    std::error_code ec;
    fs::copy_file(game_jar, run.work / "client.jar", fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(LauncherError::io(ec));
  }

  // Only the "client" text of each entry is used; without one the key gets an empty value.
  DataMap data;
  if (const json* entries = member(*install_profile, "data"); entries && entries->is_object()) {
    for (const auto& [key, value] : entries->items()) {
      const std::string* client_value = text_member(value, "client");
      auto resolved = resolve_data_value(client_value ? *client_value : std::string_view{}, run.work, installer, paths);
      if (!resolved) return fail(resolved.error());
      data[key] = std::move(*resolved);
    }
  }
  // Set after the loop, so these values replace entries of the same name. They are stored directly
  // because resolve_data_value would take a path beginning with "/" for an installer entry.
  data["MINECRAFT_JAR"] = game_jar.string();
  data["SIDE"] = "client";
  data["MINECRAFT_VERSION"] = run.mc_version;
  data["ROOT"] = paths.root.string();
  data["INSTALLER"] = installer.string();
  data["LIBRARY_DIR"] = paths.libraries().string();

  // Processors run one after another in list order, so a later one can use what an earlier one
  // wrote. The first failure ends the install.
  if (const json* processors = member(*install_profile, "processors"); processors && processors->is_array()) {
    const std::uint64_t count_all = processors->size();
    std::uint64_t position = 0;
    for (const auto& p : *processors) {
      // Skipped processors are counted too, so with four processors and the second for another
      // side the reports are 1, 3, 4.
      ++position;
      const json* sides = member(p, "sides");
      // A processor without sides, or with an empty list, runs as well.
      if (sides && sides->is_array() && !sides->empty()) {
        bool client_side = false;
        for (const auto& s : *sides) client_side = client_side || (s.is_string() && s.get<std::string>() == "client");
        if (!client_side) continue;
      }
      if (auto r = run_processor(run.java, paths, p, data); !r) return fail(r.error());
      report(progress, run.kind + "-processors", position, count_all);
    }
  }

  LoaderProfile profile;
  profile.loader_version = run.loader_version;
  const std::string* main_class = text_member(*version, "mainClass");
  profile.main_class = main_class ? *main_class : std::string(kDefaultMainClass);
  profile.library_entries = library_entries(paths, libs);
  // The "arguments" member takes precedence; the single "minecraftArguments" text is read only
  // when it is absent. Placeholders are replaced in the JVM arguments, while game arguments are
  // kept as written.
  if (const json* arguments = member(*version, "arguments")) {
    profile.extra_game_args = texts_of(member(*arguments, "game"));
    for (const auto& arg : texts_of(member(*arguments, "jvm")))
      profile.extra_jvm_args.push_back(substitute_jvm_arg(arg, paths, run.mc_version, libs));
  } else if (const std::string* words = text_member(*version, "minecraftArguments")) {
    std::string_view rest = *words;
    constexpr std::string_view kBlank = " \t\r\n\f\v";
    // Splits at runs of blanks without producing empty words: " --a  b " gives "--a" and "b".
    for (;;) {
      std::size_t start = rest.find_first_not_of(kBlank);
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      std::size_t end = rest.find_first_of(kBlank);
      profile.extra_game_args.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end);
    }
  }
  // The override is set only if the file is in the work folder by now, after the processors have
  // run.
  if (fs::path patched = run.work / "client-patched.jar"; present(patched)) profile.client_jar_override = patched;

  // Written last, so a run that failed earlier stores no profile for load_cache to find.
  store_cached(run.work / std::string(kProfileFile), profile);
  return profile;
}

// A usable stored profile is returned before any request is made. Otherwise the promotions give
// the build number alone.
Result<LoaderProfile> install_forge(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                    std::string_view mc_version, const fs::path& java,
                                    const ProgressFn& progress) {
  fs::path work = profile_dir(paths, mc_version, Loader::Forge);
  if (auto stored = load_cache(work)) {
    report(progress, "forge-ready", 1, 1);
    return std::move(*stored);
  }
  report(progress, "forge-meta", 0, 1);
  auto body = fetch(client, endpoints.forge_files + "/net/minecraftforge/forge/promotions_slim.json");
  if (!body) return fail(body.error());
  auto promotions = parse_forge_promotions(*body);
  if (!promotions)
    return fail(LauncherError::http(fmt::format("error decoding response body: {}", promotions.error())));
  auto build = choose_forge_build(*promotions, mc_version);
  if (!build) return fail(LauncherError::other(fmt::format("no Forge build for MC {}", mc_version)));
  // The version joins game and build, "1.20.1" and "47.2.0" giving "1.20.1-47.2.0", and appears
  // twice in the installer's URL.
  std::string loader_version = fmt::format("{}-{}", mc_version, *build);
  InstallerRun run{"forge",
                   std::string(mc_version),
                   loader_version,
                   fmt::format("{}/net/minecraftforge/forge/{}/forge-{}-installer.jar", endpoints.forge_maven,
                               loader_version, loader_version),
                   work,
                   java};
  return install_via_installer(client, paths, run, progress);
}

// Follows the same path as install_forge, but the chosen version is used in the URL as listed,
// without the game version in front.
Result<LoaderProfile> install_neoforge(const net::HttpClient& client, const net::Endpoints& endpoints,
                                       const Paths& paths, std::string_view mc_version, const fs::path& java,
                                       const ProgressFn& progress) {
  fs::path work = profile_dir(paths, mc_version, Loader::NeoForge);
  if (auto stored = load_cache(work)) {
    report(progress, "neoforge-ready", 1, 1);
    return std::move(*stored);
  }
  report(progress, "neoforge-meta", 0, 1);
  auto body = fetch(client, endpoints.neoforge_api + "/maven/versions/releases/net/neoforged/neoforge");
  if (!body) return fail(body.error());
  auto versions = parse_neoforge_versions(*body);
  if (!versions) return fail(LauncherError::http(fmt::format("error decoding response body: {}", versions.error())));
  auto version = choose_neoforge_version(*versions, mc_version);
  if (!version) return fail(LauncherError::other(fmt::format("no NeoForge build for MC {}", mc_version)));
  InstallerRun run{"neoforge",
                   std::string(mc_version),
                   *version,
                   fmt::format("{}/net/neoforged/neoforge/{}/neoforge-{}-installer.jar", endpoints.neoforge_maven,
                               *version, *version),
                   work,
                   java};
  return install_via_installer(client, paths, run, progress);
}

}  // namespace morva::loader::modded
