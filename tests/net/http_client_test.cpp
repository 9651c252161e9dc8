#include "net/http.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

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
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client = *HttpClient::create("MorvaLauncher/test");
  }
  void TearDown() override {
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
  EXPECT_EQ(moved->url, url("/agent"));
  auto other = client->send({.url = url("/agent"), .user_agent = "MorvaLauncher/0.1"});
  EXPECT_EQ(other->body, "MorvaLauncher/0.1");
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
  EXPECT_EQ(missing.error().message(), "http: HTTP status client error (404 Not Found) for url (" + url("/missing") + ")");
  EXPECT_EQ(client->get_json(url("/broken")).error().message(),
            "http: HTTP status server error (503 Service Unavailable) for url (" + url("/broken") + ")");
  auto bad = client->get_json(url("/notjson"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("http: error decoding response body")) << bad.error().message();
  EXPECT_EQ((*client->get_json(url("/json")))["a"], 1);
  // A plain send reports a status as a response, not an error.
  auto plain = client->get(url("/missing"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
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
  EXPECT_EQ(last_progress, 1u << 20);
  EXPECT_TRUE(r->body.empty());

  auto aborted = client->stream({.url = url("/big")}, [](std::string_view) { return false; });
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind(), ErrorKind::Http);

  bool any = false;
  auto status = client->stream({.url = url("/missing")}, [&](std::string_view) { any = true; return true; });
  ASSERT_FALSE(status);
  EXPECT_FALSE(any);
}

TEST(UrlHelpers, EncodeAndHost) {
  EXPECT_EQ(url_encode("a b/ä~"), "a%20b%2F%C3%A4~");
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {{"https://dl.morva.art", "dl.morva.art"},
               {"http://127.0.0.1:8080/x", "127.0.0.1"},
               {"https://user@host.example:443/p?q", "host.example"},
               {"http://[::1]:9/x", "[::1]"}};
  for (const auto& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace morva::net
