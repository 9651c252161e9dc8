/*
 * Runs HTTP requests over libcurl and turns their outcomes into results or `Http` errors. The
 * in-memory and streaming calls meet in `perform`, which does one transfer, or one per redirect
 * hop when the uppercase proxy variable is in force. During a transfer libcurl calls back into
 * on_header, on_body and on_xfer, which share a Transfer record; its flags tell perform_hop
 * afterwards why a transfer stopped. The rest builds status and transport messages and encodes or
 * takes apart URLs, forms and headers.
 */
#include "net/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "util/unicode.hpp"

namespace morva::net {

namespace {
std::once_flag g_curl_init;

// Has to match the CURLOPT_MAXREDIRS value in make_easy, so that both ways of following redirects
// give up at the same point.
constexpr long kMaxRedirects = 10;

// libcurl takes the plain-http proxy from the lowercase http_proxy alone. The uppercase HTTP_PROXY counts too when
// the lowercase one is not set at all; NO_PROXY and no_proxy still apply, libcurl reads them itself.
const char* uppercase_http_proxy() {
  // A lowercase variable that is set but empty still counts as set and switches the uppercase one
  // off.
  if (std::getenv("http_proxy")) return nullptr;
  const char* proxy = std::getenv("HTTP_PROXY");
  return proxy && *proxy ? proxy : nullptr;
}

// The scheme is compared without regard to case, and a text shorter than seven characters simply
// does not match.
bool plain_http(std::string_view url) { return unicode::ascii_lower(url.substr(0, 7)) == "http://"; }

// Scheme, host and port: "https://a.example:8443/x" -> "https://a.example:8443".
std::string url_origin(std::string_view url) {
  // The search for the end starts behind "://", or the scheme's own slashes would end the origin.
  // Without a path, query or fragment the whole text is the origin.
  auto scheme = url.find("://");
  auto end = url.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3);
  return unicode::ascii_lower(url.substr(0, end));
}

// Gives nullptr for a status outside the table, which callers must test before formatting the
// phrase.
const char* reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// A body read into memory, kept in pieces while it arrives: growing it never holds a second, larger copy.
class BodyPieces {
 public:
  // Fills the last piece up to kPiece before opening another. A first chunk of 1,500,000 bytes
  // leaves one full piece of 1,048,576 bytes and a second holding 451,424.
  void append(std::string_view chunk) {
    while (!chunk.empty()) {
      if (pieces_.empty() || pieces_.back().size() == kPiece) {
        pieces_.emplace_back();
        pieces_.back().reserve(kPiece);  // address space only: pages count once written
      }
      std::size_t n = std::min(chunk.size(), kPiece - pieces_.back().size());
      pieces_.back().append(chunk.substr(0, n));
      chunk.remove_prefix(n);
    }
  }
  // The whole body; each piece is let go as soon as it is copied.
  std::string take() {
    std::string out;
    // A body of one piece is moved out, not copied; shrinking then returns the unused part of its
    // 1 MiB reservation.
    if (pieces_.size() == 1) {
      out = std::move(pieces_.front());
      out.shrink_to_fit();
    } else {
      std::size_t total = 0;
      for (const auto& p : pieces_) total += p.size();
      // Reserving the total first keeps the appends below from reallocating, which would briefly
      // hold the body twice.
      out.reserve(total);
      for (auto& p : pieces_) {
        out.append(p);
        // Swapping with a temporary frees the piece's memory at once, where clear() could keep the
        // capacity.
        std::string().swap(p);
      }
    }
    pieces_.clear();
    return out;
  }

