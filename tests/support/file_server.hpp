// A loopback file server for download tests: fixed bodies, error statuses, cut bodies, gated answers.
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace morva::test {

class FileServer {
 public:
  FileServer();  // listening on 127.0.0.1 at a free port
  ~FileServer();
  FileServer(const FileServer&) = delete;

  // GET `path` answers 200 with `body`.
  void put(const std::string& path, std::string body);
  // GET `path` answers `status` with a short text body.
  void put_status(const std::string& path, int status);
  // GET `path` announces `body` plus `missing` more bytes, sends `body` and drops the connection.
  void put_cut(const std::string& path, std::string body, std::size_t missing);
  // GET `path` waits until open_gate() before answering with `body`.
  void put_gated(const std::string& path, std::string body);
  void open_gate();
  // Blocks until a gated request has arrived.
  void wait_for_gated_request();

  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;

 private:
  struct Route {
    int status = 200;
    std::string body;
    std::size_t missing = 0;
    bool gated = false;
  };
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  bool gate_open_ = false;
  int gated_waiting_ = 0;
};

}  // namespace morva::test
