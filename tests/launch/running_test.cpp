/*
 * Tests line splitting on plain files and the life of launched games on real shell scripts. The
 * two ReadLines tests push bytes through a file descriptor and compare the lines the callback
 * receives. The fixture tests spawn a script, pass the child to track_game under an instance id,
 * and then watch it through the events stored by the recording app and through the running map in
 * the shared state. Events arrive while the test is running, so a test waits for the events it
 * needs before it compares them.
 */
#include "launch/running.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_env.hpp"

namespace morva::launch {
namespace {

using nlohmann::json;
namespace test = morva::test;

// Runs read_lines over a temporary file holding exactly these bytes, so the end of the file ends
// the reading. The descriptor is closed here after read_lines returns.
std::vector<std::string> lines_of(const std::string& bytes, std::size_t max_line = kMaxLineBytes) {
  test::TempDir dir;
  test::write_file(dir / "out", bytes);
  int fd = ::open((dir / "out").c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<std::string> out;
  read_lines(
      fd, [&](std::string l) { out.push_back(std::move(l)); }, max_line);
  ::close(fd);
  return out;
}

TEST(ReadLines, LineEndingsAndBytes) {
  struct Case {
    const char* name;
    std::string in;
    // Limit for one piece of a line, in bytes rather than characters.
    std::size_t max_line;
    std::vector<std::string> want;
  } cases[] = {
      {"crlf, lf, unterminated", "one\r\ntwo\nthree", kMaxLineBytes, {"one", "two", "three"}},
      {"empty rest is no line", "a\n", kMaxLineBytes, {"a"}},
      {"empty lines count", "\n\r\nb\n", kMaxLineBytes, {"", "", "b"}},
      {"lone cr inside a line stays", "a\rb\n", kMaxLineBytes, {"a\rb"}},
      {"cr of an unterminated last line stays", "a\r\nb\r", kMaxLineBytes, {"a", "b\r"}},
      {"invalid utf-8 is replaced and reading goes on",
       "ok\n\xff\xfe bad\nafter\n",
       kMaxLineBytes,
       {"ok", "\xef\xbf\xbd\xef\xbf\xbd bad", "after"}},
      {"nothing", "", kMaxLineBytes, {}},
      {"long line cut into pieces", "abcdefghijklmnopqrst\nx\n", 8, {"abcdefgh", "ijklmnop", "qrst", "x"}},
      {"cut never splits a character", "abcdefg\xc3\xa9xyz\n", 8, {"abcdefg", "\xc3\xa9xyz"}},
      {"cut keeps cr with its lf", "abcdefg\r\nz\n", 8, {"abcdefg", "z"}},
  };
  // With a limit of 8, twenty letters come out as 8 + 8 + 4. Seven letters plus a two-byte
  // character would make 9 bytes, so the cut falls before the character and the second piece holds
  // 2 + 3 bytes. Seven letters and a CR fill the limit exactly, yet the CR still belongs to the LF
  // behind it and is dropped.
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.in, c.max_line), c.want) << c.name;
}

TEST(ReadLines, LinesAcrossBufferBoundariesAndHugeLines) {
  // Three read buffers plus 17 bytes, so the line spans several reads and does not end on a buffer
  // edge. It is still expected as one line.
  std::string big(kReadBufferBytes * 3 + 17, 'x');
  // Two full pieces and 100 bytes more, hence three pieces; with "a", the big line and "z" that
  // makes six lines.
  std::string huge(kMaxLineBytes * 2 + 100, 'y');
  auto lines = lines_of("a\n" + big + "\n" + huge + "\nz");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], big);
  // Joining the pieces shows that no byte is lost or doubled at the cuts; the exact cut positions
  // are left open.
  EXPECT_EQ(lines[2] + lines[3] + lines[4], huge);
  for (int i = 2; i <= 4; ++i) EXPECT_LE(lines[i].size(), kMaxLineBytes);
  EXPECT_EQ(lines[5], "z");
}

// A data root, a running map and a recording app; games are fake scripts.
class RunningGames : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<AppState> state = test::make_state(dir / "data");
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>();

  // Scripts are numbered across tests, so a relaunch under the same id gets its own file. Both
  // streams are piped for track_game to read, and ownership of the child moves into the tracked
  // game.
  std::shared_ptr<RunningGame> start(const std::string& id, const std::string& script_body) {
    static int n = 0;
    fs::path script = dir / ("game" + std::to_string(++n) + ".sh");
    test::write_script(script, "#!/bin/sh\n" + script_body);
    proc::SpawnOptions o;
    o.argv = {script.string()};
    o.pipe_stdout = o.pipe_stderr = true;
    auto child = proc::spawn(o);
    EXPECT_TRUE(child);
    return track_game(state->running, app, id, std::move(*child));
  }

  // Parsing the dumped payload gives a plain json value, whose comparison ignores key order.
  std::vector<json> events(const std::string& name) {
    std::vector<json> out;
    for (auto& [e, p] : app->events())
      if (e == name) out.push_back(json::parse(p.dump()));
    return out;
  }

  // Waits (bounded, generously) until `done` holds over the recorded events.
  template <class F>
  void wait_until(F done, const char* what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      // A fatal assertion returns from this helper alone; the calling test carries on with its
      // next statement.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out waiting for " << what;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::vector<std::string> lines(const std::string& stream) {
    std::vector<std::string> out;
    for (auto& e : events("game:log"))
      if (e["stream"] == stream) out.push_back(e["line"]);
    return out;
  }
};

