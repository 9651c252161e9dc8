// Removal of a leftover "<executable>.old" beside the running executable.
#pragma once
#include <chrono>
#include <filesystem>

namespace morva::updater {

// Starts a background removal of "<executable name>.old" when it exists; returns at once, never fails.
void cleanup_old_binary();
// The same for a given executable path (the seam for tests). Returns true when a removal was started.
bool cleanup_old_binary_for(const std::filesystem::path& exe);
// Tries to remove `path` up to `attempts` times, pausing after each failed try. True once it is gone.
bool remove_with_retries(const std::filesystem::path& path, int attempts, std::chrono::milliseconds pause);

}  // namespace morva::updater
