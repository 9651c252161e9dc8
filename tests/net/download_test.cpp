/*
 * Downloads small bodies from a local test::FileServer into a temporary folder and judges the
 * outcome by the returned result, the files left on disk and the requests the server counted. A
 * body first goes to the name given by temp_path and reaches the target by a rename, so many
 * checks look at both names. The single-file routines come first, with their rules for keeping a
 * present file; then run_stream is driven with a list of jobs or with a source that hands them out
 * one by one. Gated routes, which answer only after open_gate, fix the order of events in
 * concurrent tests.
 */
#include "net/download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "file_server.hpp"
#include "loader/quilt.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"
#include "versions/install.hpp"

namespace morva::net {
namespace {

using versions::install::download_if_missing_or_bad_size;
using versions::install::download_with_sha1;

struct DownloadTest : ::testing::Test {
  test::TempDir dir;
  test::FileServer server;
  std::shared_ptr<HttpClient> client = *HttpClient::create("MorvaLauncher/test");

  // The body runs after the member initialisers, so the client exists before the variables are
  // unset. That is early enough, because proxies are looked up when a request is made; the proxy
  // test of the HTTP client changes them under a living client too.
  DownloadTest() {
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      ::unsetenv(v);
  }
  static std::string sha(std::string_view s) { return crypto::sha1_hex(s); }
};

// Only the last extension is replaced, so a.tar.gz gives a.tar.part, and a name without one gets
// .part appended. Two targets that differ only in the extension, such as foo.json and foo.jar,
// therefore share one temporary name, and downloads to them must take turns.
TEST(TempPath, LastExtensionBecomesPart) {
  struct Case {
    const char* path;
    const char* temp;
  } cases[] = {
      {"/v/1.21.4/1.21.4.jar", "/v/1.21.4/1.21.4.part"},
      {"/i/17.json", "/i/17.part"},
      {"/o/ab/ab12", "/o/ab/ab12.part"},
      {"/x/a.tar.gz", "/x/a.tar.part"},
      {"/x/foo.json", "/x/foo.part"},
      {"/x/foo.jar", "/x/foo.part"},
  };
  for (const auto& c : cases) EXPECT_EQ(temp_path(c.path), fs::path(c.temp)) << c.path;
}

TEST(Sha1Hex, LowercaseForty) {
  EXPECT_EQ(versions::install::sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(versions::install::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The keep rules and failure table of the three routines, one row per situation.
TEST_F(DownloadTest, KeepRulesAndFailures) {
  const std::string body = "the new body";
  // The same digest in capitals. The routines compare the text exactly, so the row that expects
  // this one ends in a mismatch although the served body is right. The cast to unsigned char is
  // needed because toupper is undefined for negative values.
  const std::string upper = [&] {
    std::string s = sha(body);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  enum class Routine { WithSha1, SizeChecked, MaybeSha1 };
  // One row holds the state before the call, the server's answer and the state expected
  // afterwards. Routines other than MaybeSha1 need expected_sha1 set, since the switch below
  // dereferences it without a test.
  struct Case {
    const char* name;
    Routine routine;
    std::optional<std::string> present;  // file at the target before the call
    std::string served;                  // what the server answers ("" with status != 200)
    int status;                          // 200, 404, or 0 for a cut body
    std::optional<std::string> expected_sha1;
    std::uint64_t size;
    std::optional<ErrorKind> error;
    std::optional<std::string> after;  // target content afterwards (nullopt: absent)
    int requests;
    bool part_left;
  };
  // The size-checked routine keeps a file if either its size or its hash fits. Twelve x's pass by
  // size alone against the 12-byte body, the true body passes by hash although the stated size is
  // 99, and "short" with 5 bytes fails both and is fetched. A failed transfer leaves its temporary
  // file behind, while a hash mismatch removes it.
  const Case cases[] = {
      {"present with matching hash is kept", Routine::WithSha1, body, body, 200, sha(body), 0, {}, body, 0, false},
      {"present other content is replaced", Routine::WithSha1, "old", body, 200, sha(body), 0, {}, body, 1, false},
      {"mismatch keeps the old file", Routine::WithSha1, "old", "evil", 200, sha(body), 0, ErrorKind::HashMismatch,
       "old", 1, false},
      {"uppercase expected hash", Routine::WithSha1, {}, body, 200, upper, 0, ErrorKind::HashMismatch, {}, 1, false},
      {"empty expected hash", Routine::WithSha1, {}, body, 200, "", 0, ErrorKind::HashMismatch, {}, 1, false},
      {"404", Routine::WithSha1, {}, "", 404, sha(body), 0, ErrorKind::Http, {}, 1, false},
      {"500", Routine::WithSha1, {}, "", 500, sha(body), 0, ErrorKind::Http, {}, 1, false},
      {"cut body", Routine::WithSha1, {}, body, 0, sha(body), 0, ErrorKind::Http, {}, 1, true},
      {"empty body", Routine::WithSha1, {}, "", 200, sha(""), 0, {}, "", 1, false},
      {"right size, wrong content kept",
       Routine::SizeChecked,
       "xxxxxxxxxxxx",
       body,
       200,
       sha(body),
       body.size(),
       {},
       "xxxxxxxxxxxx",
       0,
       false},
      {"wrong size but matching hash kept", Routine::SizeChecked, body, body, 200, sha(body), 99, {}, body, 0, false},
      {"wrong size is downloaded",
       Routine::SizeChecked,
       "short",
       body,
       200,
       sha(body),
       body.size(),
       {},
       body,
       1,
       false},
      {"no hash, present: kept whatever it holds",
       Routine::MaybeSha1,
       "anything",
       body,
       200,
       {},
       0,
       {},
       "anything",
       0,
       false},
      {"no hash, missing: downloaded unchecked",
       Routine::MaybeSha1,
       {},
       "whatever",
       200,
       {},
       0,
       {},
       "whatever",
       1,
       false},
      {"with hash, matching present kept", Routine::MaybeSha1, body, body, 200, sha(body), 0, {}, body, 0, false},
      {"with hash, mismatch", Routine::MaybeSha1, {}, "evil", 200, sha(body), 0, ErrorKind::HashMismatch, {}, 1, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own route and folder, so request counts and leftover files of one row
    // cannot reach the next. The number is raised only when the folder is named, which gives both
    // the same one.
    std::string route = "/f" + std::to_string(n);
    fs::path target = dir / ("case" + std::to_string(n++)) / "file.jar";
    if (c.present) test::write_file(target, *c.present);
    if (c.status == 200)
      server.put(route, c.served);
    else if (c.status == 0)
      server.put_cut(route, c.served, 50);
    else
      server.put_status(route, c.status);

    Result<void> r;
    switch (c.routine) {
      case Routine::WithSha1:
        r = download_with_sha1(*client, server.url(route), target, *c.expected_sha1);
        break;
      case Routine::SizeChecked:
        r = download_if_missing_or_bad_size(*client, server.url(route), target, *c.expected_sha1, c.size);
        break;
      case Routine::MaybeSha1:
        r = loader::quilt::download_maybe_sha1(*client, server.url(route), target, c.expected_sha1);
        break;
    }
    // Success is expected exactly when the row names no error; a wrong outcome prints the message
    // of the result, if it has one.
    EXPECT_EQ(r.has_value(), !c.error) << (r ? "" : r.error().message());
    if (!r && c.error) {
      EXPECT_EQ(r.error().kind(), *c.error) << r.error().message();
      if (*c.error == ErrorKind::HashMismatch) {
        // The message names the final target, not the temporary file whose content was hashed.
        EXPECT_EQ(r.error().message(), "hash mismatch for " + target.string());
      }
    }
    EXPECT_EQ(fs::exists(target), c.after.has_value());
    if (c.after && fs::exists(target)) {
      EXPECT_EQ(test::read_file(target), *c.after);
    }
    EXPECT_EQ(server.hits(route), c.requests);
    // Checked on successful rows too: a finished download has renamed its temporary file away, and
    // a kept file never had one.
    EXPECT_EQ(fs::exists(temp_path(target)), c.part_left);
  }
}

// The server offers the same content as the file on disk, so comparing content could not reveal a
// needless rewrite. The modification time, down to nanoseconds, and the request count can.
TEST_F(DownloadTest, KeptFileIsNotTouched) {
  fs::path target = dir / "keep" / "a.json";
  test::write_file(target, "same");
  struct stat before {};
  ::stat(target.c_str(), &before);
  server.put("/a", "same");
  ASSERT_TRUE(download_with_sha1(*client, server.url("/a"), target, sha("same")).has_value());
  struct stat after {};
  ::stat(target.c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(server.hits("/a"), 0);
}

TEST_F(DownloadTest, LeftoverPartIsOverwrittenAndFolderTargetFailsAtRename) {
  fs::path target = dir / "p" / "x.jar";
  // The leftover is far longer than the new body. If it were appended to, or overwritten without
  // being cut to length, some of the 1000 z's would remain and the hash of "fresh" would not
  // match.
  test::write_file(temp_path(target), std::string(1000, 'z'));
  server.put("/x", "fresh");
  ASSERT_TRUE(download_with_sha1(*client, server.url("/x"), target, sha("fresh")).has_value());
  EXPECT_EQ(test::read_file(target), "fresh");
  EXPECT_FALSE(fs::exists(temp_path(target)));

  fs::path folder = dir / "q" / "y.jar";
  // The target itself becomes a folder with something in it, and a file cannot be renamed onto
  // that. The folder does not count as a present file either, so the body is still requested once
  // and the failure comes only at the last step, as an Io error.
  fs::create_directories(folder / "inside");
  server.put("/y", "body");
  auto r = download_with_sha1(*client, server.url("/y"), folder, sha("body"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_EQ(server.hits("/y"), 1);
  EXPECT_EQ(test::read_file(temp_path(folder)), "body");  // the complete temporary file stays
}

// The gate stays shut until the checks are done, so run_stream has to return while the first job
// is still waiting for its answer. A version that waited for running jobs would hang here instead
// of failing.
TEST_F(DownloadTest, FirstFailureEndsTheStreamWithoutWaitingForOthers) {
  server.put_gated("/slow", "never needed");
  server.put_status("/missing", 404);
  server.put("/fine", "fine");
  std::vector<DownloadJob> jobs = {
      {server.url("/slow"), dir / "s" / "slow.bin", sha("never needed"), std::nullopt},
      {server.url("/missing"), dir / "s" / "missing.bin", sha("x"), std::nullopt},
      {server.url("/fine"), dir / "s" / "fine.bin", sha("fine"), std::nullopt},
  };
  std::vector<std::size_t> finished;
  // The stalled job is first in the list, so the 404 of the second can only show up if the jobs
  // run side by side, even with 0 as the third argument.
  auto r = run_stream(*client, std::move(jobs), 0, [&](std::size_t i) { finished.push_back(i); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_NE(r.error().message().find("404"), std::string::npos);
  // Nothing is said about index 2: whether the good job ends before the 404 arrives depends on
  // timing.
  EXPECT_EQ(std::count(finished.begin(), finished.end(), 0u), 0);  // the gated job never finished
  EXPECT_FALSE(fs::exists(dir / "s" / "slow.bin"));
  server.open_gate();
}

TEST_F(DownloadTest, StreamKeepsAtMostTheLimitInFlight) {
  // More jobs than the limit of 16 used below, so the limit really has to hold some back.
  constexpr int kJobs = 40;
  std::vector<DownloadJob> all;
  for (int i = 0; i < kJobs; ++i) {
    std::string body = "object " + std::to_string(i);
    server.put("/o/" + std::to_string(i), body);
    all.push_back({server.url("/o/" + std::to_string(i)), dir / "o" / std::to_string(i), sha(body), body.size()});
  }
  // One present file of the right size: finishes as soon as it is started.
  test::write_file(all[3].path, std::string(all[3].size.value(), '#'));
  std::size_t created = 0, done = 0, max_open = 0;
  // Counts the jobs handed out but not yet reported as finished, including the one being handed
  // out now. With 16 open, one must be reported before the source is asked again: 17 created less
  // 1 done is 16, whereas asking first would give 17. The counters are plain variables, so the
  // source and the callback must not run at the same time. An empty optional ends the stream.
  JobSource next = [&]() -> Result<std::optional<DownloadJob>> {
    if (created == all.size()) return std::optional<DownloadJob>{};
    ++created;
    max_open = std::max(max_open, created - done);
    return std::optional<DownloadJob>(all[created - 1]);
  };
  std::vector<bool> seen(kJobs, false);
  auto r = run_stream(*client, next, 16, [&](std::size_t i) {
    ++done;
    seen[i] = true;
  });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(done, static_cast<std::size_t>(kJobs));
  EXPECT_LE(max_open, 16u);
  // The limit must also be reached; a stream that ran its jobs one after another would pass the
  // check above but not this one.
  EXPECT_EQ(max_open, 16u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kJobs);
  // The file of job 3 holds only '#' characters, yet its 8 bytes equal the length of "object 3",
  // so it is kept by size without a request or a look at the hash.
  EXPECT_EQ(server.hits("/o/3"), 0);
  for (int i : {0, 17, 39}) EXPECT_EQ(test::read_file(all[i].path), "object " + std::to_string(i));
}

TEST_F(DownloadTest, SameTargetFromTwoThreadsIsFetchedOnce) {
  const std::string body(200000, 'q');
  server.put_gated("/big", body);
  fs::path target = dir / "shared" / "big.jar";
  // The async policy matters: a deferred call would not start before get(), and the wait for the
  // gated request would never end.
  auto first = std::async(std::launch::async,
                          [&] { return download_with_sha1(*client, server.url("/big"), target, sha(body)); });
  server.wait_for_gated_request();  // the first job holds the temporary file now
  auto second = std::async(std::launch::async,
                           [&] { return download_with_sha1(*client, server.url("/big"), target, sha(body)); });
  // The second call may begin before or after the gate opens. Either it waits for the temporary
  // name or it finds the file in place; in both cases the hash matches and no second request is
  // sent.
  server.open_gate();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(test::read_file(target), body);
  EXPECT_EQ(server.hits("/big"), 1);
  EXPECT_FALSE(fs::exists(temp_path(target)));
}

TEST_F(DownloadTest, SameTargetTwiceInOneStreamIsFetchedOnce) {
  const std::string body(100000, 'w');
  server.put("/twice", body);
  fs::path target = dir / "twice" / "obj";
  std::vector<DownloadJob> jobs(2, DownloadJob{server.url("/twice"), target, sha(body), body.size()});
  std::size_t finished = 0;
  auto r = run_stream(*client, std::move(jobs), 0, [&](std::size_t) { ++finished; });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // A job that only keeps the present file is reported as finished like one that fetched it.
  EXPECT_EQ(finished, 2u);
  EXPECT_EQ(server.hits("/twice"), 1);  // the second job waited for the name and kept the file
  EXPECT_EQ(test::read_file(target), body);
}

// Both targets map to t/foo.part, so locking by target would not be enough; the jobs have to
// exclude each other by temporary name. If they wrote at the same time, the j's and r's would mix
// and the hashes would fail.
TEST_F(DownloadTest, TargetsSharingATemporaryNameBothArrive) {
  const std::string json_body(300000, 'j'), jar_body(300000, 'r');
  server.put("/foo.json", json_body);
  server.put("/foo.jar", jar_body);
  std::vector<DownloadJob> jobs = {
      {server.url("/foo.json"), dir / "t" / "foo.json", sha(json_body), std::nullopt},
      {server.url("/foo.jar"), dir / "t" / "foo.jar", sha(jar_body), std::nullopt},
  };
  auto r = run_stream(*client, std::move(jobs), 0);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(test::read_file(dir / "t" / "foo.json"), json_body);
  EXPECT_EQ(test::read_file(dir / "t" / "foo.jar"), jar_body);
  EXPECT_FALSE(fs::exists(dir / "t" / "foo.part"));
}

TEST_F(DownloadTest, SourceErrorEndsTheStream) {
  int calls = 0;
  // The first call yields a valid job and the second fails while that job may still be running.
  // The source's error must come back unchanged; whether the first file arrived is left open, as
  // it depends on timing.
  JobSource next = [&]() -> Result<std::optional<DownloadJob>> {
    if (++calls == 2) return fail(LauncherError::json("bad entry"));
    server.put("/s1", "one");
    return std::optional<DownloadJob>(DownloadJob{server.url("/s1"), dir / "src" / "one", sha("one"), std::nullopt});
  };
  auto r = run_stream(*client, next, 16);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "json: bad entry");
}

TEST_F(DownloadTest, DiscardPartialRemovesTheTemporaryFileOfAFailedJob) {
  server.put_cut("/cut", std::string(5000, 'c'), 100);
  server.put("/whole", "whole body");
  struct Case {
    const char* name;
    const char* route;
    bool target_is_folder;  // the rename onto the target fails
    bool discard;
    ErrorKind error;
  };
  const Case cases[] = {
      {"cut body, kept", "/cut", false, false, ErrorKind::Http},
      {"cut body, discarded", "/cut", false, true, ErrorKind::Http},
      {"rename fails, kept", "/whole", true, false, ErrorKind::Io},
      {"rename fails, discarded", "/whole", true, true, ErrorKind::Io},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path target = dir / ("d" + std::to_string(n++)) / "file.jar";
    if (c.target_is_folder) fs::create_directories(target / "inside");
    // The expected hash belongs to "/whole", so those rows pass the hash check and fail only at
    // the rename. The cut body does not match it either, but the broken transfer is reported
    // first, hence Http and not HashMismatch.
    std::vector<DownloadJob> jobs = {{server.url(c.route), target, sha("whole body"), std::nullopt}};
    std::size_t i = 0;
    JobSource next = [&]() -> Result<std::optional<DownloadJob>> {
      if (i == jobs.size()) return std::optional<DownloadJob>{};
      return std::optional<DownloadJob>(jobs[i++]);
    };
    auto r = run_stream(*client, next, StreamOptions{.max_in_flight = 16, .discard_partial = c.discard});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.error) << r.error().message();
    // The option decides alone, whether the temporary file is cut short or complete.
    EXPECT_EQ(fs::exists(temp_path(target)), !c.discard);
  }
}

}  // namespace
}  // namespace morva::net
