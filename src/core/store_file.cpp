/*
 * Turns a JSON value into text and puts it on disk in one atomic step. The text is complete before
 * the target is touched, so a value that cannot be serialised leaves the old file as it was.
 */
#include "core/store_file.hpp"

#include <sys/stat.h>

namespace morva::store_file {

Result<std::string> pretty(const OJson& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(LauncherError::json(e.what()));
  }
}

Result<void> save(const std::filesystem::path& path, const OJson& value, unsigned mode) {
  if (auto r = paths::ensure_parent(path); !r) return r;
  auto text = pretty(value);
  if (!text) return fail(text.error());
  return fsx::write_atomic(path, *text, mode);
}

}  // namespace morva::store_file
