#include "modpack/modpack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "net/download.hpp"
#include "util/crypto.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"

namespace morva::modpack {

namespace {

using sjson::json;
constexpr std::string_view kIndexName = "modrinth.index.json";
constexpr std::string_view kOverrides = "overrides/";

std::expected<ModpackHashes, std::string> hashes_from_json(const json& v) {
  sjson::Fields f(v, {"sha1", "sha512"}, 2, "struct ModpackHashes");
  ModpackHashes h;
  h.sha1 = f.str("sha1");
  h.sha512 = f.opt_str("sha512");
  if (!f.ok()) return std::unexpected(*f.error());
  return h;
}

std::expected<ModpackEnv, std::string> env_from_json(const json& v) {
  sjson::Fields f(v, {"client", "server"}, 2, "struct ModpackEnv");
  ModpackEnv e;
  e.client = f.opt_str("client");
  e.server = f.opt_str("server");
  if (!f.ok()) return std::unexpected(*f.error());
  return e;
}

std::expected<ModpackFile, std::string> file_from_json(const json& v) {
  sjson::Fields f(v, {"path", "hashes", "downloads", "env"}, 4, "struct ModpackFile");
  ModpackFile out;
  out.path = f.str("path");
  if (const json* h = f.value("hashes")) {
    auto hashes = hashes_from_json(*h);
    if (!hashes)
      f.fail(hashes.error());
    else
      out.hashes = std::move(*hashes);
  }
  if (const json* d = f.value("downloads")) {
    if (!d->is_array()) {
      f.fail(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*d)));
    } else {
      for (const auto& item : *d) {
        auto s = sjson::as_string(item);
        if (!s) {
          f.fail(s.error());
          break;
        }
        out.downloads.push_back(std::move(*s));
      }
    }
  }
  if (const json* e = f.value("env", false); e && !e->is_null()) {
    auto env = env_from_json(*e);
    if (!env)
      f.fail(env.error());
    else
      out.env = std::move(*env);
  }
  if (!f.ok()) return std::unexpected(*f.error());
  return out;
}

std::expected<ModpackIndex, std::string> index_from_json(const json& v) {
  sjson::Fields f(v, {"formatVersion", "versionId", "name", "summary", "files", "dependencies"}, 6,
                  "struct ModpackIndex");
  ModpackIndex idx;
  idx.format_version = f.u32("formatVersion");
  idx.version_id = f.str("versionId");
  idx.name = f.str("name");
  idx.summary = f.opt_str("summary");
  if (const json* files = f.value("files")) {
    if (!files->is_array()) {
      f.fail(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*files)));
    } else {
      for (const auto& item : *files) {
        auto file = file_from_json(item);
        if (!file) {
          f.fail(file.error());
          break;
        }
        idx.files.push_back(std::move(*file));
      }
    }
  }
  if (const json* deps = f.value("dependencies")) {
    if (!deps->is_object()) {
      f.fail(fmt::format("invalid type: {}, expected a map", sjson::describe(*deps)));
    } else {
      for (const auto& [key, value] : deps->items()) {
        auto s = sjson::as_string(value);
        if (!s) {
          f.fail(s.error());
          break;
        }
        idx.dependencies.emplace(key, std::move(*s));
      }
    }
  }
  if (!f.ok()) return std::unexpected(*f.error());
  return idx;
}

Loader loader_of(const std::map<std::string, std::string>& deps) {
  if (deps.contains("fabric-loader")) return Loader::Fabric;
  if (deps.contains("quilt-loader")) return Loader::Quilt;
  if (deps.contains("forge")) return Loader::Forge;
  if (deps.contains("neoforge")) return Loader::NeoForge;
  return Loader::Vanilla;
}

Result<void> make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));
  return {};
}

// File entries in flight at once.
constexpr std::size_t kFilesInFlight = 16;

bool client_unsupported(const ModpackFile& f) { return f.env && f.env->client && *f.env->client == "unsupported"; }

