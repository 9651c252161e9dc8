#include "net/download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "util/crypto.hpp"
#include "util/fs.hpp"
#include "util/unicode.hpp"

namespace morva::net {

namespace {

// Temporary files in use anywhere in the process. Two jobs with one temporary name never run at once.
class TempClaims {
 public:
  bool try_claim(const std::string& key) {
    std::lock_guard lock(mutex_);
    return held_.insert(key).second;
  }
  void release(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(key);
    }
    cv_.notify_all();
  }
  // Blocks until at least one of `keys` is free.
  void wait_any(const std::vector<std::string>& keys) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] {
      for (const auto& k : keys)
        if (!held_.contains(k)) return true;
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> held_;
};

TempClaims& claims() {
  static TempClaims c;
  return c;
}

std::string claim_key(const fs::path& temp) {
  std::error_code ec;
  fs::path abs = fs::absolute(temp, ec);
  return (ec ? temp : abs).lexically_normal().string();
}

// One temporary name held by a job; given back when the job ends, however it ends.
class Claim {
 public:
  explicit Claim(std::string key) : key_(std::move(key)) {}
  Claim(Claim&& o) noexcept : key_(std::move(o.key_)) { o.key_.clear(); }
  Claim& operator=(Claim&&) = delete;
  ~Claim() {
    if (!key_.empty()) claims().release(key_);
  }

 private:
  std::string key_;
};

// A job that has been started but does not hold its temporary name yet.
struct Pending {
  std::size_t index = 0;
  DownloadJob job;
  std::string key;
};

struct Transfer {
  std::size_t index = 0;
  DownloadJob job;
  fs::path temp;
  Claim claim;
  CurlEasy easy;
  int fd = -1;
  bool discard_partial = false;  // delete the temporary file unless it was renamed into place
  bool temp_made = false;
  std::uint64_t cap = 0;  // the stated size, else a generous cap
  std::uint64_t received = 0;
  bool too_large = false;
  Headers head;  // of the response being received: only the length and its coding
  crypto::Sha1 hash;
  std::optional<LauncherError> error;  // set by the write callback
  char errbuf[CURL_ERROR_SIZE] = {0};

  Transfer(std::size_t i, DownloadJob j, Claim c)
      : index(i), job(std::move(j)), temp(temp_path(job.path)), claim(std::move(c)),
        cap(job.size.value_or(kDefaultMaxStreamed)) {}
  Transfer(const Transfer&) = delete;
  // Runs before `claim` lets the temporary name go.
  ~Transfer() {
    if (fd >= 0) ::close(fd);
    if (discard_partial && temp_made) ::unlink(temp.c_str());
  }

