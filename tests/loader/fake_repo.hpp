// A loopback fake of the loaders' metadata services and Maven repositories, answering by raw request target.
#pragma once
#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace morva::test {

// Requests to the fakes go straight to 127.0.0.1.
inline void clear_proxies() {
  // Both spellings are removed, since programs differ in which one they read.
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    ::unsetenv(v);
}

class FakeRepo {
 public:
  FakeRepo() {
    // A held answer blocks its worker thread while it waits, so the pool needs room for the
    // request that will release it.
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake repo: no port");
    // Construction waits until the server is running, so url() can be used at once.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeRepo() {
    {
      // Waiting handlers must be released before the server stops; otherwise a held request would
      // keep its worker blocked and the join would hang.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  FakeRepo(const FakeRepo&) = delete;

  // GET `target` (exactly as sent, percent escapes included) answers `status` with `body`.
  void put(const std::string& target, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    // Replaces the whole route, including an earlier hold, so call hold after put.
    routes_[target] = Route{status, std::move(body), {}};
  }
  // The answer to `target` waits until `after` has been answered.
  void hold(const std::string& target, const std::string& after) {
    std::lock_guard lock(mutex_);
    // Without a previous put this creates a route answering 200 with an empty body.
    routes_[target].after = after;
  }

  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Counts requests that ended in 404 as well, since they are recorded before the lookup.
  int hits(const std::string& target) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : requests_) n += r == target;
    return n;
  }

 private:
  struct Route {
    int status = 200;
    std::string body;
    std::string after;
  };

  void answer(const httplib::Request& req, httplib::Response& res) {
    Route route;
    {
      std::unique_lock lock(mutex_);
      requests_.push_back(req.target);
      auto it = routes_.find(req.target);
      if (it == routes_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      // Copied because the wait below gives up the lock, and put may change the route meanwhile.
      route = it->second;
      if (!route.after.empty()) cv_.wait(lock, [&] { return stopping_ || answered_.count(route.after) > 0; });
    }
    res.status = route.status;
    res.set_content(route.body, "application/octet-stream");
    {
      std::lock_guard lock(mutex_);
      // Marks the response as prepared, which may be before the client has received it.
      answered_.insert(req.target);
    }
    cv_.notify_all();
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::set<std::string> answered_;
  bool stopping_ = false;
};

}  // namespace morva::test
