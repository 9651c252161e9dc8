// Helpers of the instance commands that other areas reuse: the folder copy and xdg-open.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace morva::commands {

namespace fs = std::filesystem;

// Copies a folder tree: each folder's files first, then its subfolders (last found first). A link to a file
// arrives as a plain file; a link to a folder stops the copy with `Io`.
Result<void> copy_dir_recursive(const fs::path& source, const fs::path& dest);

// The variables removed from the environment of xdg-open.
const std::vector<std::string>& xdg_open_removed_env();
// Starts xdg-open on a path or URL and does not wait; `Other` "xdg-open: <cause>" when it cannot start.
Result<void> xdg_open(const std::string& target);

}  // namespace morva::commands
