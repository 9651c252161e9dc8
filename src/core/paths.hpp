// The data root and the paths derived from it.
#pragma once
#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace morva {

namespace fs = std::filesystem;

struct Paths {
  fs::path root;

  // <data dir>/MorvaLauncher, or ./MorvaLauncher without a data directory. Touches no file.
  static Paths from_env();
  explicit Paths(fs::path r) : root(std::move(r)) {}

  // Creates the root and its eight standard folders.
  Result<void> ensure_dirs() const;

  fs::path version_dir(std::string_view id) const { return root / "versions" / id; }
  fs::path instance_dir(std::string_view id) const { return root / "instances" / id; }
  fs::path assets_indexes() const { return root / "assets" / "indexes"; }
  fs::path assets_objects() const { return root / "assets" / "objects"; }
  fs::path libraries() const { return root / "libraries"; }
  fs::path natives() const { return root / "natives"; }
  fs::path java() const { return root / "java"; }
};

namespace paths {
// Creates the parent folder of a file about to be written.
Result<void> ensure_parent(const fs::path& file);
}  // namespace paths

}  // namespace morva