  // Creates (or truncates) the temporary file once the response is known not to be an error.
  Result<void> open_temp() {
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599) {
      char* eff = nullptr;
      curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &eff);
      return fail(LauncherError::http(status_error(status, eff ? eff : job.url)));
    }
    // A leftover from an earlier attempt goes first; the new file is made afresh, never through a link.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(LauncherError::io_errno(errno));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(LauncherError::io_errno(errno));
    temp_made = true;
    return {};
  }
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->head.clear();  // a new response (redirect or 100-continue)
    return size * n;
  }
  if (line == "\r\n" || line == "\n") {
    // A file announced longer than the cap is refused before it is read (an error status fails on its own).
    long status = 0;
    curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (auto len = announced_length(t->head); status >= 200 && status < 300 && len && *len > t->cap) {
      t->too_large = true;
      return 0;
    }
    return size * n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name = unicode::ascii_lower(line.substr(0, colon));
  if (name != "content-length" && name != "content-encoding") return size * n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  t->head.emplace_back(std::move(name), std::string(value));
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (t->fd < 0) {
    if (auto r = t->open_temp(); !r) {
      t->error = r.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (len > t->cap - t->received) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->received += len;
  t->hash.update(std::string_view(data, len));
  const char* p = data;
  std::size_t left = len;
  while (left > 0) {
    ssize_t w = ::write(t->fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t->error = LauncherError::io_errno(w < 0 ? errno : EIO);
      return CURL_WRITEFUNC_ERROR;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return len;
}

// Status, close, digest comparison and rename of a finished transfer.
Result<void> finish(Transfer& t, CURLcode rc) {
  if (t.error) return fail(*t.error);
  if (t.too_large) {
    // Nothing of an answer over the cap stays, whatever the stream keeps of other failures.
    if (t.fd >= 0) ::close(std::exchange(t.fd, -1));
    if (t.temp_made) ::unlink(t.temp.c_str());
    t.temp_made = false;
    return fail(too_large(t.job.url, t.cap));
  }
  if (rc != CURLE_OK) {
    const char* detail = t.errbuf[0] ? t.errbuf : curl_easy_strerror(rc);
    if (t.fd >= 0)  // the body had begun
      return fail(LauncherError::http(fmt::format("error reading response body from url ({}): {}", t.job.url, detail)));
    return fail(LauncherError::http(transport_error(rc, t.job.url, detail)));
  }
  if (t.fd < 0) {  // empty body, or an error status without one
    if (auto r = t.open_temp(); !r) return r;
  }
  int fd = std::exchange(t.fd, -1);
  if (::close(fd) != 0) return fail(LauncherError::io_errno(errno));
  std::string digest = t.hash.hex_digest();
  if (t.job.sha1 && digest != *t.job.sha1) {
    ::unlink(t.temp.c_str());
    t.temp_made = false;
    return fail(LauncherError::hash_mismatch(t.job.path.string()));
  }
  if (::rename(t.temp.c_str(), t.job.path.c_str()) != 0) return fail(LauncherError::io_errno(errno));
  t.temp_made = false;
  return {};
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// The transfers of one stream; removes every easy handle from the multi handle before either goes.
class Stream {
 public:
  Stream(const HttpClient& client, bool discard_partial)
      : client_(client), discard_partial_(discard_partial), multi_(curl_multi_init()) {}
  Stream(const Stream&) = delete;
  ~Stream() {
    for (auto& [easy, t] : active_) curl_multi_remove_handle(multi_.get(), easy);
    active_.clear();
    waiting_.clear();
  }

  Result<void> run(const JobSource& next, std::size_t max_in_flight, const JobDone& done) {
    if (!multi_) return fail(LauncherError::http("could not create a transfer set"));
    bool exhausted = false;
    std::size_t created = 0;
    auto report = [&](std::size_t index) {
      if (done) done(index);
    };
    for (;;) {
      while (!exhausted && (max_in_flight == 0 || active_.size() + waiting_.size() < max_in_flight)) {
        auto job = next();
        if (!job) return fail(job.error());
        if (!*job) {
          exhausted = true;
          break;
        }
        std::string key = claim_key(temp_path((*job)->path));
        waiting_.push_back(Pending{created++, std::move(**job), std::move(key)});
      }

      // A job looks at what is on disk only once it holds its temporary name, so a job that had to wait
      // sees the file that the other one put in place.
      bool kept_any = false;
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (!claims().try_claim(it->key)) {
          ++it;
          continue;
        }
        Claim claim(it->key);
        Pending p = std::move(*it);
        it = waiting_.erase(it);
        if (keep_present(p.job)) {
          report(p.index);
          kept_any = true;
          continue;
        }
        auto t = std::make_unique<Transfer>(p.index, std::move(p.job), std::move(claim));
        t->discard_partial = discard_partial_;
        if (auto r = start(*t); !r) return r;
        CURL* easy = t->easy.get();
        active_.emplace(easy, std::move(t));
      }

      if (active_.empty()) {
        if (waiting_.empty()) {
          if (exhausted) return {};
          continue;
        }
        if (kept_any) continue;
        std::vector<std::string> keys;
        for (const auto& p : waiting_) keys.push_back(p.key);
        claims().wait_any(keys);
        continue;
      }

      int running = 0;
      CURLMcode mc = curl_multi_perform(multi_.get(), &running);
      if (mc != CURLM_OK) return fail(LauncherError::http(curl_multi_strerror(mc)));
      bool finished_any = false;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode rc = msg->data.result;
        auto node = active_.extract(easy);
        if (node.empty()) continue;
        curl_multi_remove_handle(multi_.get(), easy);
        std::unique_ptr<Transfer> t = std::move(node.mapped());
        auto r = finish(*t, rc);
        std::size_t index = t->index;
        t.reset();
        if (!r) return r;
        report(index);
        finished_any = true;
      }
      if (!finished_any && !kept_any) {
        // Jobs waiting for a temporary file held elsewhere are looked at again after a short wait.
        int timeout_ms = waiting_.empty() ? 1000 : 50;
        mc = curl_multi_poll(multi_.get(), nullptr, 0, timeout_ms, nullptr);
        if (mc != CURLM_OK) return fail(LauncherError::http(curl_multi_strerror(mc)));
      }
    }
  }

 private:
  Result<void> start(Transfer& t) {
    if (auto r = fsx::ensure_parent(t.job.path); !r) return r;
    t.easy = client_.make_easy(t.job.url);
    if (!t.easy) return fail(LauncherError::http("could not create a request handle"));
    CURL* c = t.easy.get();
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 128L * 1024);
    CURLMcode mc = curl_multi_add_handle(multi_.get(), c);
    if (mc != CURLM_OK) return fail(LauncherError::http(curl_multi_strerror(mc)));
    return {};
  }

  const HttpClient& client_;
  bool discard_partial_ = false;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::map<CURL*, std::unique_ptr<Transfer>> active_;
  std::deque<Pending> waiting_;
};

}  // namespace

fs::path temp_path(const fs::path& path) {
  fs::path t = path;
  t.replace_extension("part");
  return t;
}

bool keep_present(const DownloadJob& job) {
  struct stat st {};
  if (::stat(job.path.c_str(), &st) != 0) return false;
  if (job.size && static_cast<std::uint64_t>(st.st_size) == *job.size) return true;
  if (!job.sha1) return !job.size;
  auto content = fsx::read_file(job.path);
  return content && crypto::sha1_hex(*content) == *job.sha1;
}

Result<void> run_stream(const HttpClient& client, const JobSource& next, const StreamOptions& options,
                        const JobDone& done) {
  Stream s(client, options.discard_partial);
  return s.run(next, options.max_in_flight, done);
}

Result<void> run_stream(const HttpClient& client, const JobSource& next, std::size_t max_in_flight,
                        const JobDone& done) {
  return run_stream(client, next, StreamOptions{.max_in_flight = max_in_flight}, done);
}

Result<void> run_stream(const HttpClient& client, std::vector<DownloadJob> jobs, std::size_t max_in_flight,
                        const JobDone& done) {
  std::size_t i = 0;
  JobSource next = [&]() -> Result<std::optional<DownloadJob>> {
    if (i >= jobs.size()) return std::optional<DownloadJob>{};
    return std::optional<DownloadJob>(std::move(jobs[i++]));
  };
  return run_stream(client, next, max_in_flight, done);
}

Result<void> download(const HttpClient& client, DownloadJob job) {
  std::vector<DownloadJob> jobs;
  jobs.push_back(std::move(job));
  return run_stream(client, std::move(jobs), 1);
}

}  // namespace morva::net
