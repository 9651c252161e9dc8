// Memory of a modpack install: from a loopback server, install_modpack installs a pack whose overrides unpack to
// 1.5 GiB (highly compressible, so the archive is small) and one whose overrides are 1 MiB. Each install runs in
// a forked child, whose peak resident memory (VmHWM) is read once it has ended.
// Last line: "ratio: <peak of the big install / peak of the small one>" (target: at most 1.5).
#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bench_common.hpp"
#include "modpack/modpack.hpp"

namespace fs = std::filesystem;

namespace {

// Writes a ZIP archive at `path` holding the index and `count` overrides of `size` bytes each, in 1 MiB pieces.
void write_pack(const fs::path& path, std::size_t count, std::size_t size) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(a.get());
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  auto add = [&](const std::string& name, std::size_t n, const std::string& piece) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(n));
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    for (std::size_t done = 0; done < n;) {
      std::size_t k = std::min(piece.size(), n - done);
      if (archive_write_data(a.get(), piece.data(), k) < 0) throw std::runtime_error(archive_error_string(a.get()));
      done += k;
    }
  };
  nlohmann::json index = {{"formatVersion", 1},
                          {"game", "minecraft"},
                          {"versionId", "1.0.0"},
                          {"name", "Memory Pack"},
                          {"files", nlohmann::json::array()},
                          {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}}};
  std::string text = index.dump();
  add("modrinth.index.json", text.size(), text);
  std::string piece(1u << 20, 'm');
  for (std::size_t i = 0; i < count; ++i) add(fmt::format("overrides/world/region-{}.bin", i), size, piece);
  if (archive_write_close(a.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// kB of a "Name:   123 kB" line of /proc/self/status.
long status_kb(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name)) return std::atol(line.c_str() + std::strlen(name) + 1);
  return -1;
}

// Installs `url` into a fresh data root in a forked child; the child's peak resident memory in kB, or -1.
long install_in_child(const std::string& url, const fs::path& root) {
  fs::remove_all(root);
  fs::create_directories(root);
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long peak = -1;
    auto client = morva::net::HttpClient::create("MorvaLauncher/bench");
    if (client) {
      morva::Paths paths(root);
      morva::InstanceStore store;
      auto id = morva::modpack::install_modpack(**client, paths, store,
                                                {url, "bench", "v1", "1.0.0", std::nullopt, std::nullopt}, {});
      if (id)
        peak = status_kb("VmHWM:");
      else
        std::fprintf(stderr, "install failed: %s\n", id.error().message().c_str());
    }
    (void)!::write(fds[1], &peak, sizeof peak);
    ::_exit(peak < 0 ? 1 : 0);
  }
  ::close(fds[1]);
  long peak = -1;
  if (::read(fds[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) peak = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  fs::remove_all(root);
  return peak;
}

}  // namespace

int main() {
  fs::path work = bench::work_dir("modpack-memory");
  constexpr std::size_t kMiB = 1u << 20;
  write_pack(work / "big.mrpack", 6, 256 * kMiB);  // 1.5 GiB of overrides
  write_pack(work / "small.mrpack", 1, 1 * kMiB);
  std::map<std::string, std::string> bodies{{"/big.mrpack", read_whole(work / "big.mrpack")},
                                            {"/small.mrpack", read_whole(work / "small.mrpack")}};

  httplib::Server server;
  std::string base = bench::bind_loopback(server);
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    auto it = bodies.find(req.path);
    if (it == bodies.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second.data(), it->second.size(), "application/zip");
  });
  std::thread listener = bench::listen(server);

  std::printf("archives: big %.1f MB (overrides 1536 MiB), small %.1f MB (overrides 1 MiB)\n",
              bodies["/big.mrpack"].size() / 1e6, bodies["/small.mrpack"].size() / 1e6);
  long big = install_in_child(base + "/big.mrpack", work / "data");
  long small = install_in_child(base + "/small.mrpack", work / "data");
  server.stop();
  listener.join();
  fs::remove_all(work);
  if (big < 0 || small < 0) {
    std::fprintf(stderr, "an install failed\n");
    return 1;
  }
  std::printf("peak resident memory, 1.5 GiB of overrides: %.1f MiB\n", big / 1024.0);
  std::printf("peak resident memory, 1 MiB of overrides: %.1f MiB\n", small / 1024.0);
  std::printf("ratio: %.3f\n", static_cast<double>(big) / static_cast<double>(small));
  return 0;
}
