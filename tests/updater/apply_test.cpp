/*
 * Drives the launcher's self-update against a fake download server and a scratch folder. ApplyTest
 * supplies a Host whose script start and process exit merely record the call, so a run can finish
 * without ending the test process. A successful run reads the manifest, downloads the asset to the
 * temp folder, checks it, writes and starts a script and then has the process ended. The tests
 * break that chain at different steps and look at what remains, while the free tests at the end
 * take the check, the choice of target, the exit and the command separately.
 */
#include "updater/apply.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "commands/parts.hpp"
#include "fake_download_server.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva::updater {
namespace {

using test::FakeDownloadServer;

// Fills up with a repeating alphabet that depends on the position alone: index 27 gets 27 % 26 =
// 1, a 'b'. The same head and size therefore give the same bytes, and a digest can be computed
// from a second call.
std::string padded(std::string head, std::size_t size) {
  std::string s = std::move(head);
  s.reserve(size);
  while (s.size() < size) s += static_cast<char>('a' + s.size() % 26);
  // Matters only when the head is longer than `size`; it is then cut.
  s.resize(size);
  return s;
}
// The literal is split after "\x7f" because a hex escape takes every hex digit that follows, and
// the E of "ELF" is one.
std::string elf(std::size_t size) {
  return padded(
      "\x7f"
      "ELF\x02\x01\x01",
      size);
}
// Starts with the signature of an ar archive and its first member, which is how a Debian package
// begins.
std::string deb(std::size_t size) { return padded("!<arch>\ndebian-binary   ", size); }
std::string html(std::size_t size) { return padded("<!DOCTYPE html><html><body>Wartung", size); }

// Yields 0 when the file cannot be examined, so a missing file fails a comparison with 0755. The
// mask drops the file type and keeps the permission bits together with setuid, setgid and sticky.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool folder_empty(const fs::path& p) { return fs::is_empty(p); }

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::Endpoints e = net::Endpoints::real();
    // Set before the state is made, since the state is given these endpoints.
    e.maker_download_base = server.base();
    state = test::make_state(dir / "data", e);
    app = std::make_shared<test::RecordingApp>();
    target = dir / "opt/l/launcher";
    test::write_file(target, "old launcher");
    fs::create_directories(dir / "tmp");
    host.exe = target;
    host.temp_dir = dir / "tmp";
    // Fixed values make the file names and the script text predictable: the pid 4242 appears in
    // both the download's and the script's name.
    host.pid = 4242;
    host.start_time = "987654";
    host.start_script = [this](const fs::path& script) -> Result<void> {
      started.push_back(script);
      return {};
    };
    // The callback shares ownership of the promise, so a call that comes late still finds it
    // alive. The future is shared so that it can be waited on more than once.
    auto exited = std::make_shared<std::promise<void>>();
    exit_called = exited->get_future().share();
    host.exit_process = [exited] { exited->set_value(); };
  }

  // A manifest whose Linux executable is `body` with the given digest.
  void serve_elf(std::string body, std::optional<std::string> sha1,
                 std::string content_type = "application/octet-stream", bool chunked = false) {
    OJson m = {{"version", "0.18.0"}, {"url", server.base() + "/generic"}, {"url_linux", server.base() + "/asset"}};
    // Without a digest the key is missing from the manifest altogether, not null.
    if (sha1) m["sha1_linux"] = *sha1;
    server.set("/launcher-version.json", {m.dump(), 200, "application/json"});
    // `body` is moved from here, so a caller that needs the bytes afterwards must keep its own
    // copy.
    server.set("/asset", {std::move(body), 200, std::move(content_type), chunked});
  }

  std::vector<std::pair<std::string, OJson>> progress() {
    std::vector<std::pair<std::string, OJson>> out;
    for (auto& e : app->events()) out.push_back(e);
    return out;
  }

  FakeDownloadServer server;
  test::TempDir dir;
  std::shared_ptr<AppState> state;
  std::shared_ptr<test::RecordingApp> app;
  fs::path target;
  Host host;
  std::vector<fs::path> started;
  std::shared_future<void> exit_called;
  // Matches the temp folder and pid given to `host` in SetUp; the two have to change together.
  fs::path download() const { return dir / "tmp/morva-launcher-update-4242"; }
};

