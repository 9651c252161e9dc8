#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "test_env.hpp"
#include "updater/apply.hpp"
#include "util/process.hpp"

namespace morva::updater {
namespace {

// Pid 4242, target /opt/l/launcher: the wait for that very process, then backup, move, restart, self-removal.
constexpr const char* kExample =
    "#!/bin/sh\n"
    "alive() { read -r s 2>/dev/null </proc/4242/stat || return 1; set -- ${s##*\") \"}; "
    "[ \"$1\" != Z ] && [ \"$1\" != X ] && [ \"${20}\" = \"987654\" ]; }\n"
    "sleep 1\n"
    "alive && kill -TERM 4242 2>/dev/null\n"
    "sleep 1\n"
    "alive && kill -KILL 4242 2>/dev/null\n"
    "sleep 1\n"
    "while alive; do sleep 1; done\n"
    "cp -f \"/opt/l/launcher\" \"/opt/l/launcher.bak\" 2>/dev/null\n"
    "i=0\n"
    "while [ $i -lt 30 ]; do\n"
    "\tif mv -f \"/tmp/morva-launcher-update-4242\" \"/opt/l/launcher\" 2>/dev/null; then break; fi\n"
    "\ti=$((i+1)); sleep 1\n"
    "done\n"
    "chmod +x \"/opt/l/launcher\" 2>/dev/null\n"
    "nohup \"/opt/l/launcher\" >/dev/null 2>&1 &\n"
    "rm -- \"$0\"\n";

// In the expected text, `alive` cuts /proc/4242/stat after the last ") ", so a process name with
// blanks cannot shift the fields. The state is then $1 and the start time, field 22 of the whole
// line, is ${20}. States Z and X count as gone; otherwise the wait loop would hang on a zombie
// that its parent has not reaped. TERM comes before KILL, and the move is tried up to 30 times.
TEST(UpdateScript, OrdinaryPathsAsText) {
  auto s = update_script(4242, "987654", "/opt/l/launcher", "/tmp/morva-launcher-update-4242");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, kExample);
}

TEST(UpdateScript, HostilePathIsQuoted) {
  // Inside double quotes the shell still acts on the double quote, the dollar sign, the backtick
  // and the backslash, so those four must get a backslash. The blank and the parentheses stay as
  // they are.
  auto s = update_script(7, "1", "/srv/a\"b$(touch x)`id`\\c/launcher", "/tmp/d$HOME");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_NE(s->find("cp -f \"/srv/a\\\"b\\$(touch x)\\`id\\`\\\\c/launcher\" "
                    "\"/srv/a\\\"b\\$(touch x)\\`id\\`\\\\c/launcher.bak\" 2>/dev/null\n"),
            std::string::npos)
      << *s;
  EXPECT_NE(s->find("\tif mv -f \"/tmp/d\\$HOME\" \"/srv/a\\\"b\\$(touch x)\\`id\\`\\\\c/launcher\" 2>/dev/null"),
            std::string::npos)
      << *s;
}

TEST(UpdateScript, RefusesWhatCannotBeQuoted) {
  struct Row {
    const char* name;
    pid_t pid;
    std::string start;
    std::string target;
    std::string download;
  };
  // The start time is pasted into the script as text, so anything but digits is refused; an empty
  // one could not match a live process. The NUL row gives its length, 8, because a plain literal
  // would end at the NUL and look like a valid path.
  const Row rows[] = {
      {"line feed in target", 1, "1", "/opt/a\nrm -rf ~/launcher", "/tmp/d"},
      {"NUL in download", 1, "1", "/opt/l", std::string("/tmp/d\0x", 8)},
      {"relative target", 1, "1", "launcher", "/tmp/d"},
      {"unknown start time", 1, "", "/opt/l", "/tmp/d"},
      {"start time not a number", 1, "1; reboot", "/opt/l", "/tmp/d"},
  };
  for (const auto& r : rows) EXPECT_FALSE(update_script(r.pid, r.start, r.target, r.download)) << r.name;
}

TEST(EscapeDoubleQuoted, Table) {
  struct Row {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  // Blanks and single quotes are literal within double quotes and pass unchanged. A line feed or
  // NUL gives no result at all instead of an escaped form.
  const Row rows[] = {
      {"plain", "/opt/l/launcher", "/opt/l/launcher"},
      {"blank and quote", "a b'c", "a b'c"},
      {"double quote", "a\"b", "a\\\"b"},
      {"dollar", "$(x)", "\\$(x)"},
      {"backtick", "`x`", "\\`x\\`"},
      {"backslash", "a\\b", "a\\\\b"},
      {"line feed", "a\nb", std::nullopt},
      {"NUL", std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(escape_double_quoted(r.in), r.out) << r.name;
}

// Runs generated scripts for real in a sandbox folder: `sleep` is a no-op there so the script runs at once.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "bin");
    test::write_script(dir / "bin/sleep", "#!/bin/sh\nexit 0\n");
  }

  // A process that stands for the launcher: a long sleep, started before the no-op sleep is on PATH.
  proc::Child start_dummy() {
    proc::SpawnOptions o;
    // The full path avoids the no-op `sleep`, and `exec` makes the sleep take over the shell's
    // pid, so a signal to that pid reaches the sleep itself.
    o.argv = {"/bin/sh", "-c", "exec /bin/sleep 300"};
    o.null_stdin = true;
    auto c = proc::spawn(o);
    EXPECT_TRUE(c);
    // Wait until the exec happened, so the start time read is the one the process keeps.
    for (int i = 0; i < 5000; ++i) {
      std::string comm = test::read_file(fmt::format("/proc/{}/comm", c->pid()));
      if (comm == "sleep\n") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::move(*c);
  }

  // Writes the install folder and the download; runs the script to its end.
  void run(const fs::path& install, pid_t pid, const std::string& start) {
    target = install / "launcher";
    // The old and new programs write different words, so the marker tells which of them was
    // started.
    test::write_script(target, "#!/bin/sh\necho old >\"$MARKER\"\n");
    download = dir / "morva-launcher-update-1";
    test::write_file(download, "#!/bin/sh\necho started >\"$MARKER\"\n");
    auto text = update_script(pid, start, target, download);
    ASSERT_TRUE(text) << text.error().message();
    script = dir / "morva-update-1.sh";
    test::write_file(script, *text);
    // Needed before the spawn: with the real `sleep` the script would take at least three seconds
    // before it replaces anything.
    test::PathPrepend path(dir / "bin");
    proc::SpawnOptions o;
    // Run through `sh` by name, so `$0` is the script's path, which its last line needs to delete
    // it.
    o.argv = {"sh", script.string()};
    o.cwd = dir.path();
    // The program started by the script inherits this variable and learns from it where to write.
    o.set_env = {{"MARKER", (dir / "marker").string()}};
    auto out = proc::run_capture(o);
    ASSERT_TRUE(out);
    // The exit status is that of the closing `rm`; failures of the copy or the move show up in
    // expect_replaced() instead.
    EXPECT_TRUE(out->status.success()) << out->err;
  }

  // The new program writes the marker once the script started it in the background.
  std::string wait_marker() {
    for (int i = 0; i < 5000; ++i) {
      std::string m = test::read_file(dir / "marker");
      // The file can be seen after its creation but before its text is written, so only a finished
      // line is returned. After about 10 s the result is empty, which fails the caller's
      // comparison.
      if (!m.empty() && m.back() == '\n') return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
  }

  void expect_replaced() {
    EXPECT_EQ(wait_marker(), "started\n");
    EXPECT_EQ(test::read_file(target), "#!/bin/sh\necho started >\"$MARKER\"\n");
    EXPECT_EQ(test::read_file(target.string() + ".bak"), "#!/bin/sh\necho old >\"$MARKER\"\n");
    EXPECT_FALSE(fs::exists(download));
    EXPECT_FALSE(fs::exists(script));  // the script removes itself
  }

  test::TempDir dir;
  fs::path target, download, script;
};

TEST_F(ScriptRun, ReplacesAfterTheLauncherEndedAndRunsNothingInjected) {
  struct Row {
    const char* name;
    const char* folder;
  };
  const Row rows[] = {
      {"ordinary folder", "opt"},
      {"hostile folder", "we\"ird $(touch pwned1) `touch pwned2` \\ $HOME'x"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Without this the second row could read "started" from the first and pass although nothing
    // was launched.
    fs::remove(dir / "marker");
    proc::Child ended = start_dummy();
    auto start = process_start_time(ended.pid());
    ASSERT_TRUE(start);
    ended.kill();
    ended.wait();  // gone and reaped: its pid is free
    fs::path install = dir / r.folder;
    fs::create_directories(install);
    // The pid has no /proc entry any more, so the script sends no signal and goes straight to the
    // replacement.
    run(install, ended.pid(), *start);
    expect_replaced();
    // The script's working folder is this one, so an injected `touch` would leave its file here.
    // Whole names are compared because the hostile folder's own name contains "pwned1".
    for (auto& e : fs::recursive_directory_iterator(dir.path())) {
      auto name = e.path().filename().string();
      EXPECT_TRUE(name != "pwned1" && name != "pwned2") << "injected command ran: " << e.path();
    }
  }
}

TEST_F(ScriptRun, NeverSignalsAProcessThatMerelyHasTheSamePid) {
  proc::Child other = start_dummy();
  // The script gets this value plus one, for example 987655 for 987654, so `alive` fails on the
  // start time although the pid exists.
  auto start = process_start_time(other.pid());
  ASSERT_TRUE(start);
  // Same pid, different start time: another program that got the launcher's old pid.
  run(dir / "", other.pid(), std::to_string(std::stoull(*start) + 1));
  expect_replaced();
  // With WNOHANG, 0 means that the child has not ended; its pid would come back if a signal had
  // killed it.
  EXPECT_EQ(::waitpid(other.pid(), nullptr, WNOHANG), 0) << "the unrelated process was signalled";
  other.kill();
  other.wait();
}

TEST_F(ScriptRun, EndsAStillRunningLauncherBeforeReplacing) {
  proc::Child launcher = start_dummy();
  auto start = process_start_time(launcher.pid());
  ASSERT_TRUE(start);
  run(dir / "", launcher.pid(), *start);
  // The script returned only after the launcher was gone (a zombie here, as nobody reaped it yet).
  auto status = launcher.wait();
  EXPECT_FALSE(status.exited);
  // Both are accepted: with `sleep` doing nothing, KILL can follow TERM before the process has
  // died of it.
  EXPECT_TRUE(status.signal == SIGTERM || status.signal == SIGKILL) << status.signal;
  expect_replaced();
}

TEST(ProcessStartTime, ReadsOwnAndNothingForMissing) {
  auto own = process_start_time(::getpid());
  ASSERT_TRUE(own);
  // Digits only, the form that update_script() demands of a start time.
  EXPECT_EQ(own->find_first_not_of("0123456789"), std::string::npos);
  proc::SpawnOptions o;
  o.argv = {"/bin/true"};
  auto c = proc::spawn(o);
  ASSERT_TRUE(c);
  pid_t pid = c->pid();
  // Until it is reaped, an ended child keeps its /proc entry and would still have a start time.
  c->wait();
  EXPECT_FALSE(process_start_time(pid));
}

}  // namespace
}  // namespace morva::updater