// The checked download of one file entry below `dir`, after its folder is made.
Result<net::DownloadJob> file_job(const ModpackFile& f, const fs::path& dir) {
  if (f.downloads.empty()) return fail(LauncherError::other(fmt::format("mrpack: no downloads for {}", f.path)));
  auto rel = sanitize_relative_path(f.path);
  if (!rel) return fail(rel.error());
  fs::path dest = dir / *rel;
  if (auto r = make_dirs(dest.parent_path()); !r) return fail(r.error());
  return net::DownloadJob{.url = f.downloads.front(), .path = std::move(dest), .sha1 = f.hashes.sha1, .size = {}};
}

// Visits every entry of the archive: the index is read whole (up to kMaxIndexBytes, a later one replacing an
// earlier one) when `want_index`, each override is handed to `on_override` with its path below "overrides/".
using OnOverride = std::function<Result<void>(std::string, zip::Reader&)>;
Result<std::optional<std::string>> scan(zip::Reader& reader, bool want_index, const OnOverride& on_override) {
  std::optional<std::string> index_text;
  for (;;) {
    auto next = reader.next();
    if (!next) return fail(next.error());
    if (!*next) break;
    const zip::Entry& e = **next;
    if (e.encrypted) return fail(LauncherError::zip(fmt::format("entry {} is encrypted", e.name)));
    if (e.name == kIndexName) {
      if (!want_index) continue;
      auto text = reader.read_all(kMaxIndexBytes);
      if (!text) return fail(text.error());
      index_text = std::move(*text);
    } else if (e.name.size() > kOverrides.size() && e.name.starts_with(kOverrides) && !e.name.ends_with('/')) {
      if (e.type == zip::EntryType::Directory) continue;
      // Only plain files are written out; a link could point anywhere.
      if (e.type != zip::EntryType::File)
        return fail(LauncherError::zip(fmt::format("entry {} is not a regular file", e.name)));
      if (auto r = on_override(e.name.substr(kOverrides.size()), reader); !r) return fail(r.error());
    }
  }
  return index_text;
}

// Visits every override and reads the index, which must be there.
Result<ModpackIndex> scan_for_index(zip::Reader& reader, const OnOverride& on_override) {
  auto text = scan(reader, true, on_override);
  if (!text) return fail(text.error());
  if (!*text) return fail(LauncherError::other("mrpack: missing modrinth.index.json"));
  return parse_index(**text);
}

// An unnamed file in `dir` that disappears when closed.
struct AnonymousFile {
  int fd = -1;
  AnonymousFile() = default;
  AnonymousFile(AnonymousFile&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ~AnonymousFile() {
    if (fd >= 0) ::close(fd);
  }
};

Result<AnonymousFile> anonymous_file(const fs::path& dir) {
  if (auto r = make_dirs(dir); !r) return fail(r.error());
  AnonymousFile f;
  f.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (f.fd >= 0) return f;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(LauncherError::io_errno(errno));
  // File systems without O_TMPFILE: a random name, removed at once.
  std::string name = (dir / ".mrpack-XXXXXX").string();
  f.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (f.fd < 0) return fail(LauncherError::io_errno(errno));
  ::unlink(name.c_str());
  return f;
}

Result<void> write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(LauncherError::io_errno(errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<ModpackInstallRequest, std::string> install_request_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"mrpack_url", "project_id", "version_id", "version_number", "name", "icon_url", "sha1"}, 6,
                  "struct InstallModpackArgs");
  ModpackInstallRequest r;
  r.mrpack_url = f.str("mrpack_url");
  r.project_id = f.str("project_id");
  r.version_id = f.str("version_id");
  r.version_number = f.str("version_number");
  r.name = f.opt_str("name");
  r.icon_url = f.opt_str("icon_url");
  r.sha1 = f.opt_str("sha1");
  if (!f.ok()) return std::unexpected(*f.error());
  return r;
}