 private:
  static constexpr std::size_t kPiece = 1u << 20;
  std::vector<std::string> pieces_;
};

// State of one transfer, reached by the callbacks through their user pointer. The pointers are
// borrowed and must stay valid until curl_easy_perform returns. perform_hop fills the first five
// fields by position, so their order matters. The flags are needed because libcurl reports a
// refusal by a callback as a plain write error.
struct Transfer {
  HttpResponse* resp;
  const std::function<bool(std::string_view)>* on_data;
  const std::function<void(std::uint64_t, std::uint64_t)>* on_progress;
  CURL* easy;
  const std::function<void(const HttpResponse&)>* on_head = nullptr;
  std::uint64_t cap = kDefaultMaxAnswer;
  bool refuse_error_status = true;
  std::uint64_t received = 0;
  bool status_failed = false;
  bool aborted = false;
  bool status_seen = false;
  bool too_large = false;
  bool follow_here = false;  // redirects are followed by the caller, hop by hop
  bool redirecting = false;  // this hop's answer is a redirect to follow; its body is not the caller's
  BodyPieces body;
};

// Leaves out 300 and 304, which are handed to the caller as ordinary answers.
bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool error_status(long status) { return status >= 400 && status <= 599; }

// Gets one header line per call, not null-terminated. Returning anything but the full length makes
// libcurl end the transfer with an error.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->resp->headers.clear();  // a new response (redirect or 100-continue)
    return size * n;
  }
  if (line == "\r\n" || line == "\n") {
    // End of one response's headers: a body announced longer than the cap is refused before it is read.
    // Interim and redirect answers have no body of their own for the caller.
    long status = 0;
    // The status is asked of the handle because `resp->status` is not filled in until the first
    // body bytes or the end of the transfer.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    bool final_answer = status >= 200 && (status < 300 || status >= 400);
    // A redirect status without a Location header has nowhere to go, so it stays an ordinary
    // answer and its body reaches the caller.
    if (t->follow_here && redirect_status(status)) {
      const auto& h = t->resp->headers;
      t->redirecting = std::any_of(h.begin(), h.end(), [](const auto& kv) { return kv.first == "location"; });
    }
    // Without a usable announced length nothing is refused here; on_body still counts the bytes
    // against the cap.
    if (auto len = announced_length(t->resp->headers); final_answer && len && *len > t->cap) {
      t->too_large = true;
      return 0;
    }
    return size * n;
  }
  auto colon = line.find(':');
  // A line such as "Content-Length: 12\r\n" is stored as "content-length" and "12". Lower-case
  // names are what header(), announced_length and the search for "location" rely on. A line
  // without a colon is skipped but still reported as consumed.
  if (colon != std::string_view::npos) {
    std::string name = unicode::ascii_lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    t->resp->headers.emplace_back(std::move(name), std::string(value));
  }
  return size * n;
}

// Checks run in a fixed order: redirect, status, cap, delivery. So a refused status or an
// oversized chunk is stopped before on_data sees it.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Reporting the bytes as consumed drops them while letting the transfer end normally, which
  // perform_hop needs to pick up the redirect target.
  if (t->redirecting) return size * n;
  if (!t->status_seen) {
    t->status_seen = true;
    // Written straight into the response so that on_head finds the status beside the headers
    // already collected.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->resp->status);
    // Without on_data the request is an in-memory one, and its error status is left for the caller
    // to judge.
    if (t->on_data && t->refuse_error_status && error_status(t->resp->status)) t->status_failed = true;
    if (!t->status_failed && t->on_head && *t->on_head) (*t->on_head)(*t->resp);
  }
  std::string_view chunk(data, size * n);
  // The failed status is the answer of a stream; its body is not needed.
  if (t->status_failed) return CURL_WRITEFUNC_ERROR;
  // `received` never exceeds `cap`, so the subtraction cannot wrap, while adding the sizes first
  // could. With a cap of 100 and 90 bytes received, a chunk of 10 passes and one of 11 is refused
  // whole.
  if (chunk.size() > t->cap - t->received) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->received += chunk.size();
  if (!t->on_data) {
    t->body.append(chunk);  // an in-memory request keeps its whole body, whatever the status
    return size * n;
  }
  if (!(*t->on_data)(chunk)) {
    t->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * n;
}

// Reports are held back until body bytes have arrived and after a refused status. The total is 0
// while libcurl does not know it. Returning 0 lets the transfer go on.
int on_xfer(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->on_progress && *t->on_progress && !t->status_failed && dlnow > 0)
    (*t->on_progress)(static_cast<std::uint64_t>(dlnow), static_cast<std::uint64_t>(dltotal));
  return 0;
}

