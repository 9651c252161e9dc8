// Modpack install against curl: a loopback server that holds every answer for 50 ms serves a modpack archive
// whose index lists 200 files of 10 KB-2 MB. install_modpack into an empty data root is timed against
// `curl --parallel --parallel-max 16` fetching the same URLs (archive and files) followed by `sha1sum -c`.
// Last line: "ratio: <launcher / curl+sha1sum>" (target: at most 1.2).
#include "modpack/modpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "bench_common.hpp"
#include "util/crypto.hpp"

namespace fs = std::filesystem;
using bench::median;
using bench::run;
using bench::seconds_since;

namespace {

// The answer for one route. A non-empty `text` is served as it stands; an empty one selects the
// pool slice, so the generated files need no copy of their bytes here.
struct Body {
  std::size_t offset = 0, size = 0;  // slice of the shared pool, or of `text` when that is set
  std::string text;
  std::string sha1;
};

// The write callback of libarchive: `user` is the string handed to archive_write_open2. Returning
// `n` reports the whole block as taken; a smaller count would make libarchive offer the rest
// again.
la_ssize_t append_to(archive*, void* user, const void* data, std::size_t n) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
  return static_cast<la_ssize_t>(n);
}

// A ZIP archive holding one file.
std::string zip_one(const std::string& name, const std::string& content) {
  // Declared before the archive handle so that it is destroyed after it: freeing an archive that
  // is still open, as on a throw, can flush bytes through append_to into this string.
  std::string out;
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(a.get());
  // Keeps libarchive from padding the last block with zeros to the full block size, so the string
  // ends where the archive ends.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open2(a.get(), &out, nullptr, append_to, nullptr, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(e.get(), name.c_str());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), 0644);
  archive_entry_set_size(e.get(), static_cast<la_int64_t>(content.size()));
  // Closing belongs to the checked steps because it writes the ZIP central directory; before it
  // succeeds, `out` is not a complete archive.
  if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
      archive_write_data(a.get(), content.data(), content.size()) < 0 || archive_write_close(a.get()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = bench::int_arg(argc, argv, "--runs", 5), files = bench::int_arg(argc, argv, "--files", 200),
      delay_ms = bench::int_arg(argc, argv, "--delay-ms", 50);
  if (!bench::prepare_for_curl()) return 1;

  // Bodies: slices of one 8 MB random pool; sizes log-uniform between 10 KB and 2 MB.
  std::string pool(8u << 20, '\0');
  // The fixed seed repeats the same pool, sizes and offsets on each start with the same standard
  // library, so separate measurements work on the same data.
  std::mt19937_64 rng(42);
  for (auto& c : pool) c = static_cast<char>(rng());
  // The logarithm is drawn evenly and turned back with exp, which favours small files: the
  // midpoint is sqrt(10000 * 2097152), about 145 KB, so about half of the files are smaller than
  // that.
  std::uniform_real_distribution<double> logsize(std::log(10e3), std::log(2.0 * 1024 * 1024));

  httplib::Server server;
  // Bound this early because `base` becomes part of each download URL in the index.
  std::string base = bench::bind_loopback(server);

  // All insertions come before the listener thread starts, so the request handlers can look routes
  // up without a lock.
  std::map<std::string, Body> bodies;  // route -> body
  std::size_t total_bytes = 0;
  nlohmann::json entries = nlohmann::json::array();
  for (int i = 0; i < files; ++i) {
    auto size = static_cast<std::size_t>(std::exp(logsize(rng)));
    // Both bounds are inclusive: the largest offset makes the slice end exactly at the end of the
    // pool. Sizes stay near 2 MB at most, far below the pool's 8 MB, so the subtraction cannot
    // wrap. Slices may overlap.
    std::size_t off = std::uniform_int_distribution<std::size_t>(0, pool.size() - size)(rng);
    std::string sha1 = morva::crypto::sha1_hex(std::string_view(pool).substr(off, size));
    std::string route = fmt::format("/cdn/data/m{}/versions/v1/mod-{}.jar", i, i);
    bodies[route] = Body{off, size, {}, sha1};
    total_bytes += size;
    entries.push_back({{"path", fmt::format("mods/mod-{}.jar", i)},
                       {"hashes", {{"sha1", sha1}, {"sha512", std::string(128, '0')}}},
                       {"env", {{"client", "required"}, {"server", "required"}}},
                       {"downloads", nlohmann::json::array({base + route})},
                       {"fileSize", size}});
  }
  nlohmann::json index = {{"formatVersion", 1},
                          {"game", "minecraft"},
                          {"versionId", "1.0.0"},
                          {"name", "Bench Pack"},
                          {"files", entries},
                          {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}}};
  std::string mrpack = zip_one("modrinth.index.json", index.dump());
  bodies["/pack.mrpack"] = Body{0, mrpack.size(), mrpack, morva::crypto::sha1_hex(mrpack)};
  total_bytes += mrpack.size();

  // The delay is charged per request, so it rewards parallel fetching: 200 files take 10 s of
  // waiting one after another, but 13 rounds or 0.65 s with 16 in flight.
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    auto it = bodies.find(req.path);
    if (it == bodies.end()) {
      res.status = 404;
      return;
    }
    const Body& b = it->second;
    // Both branches give a view, into the pool or into the map entry, so choosing the body copies
    // nothing.
    std::string_view body = b.text.empty() ? std::string_view(pool).substr(b.offset, b.size) : b.text;
    res.set_content(body.data(), body.size(), "application/octet-stream");
  });
  std::thread listener = bench::listen(server);

  fs::path work = bench::work_dir("modpack");
  auto client = *morva::net::HttpClient::create("MorvaLauncher/bench");

  // curl fetches the same URLs the install fetches.
  fs::path curl_dir = work / "curl";
  std::string curl_cmd = bench::curl_command(work, curl_dir, base, bodies);

  std::printf("modpack: %d files, %.1f MB in all, every answer held %d ms\n", files, total_bytes / 1e6, delay_ms);
  morva::Paths paths(work / "data");
  morva::modpack::ModpackInstallRequest request{base + "/pack.mrpack", "bench", "v1", "1.0.0", std::nullopt,
                                                std::nullopt};
  std::vector<double> launcher, curl;
  // Each round times both sides, so a slow change in the load of the machine affects both medians
  // rather than one.
  for (int r = 0; r < runs; ++r) {
    auto took = bench::timed_curl(curl_cmd, curl_dir);
    if (!took) return 1;
    curl.push_back(*took);

    // Emptying the data root is outside the timed part, and keeps files of the previous round from
    // shortening this install.
    fs::remove_all(paths.root);
    fs::create_directories(paths.root);
    // Flushes the writes left by curl and the clean-up before the clock starts, so that they do
    // not compete with the install for the disk.
    run("sync");
    morva::InstanceStore store;
    std::uint64_t placed = 0;
    auto start = std::chrono::steady_clock::now();
    auto id = morva::modpack::install_modpack(*client, paths, store, request,
                                              [&](std::string_view stage, std::uint64_t current, std::uint64_t) {
                                                // Each report overwrites the count, so after the
                                                // install `placed` holds the last one reported for
                                                // this stage.
                                                if (stage == "modpack-files") placed = current;
                                              });
    launcher.push_back(seconds_since(start));
    if (!id) {
      std::fprintf(stderr, "install failed: %s\n", id.error().message().c_str());
      return 1;
    }
    // An install that succeeds but reports another number of files is rejected, since its time
    // would not be for the same work as curl's.
    if (placed != static_cast<std::uint64_t>(files)) {
      std::fprintf(stderr, "install reported %llu of %d files\n", static_cast<unsigned long long>(placed), files);
      return 1;
    }
    std::printf("run %d: launcher %.3f s, curl+sha1sum %.3f s\n", r + 1, launcher.back(), curl.back());
  }
  // The listener thread stays in its accept loop until stop() ends it; joining first would wait
  // forever.
  server.stop();
  listener.join();
  fs::remove_all(work);

  // The median keeps one disturbed run from deciding the result: 2.0, 2.1, 2.1, 2.2 and 9.0 s give
  // 2.1 s.
  double l = median(launcher), c = median(curl);
  std::printf("launcher install_modpack (median of %d): %.3f s\n", runs, l);
  std::printf("curl --parallel-max 16 + sha1sum -c (median of %d): %.3f s\n", runs, c);
  std::printf("ratio: %.3f\n", l / c);
  return 0;
}
