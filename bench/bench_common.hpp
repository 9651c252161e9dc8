// Shared pieces of the download benchmarks: timing, the loopback server, the work folder and the curl + sha1sum
// run they are measured against.
#pragma once
#include <fmt/format.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// "--name <n>" from the command line; the last one counts.
inline int int_arg(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; i += 2)
    if (argv[i] == name) fallback = std::atoi(argv[i + 1]);
  return fallback;
}

// Drops the proxy variables and checks that curl and sha1sum are there.
inline bool prepare_for_curl() {
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    ::unsetenv(v);
  if (run("command -v curl >/dev/null && command -v sha1sum >/dev/null") != 0) {
    std::fprintf(stderr, "curl and sha1sum are needed\n");
    return false;
  }
  return true;
}

// A server on 127.0.0.1 with 64 worker threads; returns its base address.
inline std::string bind_loopback(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  int port = server.bind_to_any_port("127.0.0.1");
  return fmt::format("http://127.0.0.1:{}", port);
}

// Serves `server` on its own thread until stop(); returns once it accepts requests.
inline std::thread listen(httplib::Server& server) {
  std::thread listener([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return listener;
}

// A fresh folder under $TMPDIR (or /tmp) named after the benchmark and this process.
inline fs::path work_dir(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / fmt::format("morva-bench-{}-{}", name, ::getpid());
  fs::create_directories(work);
  return work;
}

// Writes curl's job list and sha1sum's check list for `files` (route -> entry with `sha1`), fetched from `base`
// into `out_dir`; returns the command that fetches and checks them.
template <class Files>
std::string curl_command(const fs::path& work, const fs::path& out_dir, const std::string& base, const Files& files) {
  {
    std::ofstream cfg(work / "curl.cfg"), sums(work / "sha1sums.txt");
    for (const auto& [route, f] : files) {
      std::string out = (out_dir / route.substr(1)).string();
      cfg << "url = \"" << base << route << "\"\noutput = \"" << out << "\"\n";
      sums << f.sha1 << "  " << out << "\n";
    }
  }
  return fmt::format(
      "curl --silent --no-progress-meter --show-error --fail --parallel --parallel-max 16 --create-dirs --config {} && "
      "sha1sum --quiet -c {}",
      (work / "curl.cfg").string(), (work / "sha1sums.txt").string());
}

// One timed run of `cmd` into the empty `out_dir`, which is removed again afterwards; nothing when it failed.
inline std::optional<double> timed_curl(const std::string& cmd, const fs::path& out_dir) {
  fs::remove_all(out_dir);
  run("sync");
  auto start = std::chrono::steady_clock::now();
  if (run(cmd) != 0) {
    std::fprintf(stderr, "curl run failed\n");
    return std::nullopt;
  }
  double took = seconds_since(start);
  fs::remove_all(out_dir);
  return took;
}

}  // namespace bench
