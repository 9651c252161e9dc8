// Child processes: spawn with pipes and environment changes, wait, capture output, kill.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace morva::proc {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is looked up through PATH unless it contains '/'
  std::optional<std::filesystem::path> cwd;
  std::vector<std::string> unset_env;  // removed from the child's environment
  std::vector<std::pair<std::string, std::string>> set_env;
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  bool null_stdin = false;
  bool null_stdout = false;  // output to the null device (ignored when piped)
  bool null_stderr = false;
};

struct ExitStatus {
  bool exited = false;  // ended normally (not by a signal)
  int code = -1;        // exit code when `exited`
  int signal = 0;       // terminating signal otherwise
  bool success() const { return exited && code == 0; }
};

// A started child. The destructor closes the pipes but neither waits for nor kills the child.
class Child {
 public:
  Child() = default;
  Child(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  // Take ownership of the pipe ends (-1 when not piped).
  int take_stdout() { return std::exchange(out_fd_, -1); }
  int take_stderr() { return std::exchange(err_fd_, -1); }
  // Blocks until the child has ended, and reaps it.
  ExitStatus wait();
  // SIGKILL; harmless when the child was already reaped.
  void kill();
  bool reaped() const { return reaped_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
};

// Starts the program. The error carries the system's description of why it could not be started.
Result<Child> spawn(const SpawnOptions& opts);

struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Runs to completion capturing both streams (stdin empty). With a time limit the child is killed when it
// runs longer and `timed_out` is set.
Result<Output> run_capture(SpawnOptions opts, std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Starts a program and forgets it: a background thread reaps it so that no zombie stays.
Result<void> spawn_detached(const SpawnOptions& opts);

}  // namespace morva::proc