// Each row spoils one property and keeps the others right, so the message shows which check
// stopped the update.
TEST_F(ApplyTest, FailedChecksLeaveNothingBehind) {
  const std::string good = elf(1'000'000);
  const std::string good_sha = crypto::sha1_hex(good);
  // Larger than the minimum and served with its true digest, so the first bytes are the sole
  // reason to refuse it.
  const std::string big_html = html(1'000'100);
  struct Row {
    const char* name;
    std::string body;
    std::optional<std::string> sha1;
    std::string content_type;
    std::string error;
  };
  // 999'999 bytes is one below the smallest size accepted; `good`, with exactly 1'000'000, passes
  // that check in the later rows.
  const Row rows[] = {
      {"too small", elf(999'999), crypto::sha1_hex(elf(999'999)), "application/octet-stream",
       "Download zu klein (999999 bytes) — abgebrochen, nichts geändert"},
      {"html error page", big_html, crypto::sha1_hex(big_html), "text/html",
       "Download ist keine gültige Programmdatei (Magic-Bytes) — abgebrochen"},
      {"wrong digest", good, std::string(40, '0'), "application/octet-stream",
       "Prüfsumme stimmt nicht (erwartet 0000000000000000000000000000000000000000, bekommen " + good_sha +
           ") — abgebrochen, nichts geändert"},
      {"missing digest", good, std::nullopt, "application/octet-stream",
       "Keine Prüfsumme im Update-Manifest für diesen Download — abgebrochen, nichts geändert"},
  };
  for (const auto& r : rows) {
    // Replaces the manifest and the asset of the previous row; the server and the folders are
    // shared by all rows, so a leftover file would show up in the next one too.
    serve_elf(r.body, r.sha1, r.content_type);
    auto res = apply_update(commands::update_parts(*state), *app, host);
    ASSERT_FALSE(res) << r.name;
    EXPECT_EQ(res.error().kind(), ErrorKind::Other) << r.name;
    EXPECT_EQ(res.error().message(), r.error) << r.name;
    // Covers both files a run can create: the download must be deleted again and the script must
    // not have been written.
    EXPECT_TRUE(folder_empty(dir / "tmp")) << r.name;
    EXPECT_EQ(test::read_file(target), "old launcher") << r.name;
  }
  EXPECT_TRUE(started.empty());
  // A wait of zero just asks for the current state; timeout means that no exit has been called so
  // far.
  EXPECT_EQ(exit_called.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

TEST_F(ApplyTest, AssetWithoutSuccessStatusIsHttpAndLeavesNothing) {
  const std::string good = elf(1'000'000);
  struct Row {
    const char* name;
    int status;
    std::string body;
    std::string error_start;
  };
  // The 300 row carries a body that would pass the checks, so the status alone must refuse it. A
  // redirect status with no target to follow is an error like the 404.
  const Row rows[] = {
      {"not found", 404, "missing", "http: HTTP status client error (404 Not Found)"},
      {"valid asset under a redirect status without target", 300, good,
       "http: HTTP status 300 Multiple Choices for url (" + server.base() + "/asset)"},
      {"no body under a redirect status", 304, "", "http: HTTP status 304 Not Modified for url ("},
  };
  for (const auto& r : rows) {
    serve_elf("", crypto::sha1_hex(good));
    // Has to come after serve_elf, which also sets /asset and would overwrite this answer.
    server.set("/asset", {r.body, r.status, "application/octet-stream"});
    auto res = apply_update(commands::update_parts(*state), *app, host);
    ASSERT_FALSE(res) << r.name;
    EXPECT_EQ(res.error().kind(), ErrorKind::Http) << r.name;
    // Compares the beginning only, because the message goes on with the request's address.
    EXPECT_TRUE(res.error().message().starts_with(r.error_start)) << r.name << ": " << res.error().message();
    EXPECT_TRUE(folder_empty(dir / "tmp")) << r.name;
  }
  EXPECT_TRUE(started.empty());
}

TEST_F(ApplyTest, ManifestFailureIsHttp) {
  // The text is valid JSON but has no `url`, so it fails as a manifest. No progress event may be
  // sent, as the download has not begun.
  server.set("/launcher-version.json", {"{\"version\":\"1\"}", 200, "application/json"});
  auto res = apply_update(commands::update_parts(*state), *app, host);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().message().starts_with("http: error decoding response body")) << res.error().message();
  EXPECT_TRUE(app->events().empty());
}

