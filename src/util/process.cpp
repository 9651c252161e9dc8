/*
 * Starts child processes with posix_spawn and collects their output and exit status. spawn()
 * prepares pipes, redirections, signal state and environment, and hands the process id and the
 * read ends to a Child, which owns them from then on. run_capture() takes those ends over, drains
 * both streams together and then reaps the child. spawn_detached() moves the Child into a thread
 * that waits for it.
 */
#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

extern char** environ;

namespace morva::proc {

namespace {
// Resets the descriptor to -1, so a second call does nothing and cannot close an unrelated file
// that was given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

// Names to be set are dropped from the inherited entries as well, so the child does not see an old
// and a new value side by side. A name in both lists ends up set, because set_env is appended
// last.
std::vector<std::string> child_environment(const SpawnOptions& o) {
  std::set<std::string> drop(o.unset_env.begin(), o.unset_env.end());
  for (auto& [k, v] : o.set_env) drop.insert(k);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (drop.count(entry.substr(0, eq))) continue;
    env.push_back(std::move(entry));
  }
  for (auto& [k, v] : o.set_env) env.push_back(k + "=" + v);
  return env;
}
}  // namespace

// Closes the pipes held so far, but neither waits for nor kills the child being replaced. The
// source is left with no process and marked as reaped, so its wait() and kill() do nothing.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_fd(out_fd_);
    close_fd(err_fd_);
    pid_ = std::exchange(o.pid_, -1);
    out_fd_ = std::exchange(o.out_fd_, -1);
    err_fd_ = std::exchange(o.err_fd_, -1);
    reaped_ = std::exchange(o.reaped_, true);
    status_ = o.status_;
  }
  return *this;
}

Child::~Child() {
  close_fd(out_fd_);
  close_fd(err_fd_);
}

ExitStatus Child::wait() {
  // Once reaped, the process id may be reused by the system, so repeated calls return the stored
  // status instead of waiting again.
  if (reaped_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  // If waitpid fails for another reason than an interruption, the status is the default one, which
  // does not count as success.
  status_ = r == pid_ ? decode(status) : ExitStatus{};
  return status_;
}

void Child::kill() {
  // The check on the id matters: kill() with -1 would signal every process the user may signal.
  // The child still has to be reaped by wait() afterwards.
  if (!reaped_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

Result<Child> spawn(const SpawnOptions& o) {
  if (o.argv.empty()) return fail(LauncherError::io("no program given"));
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    close_fd(out[0]);
    close_fd(out[1]);
    close_fd(err[0]);
    close_fd(err[1]);
  };
  // Close-on-exec keeps the pipe ends from leaking into programs started elsewhere in the process.
  // The duplicates made on 1 and 2 below do not inherit the flag and survive the exec.
  if (o.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0) return fail(LauncherError::io_errno(errno));
  if (o.pipe_stderr && ::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, since closing descriptors may change errno.
    int e = errno;
    close_all();
    return fail(LauncherError::io_errno(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (o.null_stdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (o.pipe_stdout) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  else if (o.null_stdout) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (o.pipe_stderr) posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  else if (o.null_stderr) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // File actions run before the exec, so a relative program path containing '/' is resolved from
  // this directory.
  if (o.cwd) posix_spawn_file_actions_addchdir_np(&fa, o.cwd->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An ignored signal stays ignored across exec. Resetting SIGPIPE lets the child end normally on
  // a broken pipe even if this process ignores it.
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The pointers in envp refer to these strings, so env must live until the spawn call has
  // returned.
  auto env = child_environment(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = o.argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data())
               : posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write ends, or reading would never reach the end of the stream after
  // the child exits.
  close_fd(out[1]);
  close_fd(err[1]);
  // posix_spawn returns the error number directly rather than through errno.
  if (rc != 0) {
    close_all();
    return fail(LauncherError::io_errno(rc));
  }
  return Child(pid, out[0], err[0]);
}

Result<Output> run_capture(SpawnOptions o, std::optional<std::chrono::milliseconds> limit) {
  o.pipe_stdout = o.pipe_stderr = o.null_stdin = true;
  auto child = spawn(o);
  if (!child) return fail(child.error());
  Output result;
  int fds[2] = {child->take_stdout(), child->take_stderr()};
  std::string* sinks[2] = {&result.out, &result.err};
  auto deadline = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
  // Both pipes are polled together, because a child blocked on a full stderr pipe would never
  // finish the stdout being read.
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[2];
    int n = 0;
    // Maps a poll slot back to its stream: once stdout is closed, slot 0 holds stderr and which[0]
    // is 1.
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) p[n] = {fds[i], POLLIN, 0}, which[n++] = i;
    int timeout = -1;
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The cast truncates, so less than one millisecond left counts as expired. Output read so
      // far is kept.
      if (left.count() <= 0) {
        result.timed_out = true;
        child->kill();
        break;
      }
      timeout = static_cast<int>(left.count());
    }
    int r = ::poll(p, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    for (int k = 0; k < n; ++k) {
      // A hang-up also leads to a read, since data may still be buffered; the read returning 0 is
      // what closes the stream.
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t got = ::read(p[k].fd, buf, sizeof buf);
      if (got > 0)
        sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        close_fd(fds[which[k]]);
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  result.status = child->wait();
  return result;
}

Result<void> spawn_detached(const SpawnOptions& o) {
  auto child = spawn(o);
  if (!child) return fail(child.error());
  // The lambda is mutable because wait() changes the Child it owns.
  std::thread([c = std::move(*child)]() mutable { c.wait(); }).detach();
  return {};
}

}  // namespace morva::proc
