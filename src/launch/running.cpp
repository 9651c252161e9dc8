/*
 * Follows a started game from launch to exit. track_game enters it in the shared map and starts
 * one task per output pipe plus one that waits for the process, reaps it, removes the entry and
 * sends the exit event. stop_game removes the entry itself, kills the process and blocks until the
 * waiting task marks the game as ended. The map lock and a game's mutex are never held together
 * here, which rules out a deadlock between stopping and exiting.
 */
#include "launch/running.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/task.hpp"
#include "launch/events.hpp"
#include "util/unicode.hpp"

namespace morva::launch {

namespace {

// Owns one file descriptor.
struct UniqueFd {
  int fd = -1;
  explicit UniqueFd(int f) : fd(f) {}
  // The source is left with -1, so only one owner closes the descriptor.
  UniqueFd(UniqueFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
};

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Where to cut a piece of at most `max` bytes off the front of `text` (size > max): not inside a UTF-8
// sequence and not between "\r" and a possible "\n".
std::size_t cut_point(const std::string& text, std::size_t max) {
  // text[cut] is the first byte after the piece. With max 8 and a two-byte character at bytes 7
  // and 8, text[8] is a continuation byte and the cut moves to 7.
  std::size_t cut = max;
  // Back off to the start of a character (at most three continuation bytes).
  for (int i = 0; i < 3 && cut > 1 && is_continuation(static_cast<unsigned char>(text[cut])); ++i) --cut;
  // The "\r" moves to the next piece, where a following "\n" can still remove it. The result stays
  // at least 1, so the caller's loop makes progress.
  if (cut > 1 && text[cut - 1] == '\r') --cut;
  return cut;
}

}  // namespace

void read_lines(int fd, const std::function<void(std::string)>& on_line, std::size_t max_line) {
  // A piece must have room for a whole UTF-8 character of up to four bytes.
  if (max_line < 8) max_line = 8;
  char buf[kReadBufferBytes];
  std::string pending;
  // Only a "\r" right before the "\n" belongs to the line ending.
  auto emit_line = [&](std::string_view bytes, bool terminated) {
    if (terminated && !bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    on_line(unicode::lossy_utf8(bytes));
  };
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that every writer has closed the pipe; a read error ends the loop in the same
    // way.
    if (got <= 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      auto nl = chunk.find('\n');
      // Bytes are gathered across reads before conversion, so a character split between two reads
      // stays whole.
      pending.append(chunk.substr(0, nl));
      chunk = nl == std::string_view::npos ? std::string_view{} : chunk.substr(nl + 1);
      // Long lines are delivered in pieces, which bounds memory when no newline comes: with a
      // limit of 8, "abcdefghij" gives "abcdefgh" and then "ij".
      while (pending.size() > max_line) {
        std::size_t cut = cut_point(pending, max_line);
        on_line(unicode::lossy_utf8(std::string_view(pending).substr(0, cut)));
        pending.erase(0, cut);
      }
      if (nl != std::string_view::npos) {
        emit_line(pending, true);
        pending.clear();
      }
    }
  }
  // A last line without a newline is still delivered, and keeps a trailing "\r".
  if (!pending.empty()) emit_line(pending, false);
}

void start_output_reader(int fd, std::string stream, std::string instance_id, std::shared_ptr<AppHandle> app) {
  // The task owns the descriptor from here on, and it is closed when the task's captures are
  // destroyed.
  spawn_task([owned = std::make_shared<UniqueFd>(fd), stream = std::move(stream), id = std::move(instance_id),
              app = std::move(app)] {
    read_lines(owned->fd, [&](std::string line) { send(app.get(), LogLine{id, stream, std::move(line)}); });
  });
}

std::optional<int> wait_for_end(RunningGame& game) {
  pid_t pid = game.child.pid();
  siginfo_t info{};
  int r;
  // Wait for the end without reaping, so that the id stays ours until the reap below.
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);

  std::optional<int> code;
  {
    std::lock_guard lock(game.mutex);
    // If waiting failed the code stays none, but the game is still marked as ended so that
    // await_end cannot block forever.
    if (r == 0) {
      auto status = game.child.wait();  // already ended: returns at once
      if (status.exited) code = status.code;
    }
    // Set under the same lock as the reap, so kill_game sees either a process whose id is still
    // held or a finished game, and cannot signal a reused id.
    game.ended = true;
  }
  game.ended_cv.notify_all();
  return code;
}

bool kill_game(RunningGame& game) {
  std::lock_guard lock(game.mutex);
  // A pid of zero or below would make kill address process groups instead of this game.
  if (game.ended || game.child.reaped() || game.child.pid() <= 0) return false;
  return ::kill(game.child.pid(), SIGKILL) == 0;
}

void await_end(RunningGame& game) {
  std::unique_lock lock(game.mutex);
  // The predicate covers both a game that ended before the wait and spurious wake-ups.
  game.ended_cv.wait(lock, [&] { return game.ended; });
}

std::shared_ptr<RunningGame> track_game(const std::shared_ptr<Guarded<RunningMap>>& running,
                                        std::shared_ptr<AppHandle> app, const std::string& instance_id,
                                        proc::Child child) {
  // The pipe ends must be taken before the child is moved into the RunningGame below.
  int out = child.take_stdout();
  int err = child.take_stderr();
  if (out >= 0) start_output_reader(out, "stdout", instance_id, app);
  if (err >= 0) start_output_reader(err, "stderr", instance_id, app);

  auto game = std::make_shared<RunningGame>(std::move(child));
  running->lock()->insert_or_assign(instance_id, game);

  spawn_task([running, app = std::move(app), id = instance_id, game] {
    auto code = wait_for_end(*game);
    {
      auto map = running->lock();
      auto it = map->find(id);
      // The same instance may have been started again meanwhile; comparing the pointers leaves the
      // newer game's entry in place.
      if (it != map->end() && it->second == game) map->erase(it);
    }
    // Sent after the entry is gone, so a receiver asking is_running does not find this finished
    // game.
    send(app.get(), GameExit{id, code});
  });
  return game;
}

void stop_game(Guarded<RunningMap>& running, const std::string& instance_id) {
  std::shared_ptr<RunningGame> game;
  {
    auto map = running.lock();
    auto it = map->find(instance_id);
    if (it == map->end()) return;
    game = std::move(it->second);
    // From here on the instance counts as not running, even though the process may still be
    // ending. The waiting task still sends its exit event.
    map->erase(it);
  }
  // Waiting happens only if the signal was sent; a game that has already ended returns at once.
  if (kill_game(*game)) await_end(*game);
}

bool is_running(Guarded<RunningMap>& running, const std::string& instance_id) {
  auto map = running.lock();
  return map->count(instance_id) > 0;
}

}  // namespace morva::launch
