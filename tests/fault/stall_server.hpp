// A loopback server whose answers can stop halfway: the body stalls until released, or the connection drops.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace morva::test {

class StallServer {
 public:
  enum class Mode { Whole, StallMidBody, CloseMidBody };

  StallServer() {
    // A stalled answer blocks its worker thread until release, so the pool needs spare threads for
    // the requests that come in meanwhile.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("stall server: no port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~StallServer() {
    // Must come before the join: a handler still waiting on cv_ would keep the listening thread
    // from finishing.
    release();
    server_.stop();
    thread_.join();
  }
  StallServer(const StallServer&) = delete;

  void put(const std::string& path, std::string body, Mode mode = Mode::Whole) {
    std::lock_guard lock(mutex_);
    routes_[path] = {std::move(body), mode};
  }
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits until a stalled answer has sent its first half.
  bool wait_stalled(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return stalled_ > 0; });
  }
  // Lets every stalled answer end (by dropping its connection).
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  struct Route {
    std::string body;
    Mode mode = Mode::Whole;
  };

  void answer(const httplib::Request& req, httplib::Response& res) {
    Route route;
    {
      std::lock_guard lock(mutex_);
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        return;
      }
      // Copied under the lock, so a later put for the same path cannot change an answer already
      // being built.
      route = it->second;
    }
    if (route.mode == Mode::Whole) {
      res.set_content(route.body, "application/octet-stream");
      return;
    }
    // The provider runs after this method has returned, so it shares ownership of the body.
    auto body = std::make_shared<std::string>(route.body);
    // Rounds down: 5 bytes give half = 2, so the call at offset 0 sends two bytes and the call at
    // offset 2 stalls or drops. The declared length stays 5, which lets the client notice the cut.
    std::size_t half = body->size() / 2;
    res.set_content_provider(body->size(), "application/octet-stream",
                             [this, body, half, mode = route.mode](std::size_t offset, std::size_t,
                                                                   httplib::DataSink& sink) {
                               if (offset < half) {
                                 sink.write(body->data(), half);
                                 return true;
                               }
                               if (mode == Mode::CloseMidBody) return false;
                               std::unique_lock lock(mutex_);
                               ++stalled_;
                               cv_.notify_all();
                               cv_.wait(lock, [this] { return released_; });
                               return false;
                             });
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Route> routes_;
  int stalled_ = 0;
  bool released_ = false;
};

}  // namespace morva::test
