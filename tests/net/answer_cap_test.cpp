// Size caps on answers: a Content-Length over the cap is refused before the body is read, a body that runs past
// it is cut and refused, and a streamed file never grows past the size its job states.
#include <httplib.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/download.hpp"
#include "net/http.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva::net {
namespace {

constexpr std::uint64_t kHuge = 3ull << 30;          // what the announcing routes claim
constexpr std::size_t kServeLimit = 64u << 20;        // what any route sends at most before it hangs up
constexpr std::size_t kPiece = 64u << 10;
constexpr std::uint64_t kSmallCap = 1u << 20;

// A loopback server whose bodies are made while they are sent, counting every byte it hands to the socket.
class LazyServer {
 public:
  LazyServer() {
    // "/announce/<type>": announces 3 GiB; "/chunked/<bytes>/<type>": chunked, exactly <bytes>; "/exact/<bytes>".
    server_.Get(R"(/announce/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content_provider(kHuge, type(req.matches[1]), [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= kServeLimit) return false;  // hang up: the test never needs more
        return write(sink, kPiece);
      });
    });
    server_.Get(R"(/chunked/(\d+)/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::size_t total = std::stoull(req.matches[1]);
      res.set_chunked_content_provider(type(req.matches[2]), [this, total](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= total || offset >= kServeLimit) {
          sink.done();
          return true;
        }
        return write(sink, std::min(kPiece, total - offset));
      });
    });
    server_.Get(R"(/exact/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoull(req.matches[1]), '['), "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LazyServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::uint64_t sent() const { return sent_.load(); }

 private:
  static std::string type(const std::string& name) { return name == "json" ? "application/json" : "application/octet-stream"; }
  bool write(httplib::DataSink& sink, std::size_t n) {
    static const std::string piece(kPiece, '[');
    if (!sink.write(piece.data(), n)) return false;
    sent_ += n;
    return true;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<std::uint64_t> sent_{0};
};

struct AnswerCap : ::testing::Test {
  AnswerCap() {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      ::unsetenv(v);
  }
  static std::string too_large(const std::string& url, std::uint64_t cap) {
    return "http: answer too large: " + url + " (over " + std::to_string(cap) + " bytes)";
  }
  LazyServer server;
  std::shared_ptr<HttpClient> client = *HttpClient::create("MorvaLauncher/test");
};

TEST_F(AnswerCap, AnnouncedLengthOverTheCapIsRefusedBeforeTheBody) {
  // The JSON reader's own cap, with no setting by the caller.
  std::string json_url = server.url("/announce/json");
  auto start = std::chrono::steady_clock::now();
  auto doc = client->get_json(json_url);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), too_large(json_url, kDefaultMaxAnswer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(server.sent(), kServeLimit / 2) << "the body was read";

  // A stream with a cap of its own: not one byte reaches the caller.
  std::string bin_url = server.url("/announce/bin");
  std::uint64_t delivered = 0;
  auto streamed = client->stream({.url = bin_url, .max_body = kSmallCap}, [&](std::string_view chunk) {
    delivered += chunk.size();
    return true;
  });
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().message(), too_large(bin_url, kSmallCap));
  EXPECT_EQ(delivered, 0u);
}

TEST_F(AnswerCap, BodyRunningPastTheCapIsCutAndRefused) {
  struct Case {
    std::string path;
    std::optional<std::uint64_t> cap;  // none: the default of the call
    bool stream;
    bool refused;
  } cases[] = {
      {"/chunked/8388608/bin", kSmallCap, false, true},
      {"/chunked/8388608/bin", kSmallCap, true, true},
      {"/chunked/8388608/json", kSmallCap, false, true},  // compressed on the wire, decoded past the cap
      {"/chunked/1048576/bin", kSmallCap, false, false},  // exactly the cap
      {"/exact/1048576", kSmallCap, false, false},
      {"/exact/1048577", kSmallCap, true, true},
      {"/chunked/41943040/bin", std::nullopt, false, true},  // 40 MiB against the default cap of a JSON answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.stream ? " streamed" : " read whole"));
    std::string url = server.url(c.path);
    HttpRequest req{.url = url, .max_body = c.cap};
    std::uint64_t delivered = 0;
    Result<HttpResponse> r = c.stream ? client->stream(req, [&](std::string_view chunk) {
      delivered += chunk.size();
      return true;
    })
                                      : client->send(req);
    std::uint64_t cap = c.cap.value_or(kDefaultMaxAnswer);
    if (!c.refused) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->body.size(), cap);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Http);
    EXPECT_EQ(r.error().message(), too_large(url, cap));
    EXPECT_LE(delivered, cap);
  }
}

struct StreamedDownloadCap : AnswerCap {
  test::TempDir dir;
};

TEST_F(StreamedDownloadCap, BodyLongerThanTheStatedSizeLeavesNothing) {
  const std::uint64_t size = 1000;
  for (std::string path : {"/announce/bin", "/chunked/8388608/bin", "/exact/1001"}) {
    SCOPED_TRACE(path);
    fs::path target = dir / "files" / (path.substr(1, 5) + ".jar");
    auto r = download(*client, DownloadJob{.url = server.url(path), .path = target, .sha1 = std::nullopt, .size = size});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), too_large(server.url(path), size));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path(target))));
  }
  // The stated size itself arrives.
  fs::path fits = dir / "files" / "fits.jar";
  ASSERT_TRUE(download(*client, DownloadJob{.url = server.url("/exact/1000"), .path = fits, .sha1 = std::nullopt,
                                            .size = size}));
  EXPECT_EQ(fs::file_size(fits), size);
}

TEST_F(StreamedDownloadCap, TemporaryNameIsNeverWrittenThroughALink) {
  fs::path outside = dir / "outside.txt";
  test::write_file(outside, "keep me");
  fs::path target = dir / "files" / "x.jar";
  fs::create_directories(target.parent_path());
  fs::create_symlink(outside, temp_path(target));
  std::string body(1000, '[');
  auto r = download(*client, DownloadJob{.url = server.url("/exact/1000"), .path = target,
                                         .sha1 = crypto::sha1_hex(body), .size = std::nullopt});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(test::read_file(outside), "keep me");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(test::read_file(target), body);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path(target))));
}

}  // namespace
}  // namespace morva::net
