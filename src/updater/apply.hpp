// Applying an update: target choice, checked download, the replacement script and the delayed exit.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "util/error.hpp"
#include "auth/store.hpp"
#include "core/guarded.hpp"
#include "core/settings.hpp"
#include "instance/instance.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "updater/manifest.hpp"

namespace morva::updater {

namespace fs = std::filesystem;

// What an update learns from the running process and what it does to it; tests replace parts.
struct Host {
  std::optional<std::string> appimage;  // APPIMAGE, when set as valid UTF-8
  std::optional<fs::path> exe;          // the running executable, whatever its bytes
  fs::path temp_dir;                    // TMPDIR, or /tmp
  pid_t pid = 0;
  std::string start_time;  // start time of `pid` as /proc/<pid>/stat gives it; identifies the process
  // Starts `sh <script>` detached, all three standard streams on the null device.
  std::function<Result<void>(const fs::path& script)> start_script;
  // Ends the process at once with status 0.
  std::function<void()> exit_process;
};

// What an update reaches of the launcher's state (the same names as there): the client and addresses, and the
// stores whose saves the exit lets finish.
struct UpdateParts {
  std::shared_ptr<net::HttpClient> http_client;
  net::Endpoints endpoints;
  std::shared_ptr<Guarded<auth::AccountStore>> accounts;
  std::shared_ptr<Guarded<InstanceStore>> instances;
  std::shared_ptr<Guarded<AppSettings>> settings;
};

// The running process's values and the real spawn and exit.
Host this_process();

// Field 22 of /proc/<pid>/stat (clock ticks after boot); none when the process does not exist.
std::optional<std::string> process_start_time(pid_t pid);

// APPIMAGE when it names something that exists, else the running executable.
Result<fs::path> choose_target(const std::optional<std::string>& appimage, const std::optional<fs::path>& exe);

// Proves the target's folder writable by writing and removing ".morva-write-test-<pid>".
Result<void> write_test(const fs::path& target, pid_t pid);

// `text` for a double-quoted shell word: a backslash before `"`, `$`, backtick and backslash. None when the
// text holds NUL or a line feed, which no quoting makes safe in the script.
std::optional<std::string> escape_double_quoted(std::string_view text);

// The replacement script for the process `pid` started at `start_time`, the target and the download.
Result<std::string> update_script(pid_t pid, std::string_view start_time, const fs::path& target,
                                  const fs::path& download);

// The four checks of a finished download (size, completeness, signature, digest). A failed check removes
// the file and answers its German text. `digest` is the download's SHA-1 in lowercase hex.
Result<void> check_download(const fs::path& file, std::uint64_t count, std::uint64_t total, const UpdateAsset& asset,
                            std::string_view digest);

// Downloads, checks and hands the newest launcher to the replacement script, then schedules the exit.
Result<void> apply_update(const UpdateParts& state, AppHandle& app, const Host& host);

// After 500 ms: takes the stores' locks (so no save is cut off) and calls `exit_process`.
void schedule_exit(UpdateParts state, std::function<void()> exit_process);

}  // namespace morva::updater
