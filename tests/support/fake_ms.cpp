#include "fake_ms.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace morva::test {

std::string SeenRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

net::Headers SeenRequest::form() const { return net::form_decode(body); }

FakeMs::FakeMs() {
  answers_[token] = {
      200, fmt::format(R"({{"token_type":"bearer","expires_in":3600,"access_token":"{}","refresh_token":"{}"}})",
                       ms_access, ms_refresh)};
  answers_[device_code] = {200, fmt::format(R"({{"device_code":"{}","user_code":"ABCD-EFGH",)"
                                            R"("verification_uri":"https://www.microsoft.com/link","expires_in":900,)"
                                            R"("interval":5,"message":"Go to the link and enter ABCD-EFGH"}})",
                                            device)};
  answers_[xbl] = {200, fmt::format(R"({{"IssueInstant":"2026-01-01T00:00:00Z","Token":"{}",)"
                                    R"("DisplayClaims":{{"xui":[{{"uhs":"{}"}}]}}}})",
                                    user_token, user_hash)};
  answers_[xsts] = {
      200, fmt::format(R"({{"Token":"{}","DisplayClaims":{{"xui":[{{"uhs":"{}"}}]}}}})", xsts_token, user_hash)};
  answers_[login] = {200, fmt::format(R"({{"username":"x","access_token":"{}","expires_in":86400}})", mc_token)};
  answers_[profile] = {200, fmt::format(R"({{"id":"{}","name":"{}","skins":[]}})", profile_id, profile_name)};
  answers_[skins] = {200, "{}"};
  answers_[active_skin] = {200, "{}"};
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", h);
  server_.Post(".*", h);
  server_.Delete(".*", h);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server: no port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is lost on a server that is not listening yet.
  while (!server_.is_running()) std::this_thread::yield();
}

FakeMs::~FakeMs() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeMs::base() const { return fmt::format("http://127.0.0.1:{}", port_); }

net::Endpoints FakeMs::endpoints() const {
  net::Endpoints e = net::Endpoints::real();
  e.ms_login = e.ms_device = e.xbox_user_auth = e.xsts = e.game_services = e.session = base();
  return e;
}

void FakeMs::set(const std::string& path, Answer a) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(a);
}

void FakeMs::queue(const std::string& path, Answer a) {
  std::lock_guard lock(mutex_);
  queued_[path].push_back(std::move(a));
}

void FakeMs::before(const std::string& path, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  hooks_[path] = std::move(fn);
}

std::vector<SeenRequest> FakeMs::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<SeenRequest> FakeMs::requests_to(const std::string& path) const {
  std::vector<SeenRequest> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

std::vector<std::string> FakeMs::paths() const {
  std::vector<std::string> out;
  for (auto& r : requests()) out.push_back(r.path);
  return out;
}

void FakeMs::handle(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seen{req.method, req.path, req.headers, req.body, {}};
  for (auto& [name, part] : req.files) seen.parts.push_back(part);
  std::function<void()> hook;
  Answer answer{404, "", "text/plain"};
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
    if (auto it = hooks_.find(req.path); it != hooks_.end()) hook = it->second;
    if (auto q = queued_.find(req.path); q != queued_.end() && !q->second.empty()) {
      answer = q->second.front();
      q->second.pop_front();
    } else if (auto it = answers_.find(req.path); it != answers_.end()) {
      answer = it->second;
    }
  }
  if (hook) hook();
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type.c_str());
}

}  // namespace morva::test
