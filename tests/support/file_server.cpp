#include "file_server.hpp"

#include <httplib.h>

#include <stdexcept>

namespace morva::test {

FileServer::FileServer() : server_(std::make_unique<httplib::Server>()) {
  // Enough workers for every connection of a download stream: an idle keep-alive connection holds one.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Route route;
    {
      std::unique_lock lock(mutex_);
      ++hits_[req.path];
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      route = it->second;
      if (route.gated) {
        ++gated_waiting_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return gate_open_; });
      }
    }
    res.status = route.status;
    if (route.missing == 0) {
      res.set_content(route.body, "application/octet-stream");
      return;
    }
    auto body = std::make_shared<std::string>(route.body);
    res.set_content_provider(body->size() + route.missing, "application/octet-stream",
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= body->size()) return false;  // drop the connection
                               sink.write(body->data() + offset, std::min(length, body->size() - offset));
                               return true;
                             });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("file server: no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

FileServer::~FileServer() {
  open_gate();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FileServer::put(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{200, std::move(body), 0, false};
}

void FileServer::put_status(const std::string& path, int status) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{status, "status " + std::to_string(status), 0, false};
}

void FileServer::put_cut(const std::string& path, std::string body, std::size_t missing) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{200, std::move(body), missing, false};
}

void FileServer::put_gated(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{200, std::move(body), 0, true};
}

void FileServer::open_gate() {
  std::lock_guard lock(mutex_);
  gate_open_ = true;
  cv_.notify_all();
}

void FileServer::wait_for_gated_request() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return gated_waiting_ > 0; });
}

std::string FileServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int FileServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

}  // namespace morva::test