// One transfer. With `next`, redirects are not followed: a redirect answer gives its target there.
Result<HttpResponse> perform_hop(const HttpClient& client, const HttpRequest& req,
                                 const std::function<bool(std::string_view)>* on_data,
                                 const std::function<void(std::uint64_t, std::uint64_t)>* on_progress,
                                 const std::function<void(const HttpResponse&)>* on_head, std::string* next) {
  CurlEasy easy = client.make_easy(req.url);
  if (!easy) return fail(LauncherError::http("could not create a request handle"));
  HttpResponse resp;
  Transfer t{&resp, on_data, on_progress, easy.get(), on_head};
  // The caller's own cap wins; otherwise the presence of on_data picks 4 GiB for a stream or 32
  // MiB for a body kept in memory.
  t.cap = req.max_body.value_or(on_data ? kDefaultMaxStreamed : kDefaultMaxAnswer);
  t.refuse_error_status = req.refuse_error_status;
  t.follow_here = next != nullptr;
  CURL* c = easy.get();
  // Overrides the setting from make_easy, so that the caller can choose proxy, method and headers
  // anew for the next hop.
  if (next) curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (req.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent->c_str());
  CurlSlist list;
  // Appending returns the head of the list, so ownership is released to the call and taken back
  // from its result. The list must outlive the transfer, as libcurl does not copy it.
  for (auto& [k, v] : req.headers) list.reset(curl_slist_append(list.release(), (k + ": " + v).c_str()));
  // No "Expect: 100-continue" round trip for bodies.
  list.reset(curl_slist_append(list.release(), "Expect:"));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    // The size is given explicitly because a body may hold zero bytes, at which libcurl would
    // otherwise stop counting.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    // libcurl keeps this pointer without copying the data, so `req.body` must stay unchanged until
    // the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
  } else if (req.method == "POST" || req.method == "PUT") {
    // An explicit body of length zero; without one, a POST would make libcurl ask its read
    // callback for data, which reads standard input by default.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (on_progress && *on_progress) {
    // libcurl leaves the progress callback uncalled unless NOPROGRESS is switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_xfer);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(c);
  // Read again after the transfer, since an answer without a body never ran the status code in
  // on_body.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  char* eff = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff);
  // The address belongs to the handle, so it is copied before the handle goes away.
  resp.url = eff ? eff : req.url;
  http_log()->debug("{} {}: {}", req.method, resp.url,
                    rc == CURLE_OK ? std::to_string(resp.status) : curl_easy_strerror(rc));
  if (t.redirecting && rc == CURLE_OK) {
    char* target = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
    // libcurl gives the target as an absolute URL even when Location was relative. If there is
    // none, `next` stays empty and the caller takes this response as the final one.
    if (target) *next = target;
    return resp;
  }
  // An error status with an empty body never reaches on_body.
  if (on_data && req.refuse_error_status && error_status(resp.status)) t.status_failed = true;
  // The flags are looked at before `rc`: a refused status, a passed cap or an abort also leaves a
  // write error in `rc`, and its transport text would hide the real reason.
  if (t.status_failed) return fail(LauncherError::http(status_error(resp.status, resp.url)));
  if (t.too_large) return fail(too_large(req.url, t.cap));
  resp.body = t.body.take();
  if (t.aborted) return fail(LauncherError::http(fmt::format("request aborted for url ({})", req.url)));
  // The error buffer is preferred when libcurl filled it, as it is more specific than the general
  // text for the code.
  if (rc != CURLE_OK) return fail(LauncherError::http(transport_error(rc, req.url, errbuf[0] ? errbuf : nullptr)));
  return resp;
}