Result<ModpackIndex> parse_index(std::string_view text) {
  auto value = sjson::parse(text);
  if (!value) return fail(LauncherError::json(value.error()));
  auto idx = index_from_json(*value);
  if (!idx) return fail(LauncherError::json(idx.error()));
  return std::move(*idx);
}

Result<ModpackArchive> read_archive(std::string_view bytes, const zip::Limits& limits) {
  auto reader = zip::Reader::open_memory(bytes, limits);
  if (!reader) return fail(reader.error());
  ModpackArchive out;
  auto idx = scan_for_index(*reader, [&](std::string path, zip::Reader& r) -> Result<void> {
    auto content = r.read_all();
    if (!content) return fail(content.error());
    out.overrides.push_back({std::move(path), std::move(*content)});
    return {};
  });
  if (!idx) return fail(idx.error());
  out.index = std::move(*idx);
  return out;
}

Result<ArchiveListing> list_archive(int fd, const zip::Limits& limits) {
  auto reader = zip::Reader::open_fd(fd, limits);
  if (!reader) return fail(reader.error());
  ArchiveListing out;
  auto idx = scan_for_index(*reader, [&](std::string path, zip::Reader& r) -> Result<void> {
    if (auto read = r.read([](std::string_view) -> Result<void> { return {}; }); !read) return read;
    out.overrides.push_back(std::move(path));
    return {};
  });
  if (!idx) return fail(idx.error());
  out.index = std::move(*idx);
  return out;
}

Result<void> write_streamed(zip::Reader& reader, const fs::path& dest) {
  auto temp = fsx::create_temp_beside(dest);
  if (!temp) return fail(temp.error());
  auto written = [&]() -> Result<void> {
    if (auto r = reader.read([&](std::string_view chunk) { return write_fd(temp->fd.fd, chunk); }); !r) return r;
    if (::fsync(temp->fd.fd) != 0) return fail(LauncherError::io_errno(errno));
    if (auto c = temp->fd.close(); !c) return c;
    if (::rename(temp->path.c_str(), dest.c_str()) != 0) return fail(LauncherError::io_errno(errno));
    return {};
  }();
  if (!written) ::unlink(temp->path.c_str());
  return written;
}

Result<void> write_overrides(int fd, const fs::path& dir, const std::function<void(std::size_t)>& written,
                             const zip::Limits& limits) {
  auto reader = zip::Reader::open_fd(fd, limits);
  if (!reader) return fail(reader.error());
  std::size_t i = 0;
  auto done = scan(*reader, false, [&](std::string path, zip::Reader& r) -> Result<void> {
    auto rel = sanitize_relative_path(path);
    if (!rel) return fail(rel.error());
    fs::path dest = dir / *rel;
    if (auto m = make_dirs(dest.parent_path()); !m) return fail(m.error());
    if (auto w = write_streamed(r, dest); !w) return w;
    if (written) written(i);
    ++i;
    return {};
  });
  if (!done) return fail(done.error());
  return {};
}

Result<std::string> sanitize_relative_path(std::string_view path) {
  auto unsafe = [&] { return fail(LauncherError::other(fmt::format("unsafe path: {}", path))); };
  if (path.starts_with('/') || path == "." || path.starts_with("./")) return unsafe();
  if (path.find('\0') != std::string_view::npos) return unsafe();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return unsafe();
    start = end + 1;
  }
  return std::string(path);
}

Result<void> download_to_path_sha1(const net::HttpClient& client, const std::string& url, const fs::path& dest,
                                   const std::string& sha1) {
  return net::download(client, net::DownloadJob{.url = url, .path = dest, .sha1 = sha1, .size = std::nullopt});
}

