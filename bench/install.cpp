// Version install against curl: a loopback server serves a synthetic version (3,000 asset objects of 1 KB-2 MB
// and 40 libraries). install_version from an empty data root is timed against `curl --parallel --parallel-max 16`
// fetching the same URLs followed by `sha1sum -c`; then a re-install without the marker (status queries only)
// and one with the marker. Last line: "ratio: <launcher / curl+sha1sum>" (target: at most 1.0).
#include "versions/install.hpp"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "bench_common.hpp"
#include "util/crypto.hpp"

namespace fs = std::filesystem;
using bench::median;
using bench::run;
using bench::seconds_since;
using morva::Paths;
namespace install = morva::versions::install;

namespace {

// Builds a synthetic version in memory, serves it on loopback and times its install against curl.
// Every body is a slice of Fixture::pool, and the map from route to slice answers the server's
// requests and supplies curl's job list. The build order matters: the asset index needs all
// objects, the version document needs the index's hash, and the manifest names the version
// document's address. The map is complete before the server starts and isn't changed afterwards,
// so the worker threads can read it without a lock.
struct File {
  std::string route;                 // path on the server
  std::size_t offset = 0, size = 0;  // slice of the shared pool
  std::string sha1;
};

// Slices are kept as offsets because add_text grows the pool and may move its bytes. A view from
// body() therefore holds only until the next add_text.
struct Fixture {
  std::string pool;                   // random bytes every body is cut from
  std::map<std::string, File> files;  // route -> slice
  std::vector<std::string> asset_routes, library_routes;
  std::size_t total_bytes = 0;

