// A loopback fake of the maker's download server: each path answers a set body and status.
#pragma once
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace morva::test {

// httplib answers on its own threads while the test calls set() and reads the counters, so mutex_
// guards the three maps. Routes may be replaced while the server runs.
class FakeDownloadServer {
 public:
  struct Route {
    std::string body;
    int status = 200;
    std::string content_type = "application/octet-stream";
    bool chunked = false;  // no Content-Length
  };

  FakeDownloadServer() {
    svr_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Route r;
      {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(req.path);
        if (it == routes_.end()) {
          res.status = 404;
          res.set_content("not found", "text/plain");
          return;
        }
        // Copies the route so that the lock can go before the answer is built; a later set()
        // cannot change a body being sent.
        r = it->second;
        // Reached for known paths; a 404 for an unset path leaves its count at 0.
        ++hits_[req.path];
        accept_encoding_[req.path] = req.get_header_value("Accept-Encoding");
      }
      res.status = r.status;
      if (r.chunked) {
        res.set_chunked_content_provider(r.content_type, [body = r.body](std::size_t offset, httplib::DataSink& sink) {
          // httplib calls this again with a growing offset: a body of 100000 bytes goes out as
          // 65536, then 34464, and the call at offset 100000 ends the stream.
          if (offset < body.size()) {
            std::size_t n = std::min<std::size_t>(65536, body.size() - offset);
            sink.write(body.data() + offset, n);
          } else {
            sink.done();
          }
          return true;
        });
      } else {
        res.set_content(r.body, r.content_type);
      }
    });
    // Binding before the thread starts fixes the port that base() reports; the loop below then
    // holds the constructor until requests can be served.
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::yield();
  }
  ~FakeDownloadServer() {
    // stop() makes the listening call return, without which join() would block; the join must come
    // before the maps are destroyed.
    svr_.stop();
    thread_.join();
  }

  void set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  void set(const std::string& path, std::string body, std::string content_type = "application/octet-stream") {
    set(path, Route{std::move(body), 200, std::move(content_type)});
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A path not asked for yet gets an entry of 0.
    return hits_[path];
  }
  std::string accept_encoding(const std::string& path) {
    std::lock_guard lock(mutex_);
    return accept_encoding_[path];
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::map<std::string, std::string> accept_encoding_;
};

}  // namespace morva::test