Result<std::string> install_modpack(const net::HttpClient& client, const Paths& paths, InstanceStore& store,
                                    const ModpackInstallRequest& request, const Progress& progress,
                                    const zip::Limits& limits) {
  auto report = [&](std::string_view stage, std::uint64_t current, std::uint64_t total) {
    if (progress) progress(stage, current, total);
  };

  report("modpack-download", 0, 1);
  // The archive goes to an unnamed file in the data root, hashed on its way, never held in memory.
  auto file = anonymous_file(paths.root);
  if (!file) return fail(file.error());
  crypto::Sha1 hasher;
  std::uint64_t received = 0;
  bool too_big = false;
  std::optional<LauncherError> write_error;
  auto got = client.stream(net::HttpRequest{.url = request.mrpack_url}, [&](std::string_view chunk) {
    if (received + chunk.size() > limits.max_archive_bytes) {
      too_big = true;
      return false;
    }
    if (auto w = write_fd(file->fd, chunk); !w) {
      write_error = w.error();
      return false;
    }
    hasher.update(chunk);
    received += chunk.size();
    return true;
  });
  if (too_big)
    return fail(LauncherError::zip(fmt::format("archive is larger than {} bytes", limits.max_archive_bytes)));
  if (write_error) return fail(*write_error);
  if (!got) return fail(got.error());
  if (request.sha1 && hasher.hex_digest() != *request.sha1)
    return fail(LauncherError::hash_mismatch(request.mrpack_url));
  report("modpack-download", 1, 1);

  auto archive = list_archive(file->fd, limits);
  if (!archive) return fail(archive.error());
  const ModpackIndex& index = archive->index;

  auto mc = index.dependencies.find("minecraft");
  if (mc == index.dependencies.end()) return fail(LauncherError::other("mrpack: no minecraft version in dependencies"));
  // The game version becomes a folder name under versions/ later.
  if (!fsx::is_plain_component(mc->second) || mc->second.find('\\') != std::string::npos)
    return fail(LauncherError::other(fmt::format("mrpack: unsafe minecraft version: {}", mc->second)));
  Loader loader = loader_of(index.dependencies);
  std::string name = request.name.value_or(index.name);

  std::string id = store.create(name, mc->second, 1024, 4096).id;
  Instance* inst = store.get_mut(id);
  inst->loader = loader;
  inst->modpack =
      ModpackRef{request.project_id, request.version_id, request.version_number, index.name, request.icon_url};
  if (auto r = store.save(paths); !r) {
    // The install is answered as failed: the instance must not turn up with the next save of another command.
    store.remove(id);
    return fail(r.error());
  }

  fs::path dir = paths.instance_dir(id);
  if (auto r = make_dirs(dir); !r) return fail(r.error());

  // File entries go side by side, started in index order. An entry that cannot be started ends the list: the
  // ones started before it still finish (or fail first), as if they had run one after another. Events count the
  // entries in place in the order they arrive; the one that completes the set reports every entry.
  const std::size_t n_files = index.files.size();
  const auto to_fetch = static_cast<std::size_t>(
      n_files - std::count_if(index.files.begin(), index.files.end(), client_unsupported));
  std::size_t next_entry = 0, placed = 0;
  std::optional<LauncherError> entry_error;
  net::JobSource next = [&]() -> Result<std::optional<net::DownloadJob>> {
    while (next_entry < n_files && !entry_error) {
      const ModpackFile& f = index.files[next_entry++];
      if (client_unsupported(f)) continue;
      auto job = file_job(f, dir);
      if (!job) {
        entry_error = job.error();
        break;
      }
      return std::optional<net::DownloadJob>(std::move(*job));
    }
    return std::optional<net::DownloadJob>{};
  };
  auto fetched = net::run_stream(client, next, {.max_in_flight = kFilesInFlight, .discard_partial = true},
                                 [&](std::size_t) {
                                   ++placed;
                                   report("modpack-files", placed == to_fetch ? n_files : placed, n_files);
                                 });
  if (!fetched) return fail(fetched.error());
  if (entry_error) return fail(*entry_error);

  const std::size_t n_over = archive->overrides.size();
  auto written = write_overrides(
      file->fd, dir,
      [&](std::size_t i) {
        if (i % 16 == 0 || i + 1 == n_over) report("modpack-overrides", i + 1, n_over);
      },
      limits);
  if (!written) return fail(written.error());
  return id;
}

}  // namespace morva::modpack
