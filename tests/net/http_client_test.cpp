/*
 * Sends real requests through HttpClient to an httplib server on a free loopback port and checks
 * responses, error texts, streaming and the choice of proxy. The fixture starts the server on its
 * own thread before it creates the client, and stops it before joining that thread. Two routes
 * carry most of the tests: "/agent" returns the User-Agent it received, which also proves that an
 * answer came from the origin, and "/missing" gives a 404. For the proxy test, FakeProxy instances
 * stand between client and origin and record what reaches them.
 */
#include "net/http.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <list>
#include <mutex>
#include <thread>

#include "test_env.hpp"

namespace morva::net {
namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
    server.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    // Returns the content type and the body joined by "|", so one comparison covers both.
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/agent"); });
    server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"a":1})", "application/json");
    });
    server.Get("/notjson", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    // Binding happens here and not in the thread, so the port is known before any URL is built.
    // listen_after_bind blocks until stop() and therefore needs a thread of its own.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client = *HttpClient::create("MorvaLauncher/test");
  }
  void TearDown() override {
    // stop() makes listen_after_bind return; without it the join would wait forever, and
    // destroying a thread that was not joined would end the program.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& p) { return "http://127.0.0.1:" + std::to_string(port) + p; }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::shared_ptr<HttpClient> client;
};

