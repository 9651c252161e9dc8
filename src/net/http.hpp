// HttpClient: the shared libcurl client (User-Agent, proxies from the environment, redirects, no retries).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include "util/error.hpp"

namespace morva::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The HTTP layer's log source; before logging is set up, its lines go to the default logger.
inline constexpr char kHttpLog[] = "http";
std::shared_ptr<spdlog::logger> http_log();

// Caps on a body: one read into memory (JSON documents, manifests) and one streamed elsewhere (to disk) whose
// size nothing states.
inline constexpr std::uint64_t kDefaultMaxAnswer = 32ull << 20;
inline constexpr std::uint64_t kDefaultMaxStreamed = 4ull << 30;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::optional<std::string> user_agent;  // overrides the client's
  // Most bytes of body taken: send()/get() default to kDefaultMaxAnswer, stream() to kDefaultMaxStreamed.
  // A longer body, or a Content-Length over it, ends the call with `Http` "answer too large: <url> (over N bytes)"
  // before the body is read whole.
  std::optional<std::uint64_t> max_body;
  // stream(): a 400-599 status fails before the body; false hands such an answer on like any other.
  bool refuse_error_status = true;
};

struct HttpResponse {
  long status = 0;
  std::string url;  // after redirects
  Headers headers;  // of the final response, names lower-cased
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> create(std::string user_agent);

  const std::string& user_agent() const { return user_agent_; }

  // Sends the request and reads the whole body (at most `max_body`). Only transport failures and a body over the
  // cap are errors (`Http`).
  Result<HttpResponse> send(const HttpRequest& req) const;
  Result<HttpResponse> get(const std::string& url, const Headers& headers = {}) const;
  // GET; a final status 400-599 is an `Http` error; a body that does not parse is an `Http` decoding error.
  Result<nlohmann::json> get_json(const std::string& url, const Headers& headers = {}) const;

  // Streams the body of a request to `on_data` (return false to abort: the result is then an `Http` error
  // "aborted"). `on_progress` gets (bytes so far, total or 0). The status is checked: 400-599 fails before
  // any byte reaches `on_data` (unless the request says otherwise). `on_head` gets the final status and headers once, before the first byte
  // reaches `on_data` (not called for an empty body).
  Result<HttpResponse> stream(const HttpRequest& req, const std::function<bool(std::string_view)>& on_data,
                              const std::function<void(std::uint64_t, std::uint64_t)>& on_progress = {},
                              const std::function<void(const HttpResponse&)>& on_head = {}) const;

  // An easy handle carrying the client's options (agent, proxies, redirects, time-outs) for callers that drive
  // libcurl's multi interface themselves.
  CurlEasy make_easy(const std::string& url) const;

  // A transfer that moves fewer than 1 byte/s for this long ends with an `Http` error (60 s unless set).
  void set_idle_timeout(std::chrono::seconds limit) { idle_seconds_ = limit.count(); }

 private:
  explicit HttpClient(std::string ua) : user_agent_(std::move(ua)) {}
  std::string user_agent_;
  std::atomic<long> idle_seconds_{60};
};

// "HTTP status client error (404 Not Found) for url (...)"; empty when the status is not 400-599.
std::string status_error(long status, std::string_view url);
// `Http` error for a 400-599 response.
Result<void> check_status(const HttpResponse& r);
// "404 Not Found": the status number and its standard reason phrase.
std::string status_line(long status);
// `Http` error for any final status outside 200-299.
Result<void> check_success(const HttpResponse& r);
// Transport failure text for a curl code.
std::string transport_error(CURLcode code, std::string_view url, const char* detail = nullptr);

// Percent-encodes everything but unreserved characters (RFC 3986).
std::string url_encode(std::string_view text);
// application/x-www-form-urlencoded body from pairs in the given order.
std::string form_encode(const Headers& pairs);
// Name and value pairs of an application/x-www-form-urlencoded text (a URL query): "+" and percent escapes
// decoded, invalid UTF-8 replaced, pairs kept in order.
Headers form_decode(std::string_view query);
// The length of the body the headers announce: Content-Length, unless a content coding makes it the length of
// something else than the bytes delivered.
std::optional<std::uint64_t> announced_length(const Headers& headers);
// `Http` error for a body over `cap` bytes.
LauncherError too_large(std::string_view url, std::uint64_t cap);
// The host of an absolute URL ("https://dl.example.org:8443/x" -> "dl.example.org").
std::string url_host(std::string_view url);

}  // namespace morva::net