Result<HttpResponse> perform(const HttpClient& client, const HttpRequest& req,
                             const std::function<bool(std::string_view)>* on_data,
                             const std::function<void(std::uint64_t, std::uint64_t)>* on_progress,
                             const std::function<void(const HttpResponse&)>* on_head = nullptr) {
  // Without that proxy one transfer is enough and libcurl follows the redirects itself.
  if (!uppercase_http_proxy()) return perform_hop(client, req, on_data, on_progress, on_head, nullptr);
  // libcurl would keep a proxy set on the handle for every hop of a redirect; here each hop is a transfer of its
  // own and takes the proxy of its own scheme. The method and headers change as libcurl changes them.
  HttpRequest hop = req;
  for (long followed = 0;; ++followed) {
    std::string next;
    auto r = perform_hop(client, hop, on_data, on_progress, on_head, &next);
    // An error ends the chain, and so does an answer that left `next` empty, which is the final
    // response.
    if (!r || next.empty()) return r;
    // Ten redirects are followed, so up to eleven transfers run; a redirect in the eleventh answer
    // is the error.
    if (followed == kMaxRedirects)
      return fail(LauncherError::http(transport_error(
          CURLE_TOO_MANY_REDIRECTS, req.url, fmt::format("Maximum ({}) redirects followed", kMaxRedirects).c_str())));
    // A 303 turns every method but HEAD into GET; 301 and 302 do so for POST alone. A PUT answered
    // with 302, or a POST answered with 307, is sent again with its method and body.
    if (r->status == 303 ? hop.method != "HEAD" : (r->status == 301 || r->status == 302) && hop.method == "POST") {
      hop.method = "GET";
      hop.body.reset();
    }
    if (url_origin(next) != url_origin(hop.url))
      std::erase_if(hop.headers, [](const auto& kv) {
        auto name = unicode::ascii_lower(kv.first);
        return name == "authorization" || name == "cookie";
      });
    hop.url = std::move(next);
  }
}
}  // namespace

// Looked up on each call, so a logger registered later is picked up without restarting anything.
std::shared_ptr<spdlog::logger> http_log() {
  auto logger = spdlog::get(kHttpLog);
  return logger ? logger : spdlog::default_logger();
}

// Stored names are already lower-case, so lowering the argument is enough. With repeated headers
// the first one wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string lower = unicode::ascii_lower(name);
  for (auto& [k, v] : headers)
    if (k == lower) return v;
  return std::nullopt;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(std::string user_agent) {
  CURLcode rc = CURLE_OK;
  // libcurl's global setup must come before the first handle, and clients may be created on
  // several threads; the flag lets one of them run it while the others wait.
  std::call_once(g_curl_init, [&] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (rc != CURLE_OK) return fail(LauncherError::http(curl_easy_strerror(rc)));
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(user_agent)));
}

// Gives an empty pointer when libcurl cannot create a handle, so callers must test it. The string
// options are copied by libcurl, so `url` need not outlive the call.
CurlEasy HttpClient::make_easy(const std::string& url) const {
  CurlEasy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would be unsuitable in a program
  // with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Idle time-out: fewer than 1 byte/s for the idle time ends the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Read when the handle is made, so a later set_idle_timeout affects new handles, not transfers
  // under way.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idle_seconds_.load());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // Sets the lowest version accepted; newer TLS versions can still be negotiated.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  // The choice rests on the scheme of this URL, which is why `perform` makes a new handle for each
  // hop.
  if (const char* proxy = uppercase_http_proxy(); proxy && plain_http(url)) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy);
    // This proxy is for plain http only, and libcurl would keep it for a redirect to https.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  }
  return easy;
}

// The missing on_data is what selects the in-memory mode: the body is collected in the response
// and an error status is not a failure.
Result<HttpResponse> HttpClient::send(const HttpRequest& req) const { return perform(*this, req, nullptr, nullptr); }

Result<HttpResponse> HttpClient::get(const std::string& url, const Headers& headers) const {
  return send(HttpRequest{.method = "GET", .url = url, .headers = headers});
}

Result<nlohmann::json> HttpClient::get_json(const std::string& url, const Headers& headers) const {
  auto r = get(url, headers);
  if (!r) return fail(r.error());
  // Checked before parsing, so an HTML error page is reported by its status and not as a decoding
  // error.
  if (auto s = check_status(*r); !s) return fail(s.error());
  try {
    return nlohmann::json::parse(r->body);
  } catch (const nlohmann::json::exception& e) {
    return fail(LauncherError::http(fmt::format("error decoding response body: {}", e.what())));
  }
}

Result<HttpResponse> HttpClient::stream(const HttpRequest& req, const std::function<bool(std::string_view)>& on_data,
                                        const std::function<void(std::uint64_t, std::uint64_t)>& on_progress,
                                        const std::function<void(const HttpResponse&)>& on_head) const {
  // The addresses of the parameters suffice because `perform` is finished with them when it
  // returns. Empty functions also give non-null pointers, hence the double tests for on_head and
  // on_progress.
  return perform(*this, req, &on_data, &on_progress, &on_head);
}