TEST_F(HttpClientTest, SendsAgentFollowsRedirectsAndPostsBodies) {
  auto r = client->get(url("/agent"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "MorvaLauncher/test");
  auto moved = client->get(url("/moved"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->body, "MorvaLauncher/test");
  // After a redirect the response carries the address that finally answered, not the one asked
  // for.
  EXPECT_EQ(moved->url, url("/agent"));
  auto other = client->send({.url = url("/agent"), .user_agent = "MorvaLauncher/0.1"});
  EXPECT_EQ(other->body, "MorvaLauncher/0.1");
  // Values are percent-encoded, with a space as %20 and not "+". The "&" inside "x/y&z" becomes
  // %26, so it cannot be taken for the separator between two fields.
  auto post = client->send({.method = "POST",
                            .url = url("/echo"),
                            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                            .body = form_encode({{"client_id", "a b"}, {"scope", "x/y&z"}})});
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, "application/x-www-form-urlencoded|client_id=a%20b&scope=x%2Fy%26z");
}

TEST_F(HttpClientTest, StatusAndDecodingErrors) {
  auto missing = client->get_json(url("/missing"));
  ASSERT_FALSE(missing);
  // get_json turns a status into an error and words it by class: 4xx is a client error, 5xx a
  // server error, each with its reason phrase and the URL. The full text is compared, so a change
  // of wording breaks this test.
  EXPECT_EQ(missing.error().message(), "http: HTTP status client error (404 Not Found) for url (" + url("/missing") + ")");
  EXPECT_EQ(client->get_json(url("/broken")).error().message(),
            "http: HTTP status server error (503 Service Unavailable) for url (" + url("/broken") + ")");
  auto bad = client->get_json(url("/notjson"));
  ASSERT_FALSE(bad);
  // Only the beginning is fixed here, which leaves room for details after it.
  EXPECT_TRUE(bad.error().message().starts_with("http: error decoding response body")) << bad.error().message();
  EXPECT_EQ((*client->get_json(url("/json")))["a"], 1);
  // A plain send reports a status as a response, not an error.
  auto plain = client->get(url("/missing"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
  // Relies on nothing listening on port 1 of the loopback address, so the connection itself fails
  // and there is no status to report.
  auto refused = client->get("http://127.0.0.1:1/x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("http: error sending request for url (http://127.0.0.1:1/x)"));
}

TEST_F(HttpClientTest, StreamingDeliversChunksAndCanAbort) {
  std::size_t got = 0;
  std::uint64_t last_progress = 0;
  auto r = client->stream({.url = url("/big")}, [&](std::string_view chunk) { got += chunk.size(); return true; },
                          [&](std::uint64_t now, std::uint64_t) { last_progress = now; });
  ASSERT_TRUE(r);
  EXPECT_EQ(got, 1u << 20);
  // Progress is a running total and not the size of the last chunk, so its final value equals the
  // 1048576 bytes of the body.
  EXPECT_EQ(last_progress, 1u << 20);
  EXPECT_TRUE(r->body.empty());

  // Returning false from the chunk callback stops the transfer, and the caller sees that as an
  // Http error rather than a short success.
  auto aborted = client->stream({.url = url("/big")}, [](std::string_view) { return false; });
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind(), ErrorKind::Http);

  bool any = false;
  // Unlike get, stream reports a 404 as an error.
  auto status = client->stream({.url = url("/missing")}, [&](std::string_view) { any = true; return true; });
  ASSERT_FALSE(status);
  EXPECT_FALSE(any);
}

// A loopback proxy: records each request line it gets ("GET http://…", "CONNECT host:port") and answers
// "via proxy"; "/hop-https" and "/hop-http" answer with a redirect to the origin's "/agent" under that scheme;
// a tunnel (CONNECT) is refused.
class FakeProxy {
 public:
  explicit FakeProxy(int origin_port) {
    // The handler runs before routing and answers everything itself, CONNECT included, so no
    // routes are needed. A proxied plain request carries the whole URL as its target, which is why
    // the paths are matched by their ending.
    server_.set_pre_routing_handler([this, origin_port](const httplib::Request& req, httplib::Response& res) {
      {
        // Handlers run on the server's threads while the test reads the list from its own.
        std::lock_guard lock(mutex_);
        seen_.push_back(req.method + " " + req.target);
      }
      auto origin = "://127.0.0.1:" + std::to_string(origin_port) + "/agent";
      if (req.method == "CONNECT")
        res.status = 403;
      else if (req.target.ends_with("/hop-https"))
        res.set_redirect("https" + origin);
      else if (req.target.ends_with("/hop-http"))
        res.set_redirect("http" + origin);
      else
        res.set_content("via proxy", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The handler uses mutex_ and seen_, which are destroyed before server_ because members go in
  // reverse order. Stopping and joining first makes sure that no handler is still running by then.
  ~FakeProxy() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The methods of the requests seen since the last call.
  std::vector<std::string> take_methods() {
    // Held over both the copy and the clear, so a request recorded in between cannot get lost.
    std::lock_guard lock(mutex_);
    std::vector<std::string> methods;
    for (auto& line : seen_) methods.push_back(line.substr(0, line.find(' ')));
    seen_.clear();
    return methods;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(HttpClientTest, ProxiesFromTheEnvironmentInBothCases) {
  FakeProxy proxy(port), second(port);
  const std::string via = proxy.url(), via_second = second.url();
  const std::string dead = "http://127.0.0.1:1";  // a proxy that refuses connections
  // An https request fails whichever way it goes, since the origin has no TLS and the proxies
  // refuse tunnels. What tells the ways apart is proxy_saw: a CONNECT means the proxy was asked,
  // an empty list means it was passed by.
  const std::string https = "https://127.0.0.1:" + std::to_string(port) + "/agent";  // the origin speaks no TLS
  enum Outcome { Direct, ViaProxy, Failed };
  // In the rows about precedence the losing variable or the winning one points to the dead proxy,
  // so a wrong choice changes the outcome. The redirect rows show that the proxy is chosen anew
  // for each hop: to http, the same proxy sees GET twice; to https, HTTP_PROXY no longer applies,
  // and the second hop goes direct or, with HTTPS_PROXY set, as a CONNECT to the second proxy.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    std::string url;  // empty: the origin's /agent over http
    std::vector<std::string> proxy_saw;  // the second proxy's requests with "2:"
    Outcome outcome;
  } cases[] = {
      {"no variable", {}, "", {}, Direct},
      {"http_proxy", {{"http_proxy", via}}, "", {"GET"}, ViaProxy},
      {"HTTP_PROXY", {{"HTTP_PROXY", via}}, "", {"GET"}, ViaProxy},
      {"http_proxy wins over HTTP_PROXY", {{"http_proxy", via}, {"HTTP_PROXY", dead}}, "", {"GET"}, ViaProxy},
      {"HTTP_PROXY loses to http_proxy", {{"http_proxy", dead}, {"HTTP_PROXY", via}}, "", {}, Failed},
      {"all_proxy", {{"all_proxy", via}}, "", {"GET"}, ViaProxy},
      {"ALL_PROXY", {{"ALL_PROXY", via}}, "", {"GET"}, ViaProxy},
      {"HTTP_PROXY wins over ALL_PROXY", {{"HTTP_PROXY", via}, {"ALL_PROXY", dead}}, "", {"GET"}, ViaProxy},
      {"https_proxy is not for http", {{"https_proxy", via}}, "", {}, Direct},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", via}}, "", {}, Direct},
      {"NO_PROXY with HTTP_PROXY", {{"HTTP_PROXY", via}, {"NO_PROXY", "127.0.0.1"}}, "", {}, Direct},
      {"no_proxy with HTTP_PROXY", {{"HTTP_PROXY", via}, {"no_proxy", "127.0.0.1"}}, "", {}, Direct},
      {"NO_PROXY with http_proxy", {{"http_proxy", via}, {"NO_PROXY", "127.0.0.1"}}, "", {}, Direct},
      {"no_proxy with ALL_PROXY", {{"ALL_PROXY", via}, {"no_proxy", "127.0.0.1"}}, "", {}, Direct},
      {"NO_PROXY naming another host", {{"HTTP_PROXY", via}, {"NO_PROXY", "example.org"}}, "", {"GET"}, ViaProxy},
      {"https_proxy for https", {{"https_proxy", via}}, https, {"CONNECT"}, Failed},
      {"HTTPS_PROXY for https", {{"HTTPS_PROXY", via}}, https, {"CONNECT"}, Failed},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", via}}, https, {}, Failed},
      {"HTTP_PROXY, redirect to http", {{"HTTP_PROXY", via}}, url("/hop-http"), {"GET", "GET"}, ViaProxy},
      {"HTTP_PROXY, redirect to https", {{"HTTP_PROXY", via}}, url("/hop-https"), {"GET"}, Failed},
      {"HTTP_PROXY, redirect to https under HTTPS_PROXY", {{"HTTP_PROXY", via}, {"HTTPS_PROXY", via_second}},
       url("/hop-https"), {"GET", "2:CONNECT"}, Failed},
  };
  for (const auto& c : cases) {
    // Covers all eight names, so neither the outer environment nor an earlier row can influence
    // this one. The list builds its elements in place and does not move them when it grows.
    std::list<test::EnvVar> env;  // each variable set as the row says, or unset; put back after the row
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      // The comparison goes through string_view to compare the characters; two const char* would
      // be compared by address.
      auto set = std::find_if(c.env.begin(), c.env.end(),
                              [&](const auto& kv) { return kv.first == std::string_view(name); });
      env.emplace_back(name, set == c.env.end() ? std::nullopt : std::optional<std::string>(set->second));
    }
    auto r = client->get(c.url.empty() ? url("/agent") : c.url);
    // Taking the methods also empties the record for the next row. The second proxy's entries are
    // appended after the first one's, so the combined list is ordered by proxy and not by time.
    auto saw = proxy.take_methods();
    for (auto& m : second.take_methods()) saw.push_back("2:" + m);
    EXPECT_EQ(saw, c.proxy_saw) << c.name;
    Outcome got = !r ? Failed : r->body == "via proxy" ? ViaProxy : Direct;
    EXPECT_EQ(got, c.outcome) << c.name << ": " << (r ? r->body : r.error().message());
    // Direct above only means that the answer was not the proxy's text; this makes sure that it
    // came from the origin's "/agent".
    if (r && c.outcome == Direct) EXPECT_EQ(r->body, "MorvaLauncher/test") << c.name;
  }
}

TEST(UrlHelpers, EncodeAndHost) {
  // Encoding works on bytes: "ä" is two bytes in UTF-8 and gives %C3%A4, while "~" is unreserved
  // and stays as it is.
  EXPECT_EQ(url_encode("a b/ä~"), "a%20b%2F%C3%A4~");
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {{"https://dl.morva.art", "dl.morva.art"},
               {"http://127.0.0.1:8080/x", "127.0.0.1"},
               {"https://user@host.example:443/p?q", "host.example"},
               {"http://[::1]:9/x", "[::1]"}};
  // Scheme, user, port, path and query are dropped. An IPv6 address keeps its brackets, and the
  // colons inside them must not be taken for the start of the port.
  for (const auto& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace morva::net