  std::string_view body(const File& f) const { return std::string_view(pool).substr(f.offset, f.size); }
  // Hashes the slice at once, so its bytes must already be in the pool and must not change later.
  // A repeated route would replace the entry but still add to total_bytes.
  void add_slice(const std::string& route, std::size_t offset, std::size_t size) {
    File f{route, offset, size, morva::crypto::sha1_hex(std::string_view(pool).substr(offset, size))};
    total_bytes += size;
    files[route] = std::move(f);
  }
  // Appends the text behind everything else, which leaves the offsets of earlier slices valid.
  void add_text(const std::string& route, std::string text) {
    std::size_t offset = pool.size();
    pool += text;
    add_slice(route, offset, text.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = bench::int_arg(argc, argv, "--runs", 5), assets = bench::int_arg(argc, argv, "--assets", 3000),
      libraries = bench::int_arg(argc, argv, "--libraries", 40);
  if (!bench::prepare_for_curl()) return 1;

  // Bodies: slices of one 8 MB random pool; sizes log-uniform between 1 KB and 2 MB.
  Fixture fx;
  std::mt19937_64 rng(42);
  fx.pool.resize(8u << 20);
  for (auto& c : fx.pool) c = static_cast<char>(rng());
  // Drawing the logarithm evenly favours small files: the midpoint is the square root of 1 KiB
  // times 2 MiB, about 46 KB, so about half the objects are smaller than that.
  std::uniform_real_distribution<double> logsize(std::log(1024.0), std::log(2.0 * 1024 * 1024));
  // The upper bound is inclusive, so a slice ends within the first 8 MiB: one of 2 MiB starts at 6
  // MiB at the latest. A size above 8 MiB would wrap the unsigned subtraction.
  auto random_slice = [&](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, (8u << 20) - size)(rng);
  };

  httplib::Server server;
  std::string base = bench::bind_loopback(server);

  nlohmann::json objects = nlohmann::json::object();
  std::map<std::string, bool> seen_hash;
  // Counts distinct hashes, not attempts. A duplicate is skipped, which leaves a gap in the asset
  // names but still gives the requested number of objects.
  for (int i = 0; (int)seen_hash.size() < assets; ++i) {
    auto size = static_cast<std::size_t>(std::exp(logsize(rng)));
    std::size_t off = random_slice(size);
    std::string h = morva::crypto::sha1_hex(std::string_view(fx.pool).substr(off, size));
    if (seen_hash[h]) continue;
    seen_hash[h] = true;
    // Objects are addressed by hash: one starting with "ab" is served under /assets/ab/ followed
    // by the full hash.
    std::string route = "/assets/" + h.substr(0, 2) + "/" + h;
    fx.add_slice(route, off, size);
    fx.asset_routes.push_back(route);
    objects[fmt::format("minecraft/a{}", i)] = {{"hash", h}, {"size", size}};
  }
  nlohmann::json libs = nlohmann::json::array();
  for (int i = 0; i < libraries; ++i) {
    auto size =
        static_cast<std::size_t>(std::exp(std::uniform_real_distribution<double>(std::log(20e3), std::log(2e6))(rng)));
    std::string path = fmt::format("org/bench/lib{}/1.0/lib{}-1.0.jar", i, i);
    std::string route = "/libs/" + path;
    fx.add_slice(route, random_slice(size), size);
    fx.library_routes.push_back(route);
    const File& f = fx.files[route];
    libs.push_back(
        {{"name", fmt::format("org.bench:lib{}:1.0", i)},
         {"downloads", {{"artifact", {{"path", path}, {"url", base + route}, {"sha1", f.sha1}, {"size", size}}}}}});
  }
  fx.add_slice("/files/client.jar", random_slice(2u << 20), 2u << 20);
  // Added only now because the index lists every object, and before the version document because
  // that quotes its hash.
  fx.add_text("/meta/idx.json", nlohmann::json{{"objects", objects}}.dump());
  nlohmann::json meta = {
      {"id", "bench"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"downloads",
       {{"client",
         {{"url", base + "/files/client.jar"}, {"sha1", fx.files["/files/client.jar"].sha1}, {"size", 2u << 20}}}}},
      {"libraries", libs},
      {"assetIndex",
       {{"id", "bench"},
        {"url", base + "/meta/idx.json"},
        {"sha1", fx.files["/meta/idx.json"].sha1},
        {"size", 1},
        {"totalSize", 1}}},
      {"type", "release"}};
  fx.add_text("/meta/v/bench.json", meta.dump());
  nlohmann::json manifest = {
      {"latest", {{"release", "bench"}, {"snapshot", "bench"}}},
      {"versions",
       {{{"id", "bench"}, {"type", "release"}, {"url", base + "/meta/v/bench.json"}, {"sha1", std::string(40, '0')}}}}};
  fx.add_text("/meta/mc/game/version_manifest_v2.json", manifest.dump());

  server.Get(".*", [&fx](const httplib::Request& req, httplib::Response& res) {
    auto it = fx.files.find(req.path);
    if (it == fx.files.end()) {
      res.status = 404;
      return;
    }
    auto body = fx.body(it->second);
    res.set_content(body.data(), body.size(), "application/octet-stream");
  });
  std::thread listener = bench::listen(server);

  fs::path work = bench::work_dir("install");
  morva::net::Endpoints endpoints;
  // Points the metadata and asset addresses at the loopback server; the client and library
  // addresses come from the version document itself.
  endpoints.launcher_meta = base + "/meta";
  endpoints.assets = base + "/assets";
  auto client = *morva::net::HttpClient::create("MorvaLauncher/bench");

  // curl fetches the same URLs the install fetches.
  fs::path curl_dir = work / "curl";
  // Takes in every route, so curl also fetches the manifest, the version document and the asset
  // index.
  std::string curl_cmd = bench::curl_command(work, curl_dir, base, fx.files);

  std::printf("synthetic version: %d asset objects, %d libraries, %.1f MB in all\n", assets, libraries,
              fx.total_bytes / 1e6);
  std::vector<double> launcher, curl, recheck, ready;
  Paths paths(work / "data");
  for (int r = 0; r < runs; ++r) {
    // curl and the launcher take turns within a round, so a slow spell of the machine tends to
    // affect both.
    auto took = bench::timed_curl(curl_cmd, curl_dir);
    if (!took) return 1;
    curl.push_back(*took);

    // An empty data root makes each install download everything, and the sync keeps earlier
    // pending writes out of its time.
    fs::remove_all(paths.root);
    run("sync");
    auto start = std::chrono::steady_clock::now();
    auto m = install::install_version(*client, endpoints, paths, "bench", {});
    launcher.push_back(seconds_since(start));
    if (!m) {
      std::fprintf(stderr, "install failed: %s\n", m.error().message().c_str());
      return 1;
    }
    std::printf("run %d: launcher %.3f s, curl+sha1sum %.3f s\n", r + 1, launcher.back(), curl.back());
  }
  for (int r = 0; r < runs; ++r) {
    // The files of the last timed install are still there; only the marker goes. The second call
    // follows without removing anything.
    fs::remove(paths.version_dir("bench") / ".installed-v1");
    auto start = std::chrono::steady_clock::now();
    auto m = install::install_version(*client, endpoints, paths, "bench", {});
    recheck.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    auto again = install::install_version(*client, endpoints, paths, "bench", {});
    ready.push_back(seconds_since(start));
    if (!m || !again) return 1;
  }
  // The listener thread returns only after stop(), so the join has to come second, and both before
  // `server` and `fx` are destroyed.
  server.stop();
  listener.join();
  fs::remove_all(work);

  double l = median(launcher), c = median(curl);
  std::printf("launcher install (median of %d): %.3f s\n", runs, l);
  std::printf("curl --parallel-max 16 + sha1sum -c (median of %d): %.3f s\n", runs, c);
  std::printf("re-install without marker (status queries only): %.1f ms\n", median(recheck) * 1e3);
  std::printf("re-install with marker: %.3f ms\n", median(ready) * 1e3);
  std::printf("ratio: %.3f\n", l / c);
  return 0;
}