// The empty text for other statuses is what check_success uses to recognise them. A 599 has no
// phrase, so it reads "HTTP status server error (599) for url (...)".
std::string status_error(long status, std::string_view url) {
  if (status < 400 || status > 599) return {};
  const char* kind = status < 500 ? "client" : "server";
  const char* r = reason(status);
  if (r) return fmt::format("HTTP status {} error ({} {}) for url ({})", kind, status, r, url);
  return fmt::format("HTTP status {} error ({}) for url ({})", kind, status, url);
}

// Lets 1xx and 3xx answers through as well as 2xx; check_success is the stricter test.
Result<void> check_status(const HttpResponse& r) {
  if (r.status >= 400 && r.status <= 599) return fail(LauncherError::http(status_error(r.status, r.url)));
  return {};
}

std::string status_line(long status) {
  const char* r = reason(status);
  return r ? fmt::format("{} {}", status, r) : fmt::format("{} <unknown status code>", status);
}

Result<void> check_success(const HttpResponse& r) {
  if (r.status >= 200 && r.status <= 299) return {};
  std::string text = status_error(r.status, r.url);
  // Reached by statuses outside 400-599: a 304 gives "HTTP status 304 Not Modified for url (...)".
  if (text.empty()) text = fmt::format("HTTP status {} for url ({})", status_line(r.status), r.url);
  return fail(LauncherError::http(std::move(text)));
}

std::string transport_error(CURLcode code, std::string_view url, const char* detail) {
  return fmt::format("error sending request for url ({}): {}", url, detail ? detail : curl_easy_strerror(code));
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "é" gives "%C3%A9" and a space
// "%20". The unsigned loop variable keeps `c >> 4` within 0-15 for bytes above 127.
std::string url_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const Headers& pairs) {
  std::string out;
  for (auto& [k, v] : pairs) {
    // Every pair adds at least "=", so an empty `out` reliably marks the first one. The pairs (a,
    // "1 2") and (b, "x&y") give "a=1%202&b=x%26y".
    if (!out.empty()) out += '&';
    out += url_encode(k) + "=" + url_encode(v);
  }
  return out;
}

namespace {
// The -1 for other characters lets form_unescape test a digit before using it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both digits must lie inside the text, so "%4" at the end is kept as written, while "%41+b"
// becomes "A b".
std::string form_unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;  // a stray "%" stays as it is
    }
  }
  // UTF-8 is repaired after all escapes are decoded, because one character can be spread over
  // several of them.
  return unicode::lossy_utf8(out);
}
}  // namespace

// Splits before unescaping, so an escaped "&" or "=" stays part of its name or value. "a=1&&b"
// gives (a, "1") and (b, ""): empty pairs are skipped and a missing "=" means an empty value.
Headers form_decode(std::string_view query) {
  Headers out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    out.emplace_back(form_unescape(name), form_unescape(value));
  }
  return out;
}

// Expects lower-case names, as on_header stores them. A content coding anywhere in the list
// overrides a length already found.
std::optional<std::uint64_t> announced_length(const Headers& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : headers) {
    if (name == "content-encoding" && !value.empty() && unicode::ascii_lower(value) != "identity") return std::nullopt;
    if (name != "content-length") continue;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The number must fill the whole value: "12, 12" or one too big for 64 bits is ignored. Of
    // several valid lengths the last counts.
    if (ec == std::errc{} && end == value.data() + value.size()) length = n;
  }
  return length;
}

LauncherError too_large(std::string_view url, std::uint64_t cap) {
  return LauncherError::http(fmt::format("answer too large: {} (over {} bytes)", url, cap));
}

// The path is cut off first, as an "@" or ":" in it would mislead the later steps. User
// information goes next, up to the last "@", then the port. The letter case is kept.
std::string url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  auto end = url.find_first_of("/?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (!url.empty() && url.front() == '[') {
    auto close = url.find(']');
    return std::string(url.substr(0, close == std::string_view::npos ? url.size() : close + 1));
  }
  if (auto colon = url.find(':'); colon != std::string_view::npos) url = url.substr(0, colon);
  return std::string(url);
}

}  // namespace morva::net
