// Running games: output readers, the exit waiter, the running-games map and stopping a game.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/guarded.hpp"
#include "util/process.hpp"

namespace morva {
namespace launch {
struct RunningGame;
}
// The games started by this process, by instance id.
using RunningMap = std::map<std::string, std::shared_ptr<launch::RunningGame>>;
}  // namespace morva

namespace morva::launch {

// One started game process, shared by its exit waiter and stop_instance. The child is reaped and
// signalled only under `mutex`, so a kill never reaches a process id that has been reaped (and reused).
struct RunningGame {
  explicit RunningGame(proc::Child c) : child(std::move(c)) {}

  std::mutex mutex;
  std::condition_variable ended_cv;
  proc::Child child;
  bool ended = false;  // the exit waiter has seen the end (or could not observe it)
};

// Size of each stream's read buffer.
inline constexpr std::size_t kReadBufferBytes = 8192;
// A longer line is passed on in pieces of at most this many bytes.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Reads `fd` to its end (or its first read failure), calling `on_line` with each line: the bytes up to "\n"
// without it and without a "\r" right before it; a last line without "\n" counts unless empty. Bytes that are
// not valid UTF-8 are replaced. A line longer than `max_line` bytes is cut (at a character boundary) into
// pieces. Does not close `fd`.
void read_lines(int fd, const std::function<void(std::string line)>& on_line, std::size_t max_line = kMaxLineBytes);

// Starts one reader task for a stream of the game: each line becomes a "game:log" event. The task owns `fd`
// and closes it when it ends.
void start_output_reader(int fd, std::string stream, std::string instance_id, std::shared_ptr<AppHandle> app);

// Blocks until the game has ended and reaps it; holds no lock while waiting. The exit code, or none when
// the game was ended by a signal or its end could not be observed. Call once (the exit waiter).
std::optional<int> wait_for_end(RunningGame& game);

// SIGKILL unless the child has already been reaped. True when the signal was sent.
bool kill_game(RunningGame& game);

// Blocks until the exit waiter has seen the end.
void await_end(RunningGame& game);

// Hands a started game over: readers for stdout then stderr, registration under `instance_id` (replacing an
// entry that the id has; the replaced game keeps running), then the exit waiter.
std::shared_ptr<RunningGame> track_game(const std::shared_ptr<Guarded<RunningMap>>& running,
                                        std::shared_ptr<AppHandle> app, const std::string& instance_id,
                                        proc::Child child);

// Takes the entry of `instance_id` out of the map and kills its game, waiting for its end. No entry, or a
// game that ended meanwhile: returns at once. The map is not locked while waiting.
void stop_game(Guarded<RunningMap>& running, const std::string& instance_id);

// True while a game is registered under the id.
bool is_running(Guarded<RunningMap>& running, const std::string& instance_id);

}  // namespace morva::launch
