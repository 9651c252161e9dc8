// Memory of a JSON request answered with 3 GiB: a loopback server, in a process of its own so that its memory is
// not counted, makes the answer while it sends it (with a Content-Length, chunked, and chunked without
// compression) and the real HttpClient asks for it with get_json. Prints the peak resident memory (VmHWM) at the
// start and after each answer; the last line is "ratio: <peak after / peak at start>". The peak should stay within
// a few tens of MiB of the start.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_common.hpp"
#include "net/http.hpp"

namespace {

constexpr std::uint64_t kAnswer = 3ull << 30;
constexpr std::size_t kPiece = 64u << 10;

// Bytes the server has handed to its socket, shared with the measuring process.
std::atomic<std::uint64_t>* g_sent = nullptr;

// Peak resident memory of this process in KiB.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The answer's bytes from `offset` on: "[" and then "0," for ever, a JSON array that never ends.
bool send_piece(httplib::DataSink& sink, std::size_t offset, std::size_t n) {
  static const std::string zeros = [] {
    std::string s;
    while (s.size() < kPiece + 2) s += "0,";
    return s;
  }();
  std::string piece;
  if (offset == 0) {
    piece = "[" + zeros.substr(0, n - 1);
  } else {
    piece = zeros.substr((offset - 1) % 2, n);
  }
  if (!sink.write(piece.data(), piece.size())) return false;
  *g_sent += piece.size();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int only = bench::int_arg(argc, argv, "--only", -1);  // one variant alone (0, 1, 2)
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    ::unsetenv(v);
  void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
  if (shared == MAP_FAILED) return 1;
  g_sent = new (shared) std::atomic<std::uint64_t>(0);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 1;
  pid_t server_pid = ::fork();
  if (server_pid < 0) return 1;
  if (server_pid == 0) {
    httplib::Server server;
    server.Get("/length.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kAnswer, "application/json",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return send_piece(sink, offset, std::min<std::size_t>(length, kPiece));
                               });
    });
    server.Get("/chunked.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= kAnswer) {
          sink.done();
          return true;
        }
        return send_piece(sink, offset, std::min<std::uint64_t>(kPiece, kAnswer - offset));
      });
    });
    server.Get("/small.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"ok":true})", "application/json");
    });
    std::string address = bench::bind_loopback(server);
    if (::write(pipe_fds[1], address.data(), address.size()) != static_cast<ssize_t>(address.size())) ::_exit(1);
    ::close(pipe_fds[1]);
    server.listen_after_bind();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string base;
  char buf[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) base.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  auto stop_server = [&] {
    ::kill(server_pid, SIGTERM);
    ::waitpid(server_pid, nullptr, 0);
  };

  auto client = morva::net::HttpClient::create("MorvaLauncher/bench");
  if (!client) {
    std::fprintf(stderr, "no client: %s\n", client.error().message().c_str());
    stop_server();
    return 1;
  }
  // A first small answer, so that what every request needs is counted in the start; the server may need a moment.
  bool answered = false;
  for (int i = 0; i < 100 && !answered; ++i) {
    answered = (*client)->get_json(base + "/small.json").has_value();
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!answered) {
    std::fprintf(stderr, "the loopback server does not answer\n");
    stop_server();
    return 1;
  }
  long start = peak_kib();
  std::printf("peak at start: %.1f MiB\n", start / 1024.0);

  struct Variant {
    const char* what;
    std::string path;
    morva::net::Headers headers;
  } variants[] = {
      {"Content-Length of 3 GiB", "/length.json", {}},
      {"chunked, 3 GiB (compressed when the server chooses)", "/chunked.json", {}},
      {"chunked, 3 GiB, uncompressed", "/chunked.json", {{"Accept-Encoding", "identity"}}},
  };
  bool all_refused = true;
  for (int i = 0; i < 3; ++i) {
    if (only >= 0 && i != only) continue;
    const auto& v = variants[i];
    *g_sent = 0;
    auto began = std::chrono::steady_clock::now();
    auto r = (*client)->get_json(base + v.path, v.headers);
    double took = bench::seconds_since(began);
    std::printf("%s: %s in %.2f s, %.1f MiB sent by the server; peak %.1f MiB\n", v.what,
                r ? "read whole" : r.error().message().c_str(), took, g_sent->load() / 1048576.0, peak_kib() / 1024.0);
    if (r || !r.error().message().starts_with("http: answer too large: ")) all_refused = false;
  }
  stop_server();

  long after = peak_kib();
  std::printf("peak after: %.1f MiB (%+.1f MiB)\n", after / 1024.0, (after - start) / 1024.0);
  if (!all_refused) std::printf("an answer was not refused\n");
  std::printf("ratio: %.2f\n", start > 0 ? static_cast<double>(after) / static_cast<double>(start) : 0.0);
  return all_refused ? 0 : 1;
}
