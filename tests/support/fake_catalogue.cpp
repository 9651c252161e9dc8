#include "fake_catalogue.hpp"

#include <httplib.h>

#include <stdexcept>

namespace morva::test {

FakeCatalogue::FakeCatalogue() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::string target = req.target.empty() ? req.path : req.target;
    auto q = target.find('?');
    Seen seen{target.substr(0, q), q == std::string::npos ? "" : target.substr(q + 1),
              req.get_header_value("User-Agent")};
    Route route;
    {
      std::unique_lock lock(mutex_);
      seen_.push_back(seen);
      auto it = routes_.find(seen.path);
      if (it == routes_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      route = it->second;
      if (route.held) {
        ++held_waiting_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_; });
      }
    }
    res.status = route.status;
    if (!route.drop) {
      res.set_content(route.body, "application/json");
      return;
    }
    res.set_content_provider(1000, "application/json",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake catalogue: no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

FakeCatalogue::~FakeCatalogue() {
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeCatalogue::answer(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{status, std::move(body), false, false};
}

void FakeCatalogue::drop(const std::string& path) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{200, {}, true, false};
}

void FakeCatalogue::hold(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{status, std::move(body), false, true};
}

void FakeCatalogue::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  cv_.notify_all();
}

void FakeCatalogue::wait_for_held(int n) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this, n] { return held_waiting_ >= n; });
}

std::string FakeCatalogue::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<FakeCatalogue::Seen> FakeCatalogue::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<FakeCatalogue::Seen> FakeCatalogue::requests_to(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<Seen> out;
  for (const auto& s : seen_)
    if (s.path == path) out.push_back(s);
  return out;
}

}  // namespace morva::test
