#include "updater/cleanup.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "util/unicode.hpp"

namespace morva::updater {

namespace fs = std::filesystem;

bool cleanup_old_binary_for(const fs::path& exe) {
  std::string name = exe.filename().string();
  if (name.empty() || !unicode::is_valid_utf8(name)) return false;
  fs::path candidate = exe.parent_path() / (name + ".old");
  std::error_code ec;
  auto st = fs::symlink_status(candidate, ec);
  if (ec || !fs::exists(st)) return false;
  try {
    std::thread([candidate] {
      for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code rm;
        if (fs::remove(candidate, rm) && !rm) return;
        if (!rm && !fs::exists(fs::symlink_status(candidate, rm))) return;
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(101);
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
