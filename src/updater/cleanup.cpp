/*
 * Clears a leftover "<executable>.old" without holding up start-up: the running executable's path
 * is read from /proc/self/exe, the sibling is looked for, and if it is there a detached thread
 * retries its removal.
 */
#include "updater/cleanup.hpp"

#include <system_error>
#include <thread>

#include "util/unicode.hpp"

namespace morva::updater {

namespace fs = std::filesystem;

bool remove_with_retries(const fs::path& path, int attempts, std::chrono::milliseconds pause) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::error_code ec;
    fs::remove(path, ec);
    if (!ec) return true;  // removed, or already gone
    std::this_thread::sleep_for(pause);
  }
  return false;
}

bool cleanup_old_binary_for(const fs::path& exe) {
  std::string name = exe.filename().string();
  if (name.empty() || !unicode::is_valid_utf8(name)) return false;
  fs::path candidate = exe.parent_path() / (name + ".old");
  std::error_code ec;
  auto st = fs::status(candidate, ec);
  if (ec || !fs::exists(st)) return false;
  try {
    // The path is captured by value because the detached thread outlives this call. Ten tries a
    // second apart give it about ten seconds before it gives up.
    std::thread([candidate] { remove_with_retries(candidate, 10, std::chrono::seconds(1)); }).detach();
  } catch (const std::system_error&) {
    return false;  // the start-up goes on; the file is tried again next time
  }
  return true;
}

void cleanup_old_binary() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  cleanup_old_binary_for(exe);
}

}  // namespace morva::updater
