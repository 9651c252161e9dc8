// A loopback fake of the Microsoft identity platform, Xbox Live, XSTS, the game services and the session service.
#pragma once
#include <httplib.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::test {

// One request as the fake received it.
struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;                               // empty for multipart bodies: see `parts`
  std::vector<httplib::MultipartFormData> parts;  // multipart/form-data parts, by name
  std::string header(const std::string& name) const;
  // The form fields of a url-encoded body, in wire order.
  net::Headers form() const;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class FakeMs {
 public:
  // Paths the fake knows (its default answers form a successful sign-in).
  static constexpr const char* token = "/oauth20_token.srf";
  static constexpr const char* device_code = "/consumers/oauth2/v2.0/devicecode";
  static constexpr const char* xbl = "/user/authenticate";
  static constexpr const char* xsts = "/xsts/authorize";
  static constexpr const char* login = "/authentication/login_with_xbox";
  static constexpr const char* profile = "/minecraft/profile";
  static constexpr const char* skins = "/minecraft/profile/skins";
  static constexpr const char* active_skin = "/minecraft/profile/skins/active";
  static constexpr const char* session_prefix = "/session/minecraft/profile/";

  // The default answers' values.
  static constexpr const char* ms_access = "ms-access-1";
  static constexpr const char* ms_refresh = "ms-refresh-2";
  static constexpr const char* user_token = "xbl-user-token";
  static constexpr const char* user_hash = "uhs-4711";
  static constexpr const char* xsts_token = "xsts-token";
  static constexpr const char* mc_token = "mc-token-1";
  static constexpr const char* profile_id = "0123456789abcdef0123456789abcdef";
  static constexpr const char* profile_uuid = "01234567-89ab-cdef-0123-456789abcdef";
  static constexpr const char* profile_name = "Steve";
  static constexpr const char* device = "dev-code-1";

  FakeMs();
  ~FakeMs();
  FakeMs(const FakeMs&) = delete;

  std::string base() const;
  // Real endpoints with every sign-in, game and session service on this fake.
  net::Endpoints endpoints() const;

  // The answer for a path from now on.
  void set(const std::string& path, Answer a);
  // Answers for a path used once each, in order, before the standing one.
  void queue(const std::string& path, Answer a);
  // Runs inside the handler of `path`, before it answers.
  void before(const std::string& path, std::function<void()> fn);

  std::vector<SeenRequest> requests() const;
  std::vector<SeenRequest> requests_to(const std::string& path) const;
  std::vector<std::string> paths() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, std::function<void()>> hooks_;
  std::vector<SeenRequest> seen_;
};

}  // namespace morva::test