TEST_F(ApplyTest, CheckedDownloadIsHandedToTheScriptAndTheProcessEnds) {
  const std::string body = elf(1'000'000);
  // An upper-case digest with a line end must still match: case and surrounding blanks do not
  // count.
  serve_elf(body, upper(crypto::sha1_hex(body)) + "\n");
  auto res = apply_update(commands::update_parts(*state), *app, host);
  ASSERT_TRUE(res) << res.error().message();

  // Asking for the unencoded form keeps the received byte count comparable with the announced
  // length; a compressed transfer would make the two differ.
  EXPECT_EQ(server.accept_encoding("/asset"), "identity");
  EXPECT_EQ(test::read_file(download()), body);
  // The download is already executable when the script takes it over.
  EXPECT_EQ(mode_of(download()), 0755u);
  fs::path script = dir / "tmp/morva-update-4242.sh";
  ASSERT_EQ(started, std::vector<fs::path>{script});
  // Built from the values in `host`, so equality shows that the pid, start time, target and
  // download path all reached the script unchanged.
  auto expected = update_script(4242, "987654", target, download());
  ASSERT_TRUE(expected);
  EXPECT_EQ(test::read_file(script), *expected);
  EXPECT_EQ(mode_of(script), 0755u);
  EXPECT_EQ(test::read_file(target), "old launcher");  // only the script replaces it
  // The exit comes separately from the return of apply_update, so it is awaited. Thirty seconds is
  // an upper bound, not the expected time.
  EXPECT_EQ(exit_called.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  auto events = app->events();
  ASSERT_GE(events.size(), 2u);
  // The first event goes out before any byte has arrived, when the total is still unknown, hence
  // two zeros.
  EXPECT_EQ(events.front().second.dump(), R"(["download",0,0])");
  // A payload holds the phase, the bytes so far and the total. The byte count must grow strictly
  // from event to event, so a repeated value fails as well, while the total stays the same.
  std::uint64_t last = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "update:progress");
    auto count = events[i].second[1].get<std::uint64_t>();
    EXPECT_GT(count, last) << "event " << i;
    EXPECT_EQ(events[i].second[2].get<std::uint64_t>(), 1'000'000u) << "event " << i;
    last = count;
  }
  EXPECT_EQ(last, 1'000'000u);  // nothing after the last chunk's event
}

TEST_F(ApplyTest, WithoutContentLengthTotalsAreZero) {
  const std::string body = elf(1'200'000);
  // A chunked answer carries no Content-Length. The total is then reported as 0 throughout, and
  // the comparison with the announced size must not reject the file.
  serve_elf(body, crypto::sha1_hex(body), "application/octet-stream", /*chunked=*/true);
  auto res = apply_update(commands::update_parts(*state), *app, host);
  ASSERT_TRUE(res) << res.error().message();
  auto events = app->events();
  ASSERT_GE(events.size(), 2u);
  for (auto& [name, payload] : events) EXPECT_EQ(payload[2].get<std::uint64_t>(), 0u) << payload.dump();
  EXPECT_EQ(events.back().second[1].get<std::uint64_t>(), 1'200'000u);
  // Holds the test until the exit callback has run, so that the fixture is not taken down while
  // the exit is still pending.
  exit_called.wait();
}

TEST_F(ApplyTest, UnwritableTargetStopsBeforeAnyDownload) {
  // The digest "x" could never match, but the run must not get that far: the message about the
  // target and zero hits on /asset show that the target is checked first.
  serve_elf(elf(1'000'000), "x");
  host.exe = dir / "missing/launcher";
  auto res = apply_update(commands::update_parts(*state), *app, host);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "Update-Ziel nicht schreibbar: " + (dir / "missing/launcher").string() +
                                       " — bei AppImage $APPIMAGE prüfen; bei /usr/bin Paketmanager nutzen");
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(server.hits("/asset"), 0);
  EXPECT_TRUE(folder_empty(dir / "tmp"));
}

TEST_F(ApplyTest, PackageIsNeverMovedOverTheExecutable) {
  // With the executable in a usr/bin folder the run picks the package address instead of /asset,
  // as the hit count at the end confirms.
  fs::path exe = dir / "usr/bin/morva-launcher";
  test::write_file(exe, "old launcher");
  host.exe = exe;
  const std::string body = deb(1'000'000);
  OJson m = {{"version", "0.18.0"},
             {"url", server.base() + "/generic"},
             {"url_linux", server.base() + "/asset"},
             {"url_linux_deb", server.base() + "/deb"},
             {"sha1_linux_deb", crypto::sha1_hex(body)}};
  server.set("/launcher-version.json", {m.dump(), 200, "application/json"});
  server.set("/deb", body);
  auto res = apply_update(commands::update_parts(*state), *app, host);
  ASSERT_FALSE(res);
  // Unlike a failed check, this refusal keeps the download. It gets a ".deb" ending and its path
  // is part of the message, so the user can find the package; no script is written.
  fs::path package = dir / "tmp/morva-launcher-update-4242.deb";
  EXPECT_NE(res.error().message().find(package.string()), std::string::npos) << res.error().message();
  EXPECT_TRUE(res.error().message().starts_with("Update ist ein Debian-Paket")) << res.error().message();
  EXPECT_EQ(test::read_file(package), body);
  EXPECT_EQ(test::read_file(exe), "old launcher");
  EXPECT_FALSE(fs::exists(download()));
  EXPECT_FALSE(fs::exists(dir / "tmp/morva-update-4242.sh"));
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(server.hits("/asset"), 0);
}

