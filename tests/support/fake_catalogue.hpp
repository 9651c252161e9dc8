// A loopback fake of the mod catalogue and the maker's download server: answers by path, records every request
// with its raw query and User-Agent, and can drop a connection after the headers.
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace morva::test {

class FakeCatalogue {
 public:
  struct Seen {
    std::string path;   // as sent, not decoded
    std::string query;  // the raw text after "?", empty when none
    std::string user_agent;
  };

  FakeCatalogue();  // listening on 127.0.0.1 at a free port
  ~FakeCatalogue();
  FakeCatalogue(const FakeCatalogue&) = delete;

  // GET `path` (any query) answers `status` with `body`.
  void answer(const std::string& path, int status, std::string body);
  // GET `path` sends the status line and headers of a longer body, then closes the connection.
  void drop(const std::string& path);
  // GET `path` waits until release() before answering `status` with `body`.
  void hold(const std::string& path, int status, std::string body);
  void release();
  // Blocks until `n` held requests have arrived.
  void wait_for_held(int n = 1);

  std::string url(const std::string& path = "") const;
  std::vector<Seen> requests() const;
  std::vector<Seen> requests_to(const std::string& path) const;

 private:
  struct Route {
    int status = 200;
    std::string body;
    bool drop = false;
    bool held = false;
  };
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<Seen> seen_;
  std::condition_variable cv_;
  bool released_ = false;
  int held_waiting_ = 0;
};

}  // namespace morva::test
