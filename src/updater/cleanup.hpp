// Removal of a leftover "<executable>.old" beside the running executable.
#pragma once
#include <filesystem>

namespace morva::updater {

// Starts a background removal of "<executable name>.old" when it exists; returns at once, never fails.
void cleanup_old_binary();
// The same for a given executable path (the seam for tests). Returns true when a removal was started.
bool cleanup_old_binary_for(const std::filesystem::path& exe);

}  // namespace morva::updater