TEST_F(ApplyTest, ExecutablePathThatIsNotUtf8IsStillReplaced) {
  // Such a path never chooses the package, but it is still the target.
  fs::path exe = dir / "usr/b\xffin/morva-launcher";
  test::write_file(exe, "old launcher");
  host.exe = exe;
  const std::string body = elf(1'000'000);
  OJson m = {{"version", "0.18.0"},
             {"url", server.base() + "/generic"},
             {"url_linux", server.base() + "/asset"},
             {"url_linux_deb", server.base() + "/deb"},
             {"sha1_linux", crypto::sha1_hex(body)}};
  server.set("/launcher-version.json", {m.dump(), 200, "application/json"});
  server.set("/asset", body);
  auto res = apply_update(commands::update_parts(*state), *app, host);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(server.hits("/deb"), 0);
  auto expected = update_script(4242, "987654", exe, download());
  ASSERT_TRUE(expected);
  EXPECT_EQ(test::read_file(dir / "tmp/morva-update-4242.sh"), *expected);
  // The path stands in the script in double quotes with its raw byte 0xFF, neither replaced nor
  // escaped.
  EXPECT_NE(expected->find("\"" + exe.string() + "\""), std::string::npos);
  exit_called.wait();
}

// Calls the check directly, with the count and total given separately from the content, so
// mismatches can be posed without a server. Some rows are wrong in more than one way, and the
// message then shows which check comes first.
TEST(CheckDownload, ChecksInOrder) {
  test::TempDir dir;
  const std::string body = elf(1'000'000);
  const std::string sha = crypto::sha1_hex(body);
  struct Row {
    const char* name;
    std::string content;
    std::uint64_t count;
    std::uint64_t total;
    std::optional<std::string> sha1;
    AssetKind kind;
    std::string error;  // empty: passes
  };
  // The 999'999-byte row also has the wrong digest but is reported as too small, and the package
  // row has the wrong digest but is reported for its first bytes. Blanks around the digest are
  // ignored for the comparison, yet the message quotes the manifest's text as it is, line end
  // included.
  const Row rows[] = {
      {"exactly the minimum", body, 1'000'000, 1'000'000, sha, AssetKind::Elf, ""},
      {"no announced total", body, 1'000'000, 0, sha, AssetKind::Elf, ""},
      {"upper case digest with blanks", body, 1'000'000, 0, " " + upper(sha) + "\n", AssetKind::Elf, ""},
      {"too small", elf(999'999), 999'999, 999'999, sha, AssetKind::Elf,
       "Download zu klein (999999 bytes) — abgebrochen, nichts geändert"},
      {"fewer than announced", body, 1'000'000, 1'000'500, sha, AssetKind::Elf,
       "Download unvollständig (1000000/1000500 bytes)"},
      {"more than announced", body, 1'000'000, 999'000, sha, AssetKind::Elf,
       "Download unvollständig (1000000/999000 bytes)"},
      {"package where an executable is expected", deb(1'000'000), 1'000'000, 0, sha, AssetKind::Elf,
       "Download ist keine gültige Programmdatei (Magic-Bytes) — abgebrochen"},
      {"executable where a package is expected", body, 1'000'000, 0, sha, AssetKind::Deb,
       "Download ist keine gültige Programmdatei (Magic-Bytes) — abgebrochen"},
      {"missing digest", body, 1'000'000, 0, std::nullopt, AssetKind::Elf,
       "Keine Prüfsumme im Update-Manifest für diesen Download — abgebrochen, nichts geändert"},
      {"digest mismatch quotes the manifest's text", body, 1'000'000, 0, "ab\n", AssetKind::Elf,
       "Prüfsumme stimmt nicht (erwartet ab\n, bekommen " + sha + ") — abgebrochen, nichts geändert"},
  };
  for (const auto& r : rows) {
    fs::path file = dir / "dl";
    // Written anew for each row, because a failed check deletes the file and a passed one leaves
    // it in place.
    test::write_file(file, r.content);
    UpdateAsset asset{"u", r.sha1, r.kind};
    auto res = check_download(file, r.count, r.total, asset, crypto::sha1_hex(r.content));
    if (r.error.empty()) {
      EXPECT_TRUE(res) << r.name << ": " << res.error().message();
      EXPECT_TRUE(fs::exists(file)) << r.name;
    } else {
      ASSERT_FALSE(res) << r.name;
      EXPECT_EQ(res.error().message(), r.error) << r.name;
      EXPECT_FALSE(fs::exists(file)) << r.name;
    }
  }
}

TEST(ChooseTarget, AppImageWhenItExistsElseExecutable) {
  test::TempDir dir;
  test::write_file(dir / "M.AppImage", "x");
  struct Row {
    const char* name;
    std::optional<std::string> appimage;
    std::optional<fs::path> exe;
    std::string expected;  // empty: fails
  };
  // The test does not create /opt/l/launcher, so the fallback must not depend on that file being
  // there; the AppImage path, in contrast, counts only if it exists. An empty value is treated
  // like a missing one, and with neither path usable the choice fails.
  const Row rows[] = {
      {"existing AppImage", (dir / "M.AppImage").string(), fs::path("/opt/l/launcher"), (dir / "M.AppImage").string()},
      {"missing AppImage", (dir / "gone.AppImage").string(), fs::path("/opt/l/launcher"), "/opt/l/launcher"},
      {"empty APPIMAGE", std::string(), fs::path("/opt/l/launcher"), "/opt/l/launcher"},
      {"no AppImage", std::nullopt, fs::path("/opt/l/launcher"), "/opt/l/launcher"},
      {"nothing known", (dir / "gone").string(), std::nullopt, ""},
  };
  for (const auto& r : rows) {
    auto t = choose_target(r.appimage, r.exe);
    if (r.expected.empty()) {
      ASSERT_FALSE(t) << r.name;
      EXPECT_EQ(t.error().message(), "could not resolve current launcher path") << r.name;
    } else {
      ASSERT_TRUE(t) << r.name;
      EXPECT_EQ(t->string(), r.expected) << r.name;
    }
  }
}

TEST(DelayedExit, WaitsForTheStoresAndThenEnds) {
  test::TempDir dir;
  auto state = test::make_state(dir / "data");
  std::promise<void> exited;
  auto done = exited.get_future();
  {
    // The lock is taken before the exit is scheduled. While it is held, the exit must not come for
    // the whole 1.5 seconds; leaving the block releases it and the exit follows.
    auto held = state->instances->lock();  // a save in progress
    schedule_exit(commands::update_parts(*state), [&exited] { exited.set_value(); });
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  }
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(ApplyUpdateCommand, FailureTextReachesThePage) {
  FakeDownloadServer server;
  test::TempDir dir;
  net::Endpoints e = net::Endpoints::real();
  e.maker_download_base = server.base();
  auto state = test::make_state(dir / "data", e);
  // This file has to exist, otherwise the AppImage path set below would not be chosen as the
  // target.
  test::write_file(dir / "app/M.AppImage", "old");
  fs::create_directories(dir / "tmp");
  const std::string small = elf(1000);
  // With no Linux-specific entries in the manifest, the generic `url` and `sha1` apply. The digest
  // is correct, so the size of 1000 bytes is what stops the update.
  OJson m = {{"version", "0.18.0"}, {"url", server.base() + "/asset"}, {"sha1", crypto::sha1_hex(small)}};
  server.set("/launcher-version.json", {m.dump(), 200, "application/json"});
  server.set("/asset", small);

  // The command requires its `url` argument and fails without it before an update is attempted.
  auto missing = test::call(state, "apply_update", nlohmann::json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `url` for command `apply_update`: command apply_update missing required key url");

  ::setenv("APPIMAGE", (dir / "app/M.AppImage").c_str(), 1);
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  auto app = std::make_shared<test::RecordingApp>();
  // The address passed in is not the one used: the 1000 bytes in the error come from the
  // manifest's asset. The target and the temp folder are taken from the environment, and both
  // variables are removed right after the call, before a failing assertion could leave the test
  // and let them affect others.
  auto reply = test::call(state, "apply_update", {{"url", "https://ignored.example/x"}}, app);
  ::unsetenv("APPIMAGE");
  ::unsetenv("TMPDIR");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Download zu klein (1000 bytes) — abgebrochen, nichts geändert");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_EQ(app->events().front().second.dump(), R"(["download",0,0])");
}

}  // namespace
}  // namespace morva::updater