TEST_F(RunningGames, OutputAndExitCodes) {
  struct Case {
    const char* name;
    const char* body;
    int code;
    std::vector<std::string> out;
    std::vector<std::string> err;
  } cases[] = {
      {"three endings, code 1",
       "printf 'one\\r\\ntwo\\nthree'; printf 'e1\\n' >&2; exit 1",
       1,
       {"one", "two", "three"},
       {"e1"}},
      {"invalid utf-8 on stderr keeps both streams going, code 0",
       "printf 'bad \\377\\n' >&2; printf 'more\\n' >&2; printf 'out\\n'; exit 0",
       0,
       {"out"},
       {"bad \xef\xbf\xbd", "more"}},
      {"an over-long line arrives in pieces",
       "head -c 150000 /dev/zero | tr '\\0' x; echo; echo end; exit 0",
       0,
       {std::string(kMaxLineBytes, 'x'), std::string(kMaxLineBytes, 'x'), std::string(150000 - 2 * kMaxLineBytes, 'x'),
        "end"},
       {}},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each case keeps the event counts below from including earlier games.
    app = std::make_shared<test::RecordingApp>();
    std::string id = c.name;
    auto game = start(id, c.body);
    // Waits for the exit event and for the line counts of both streams, so the test relies on no
    // order between the exit and the last output.
    wait_until(
        [&] {
          return !events("game:exit").empty() && lines("stdout").size() == c.out.size() &&
                 lines("stderr").size() == c.err.size();
        },
        c.name);
    auto exits = events("game:exit");
    ASSERT_EQ(exits.size(), 1u) << c.name;
    EXPECT_EQ(exits[0], (json{{"instance_id", id}, {"code", c.code}})) << c.name;
    EXPECT_EQ(lines("stdout"), c.out) << c.name;
    EXPECT_EQ(lines("stderr"), c.err) << c.name;
    // Key order is checked on the raw payload, because events() loses it.
    for (auto& [event, payload] : app->events()) EXPECT_EQ(payload.begin().key(), "instance_id") << event;
    EXPECT_FALSE(is_running(*state->running, id)) << c.name;
    // The child has been reaped: it is never signalled again.
    EXPECT_FALSE(kill_game(*game)) << c.name;
  }
}

TEST_F(RunningGames, StopKillsAndReportsNull) {
  // With exec the sleep takes over the shell's process, so a kill of the tracked pid hits the
  // sleep itself.
  auto game = start("i1", "echo ready\nexec sleep 60\n");
  wait_until([&] { return lines("stdout").size() == 1; }, "ready");
  EXPECT_TRUE(is_running(*state->running, "i1"));
  auto r = test::call(state, "stop_instance", json{{"instanceId", "i1"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  // The map entry is already gone when the command answers, without waiting for the exit event.
  EXPECT_FALSE(is_running(*state->running, "i1"));
  wait_until([&] { return !events("game:exit").empty(); }, "exit");
  EXPECT_EQ(events("game:exit")[0], (json{{"instance_id", "i1"}, {"code", nullptr}}));

  // Stopping again, or an instance that never ran, answers null and sends nothing.
  auto before = app->events().size();
  EXPECT_TRUE(test::call(state, "stop_instance", json{{"instanceId", "i1"}})->is_null());
  EXPECT_TRUE(test::call(state, "stop_instance", json{{"instanceId", "never"}})->is_null());
  EXPECT_EQ(app->events().size(), before);
}

TEST_F(RunningGames, RelaunchReplacesTheEntry) {
  auto first = start("i1", "echo first\nexec sleep 60\n");
  auto second = start("i1", "echo second\nexec sleep 60\n");
  wait_until([&] { return lines("stdout").size() == 2; }, "both started");
  // The map holds one game per id, so the second start displaces the first while both processes
  // live.
  EXPECT_EQ(state->running->lock()->at("i1"), second);

  stop_game(*state->running, "i1");
  wait_until([&] { return events("game:exit").size() == 1; }, "second exit");
  // The first game was not reached by the stop and still runs.
  EXPECT_EQ(::kill(first->child.pid(), 0), 0);
  EXPECT_FALSE(is_running(*state->running, "i1"));

  // The map no longer leads to the first game, so it has to be ended through its own handle.
  ASSERT_TRUE(kill_game(*first));
  await_end(*first);
  wait_until([&] { return events("game:exit").size() == 2; }, "first exit");
  for (auto& e : events("game:exit")) EXPECT_EQ(e, (json{{"instance_id", "i1"}, {"code", nullptr}}));
}

TEST_F(RunningGames, DeleteRefusedWhileRunning) {
  auto created = test::call(state, "create_instance", json{{"name", "A"}, {"versionId", "1.21.4"}});
  ASSERT_TRUE(created);
  std::string id = (*created)["id"];
  start(id, "exec sleep 60\n");
  auto refused = test::call(state, "delete_instance", json{{"id", id}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "instance is running: stop the game before deleting it");
  // A refusal must leave both the record and the instance folder in place.
  EXPECT_EQ(state->instances->lock()->instances.size(), 1u);
  EXPECT_TRUE(fs::exists(state->paths.instance_dir(id)));

  ASSERT_TRUE(test::call(state, "stop_instance", json{{"instanceId", id}}));
  // Deleting works right after the stop, since the stop has removed the running entry.
  ASSERT_TRUE(test::call(state, "delete_instance", json{{"id", id}}));
  EXPECT_TRUE(state->instances->lock()->instances.empty());
}

}  // namespace
}  // namespace morva::launch
