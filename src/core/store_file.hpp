// Loading and saving the launcher's own JSON files (settings, instances, accounts).
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"

namespace morva {

using OJson = nlohmann::ordered_json;

namespace store_file {

// Pretty-printed with two-space indentation, no newline at the end. Invalid UTF-8 gives `Json`.
Result<std::string> pretty(const OJson& value);

// The load rule of the data-root files: a missing file (or one whose status cannot be read) gives the
// defaults; a read error gives `Io`; content that fails `parse` is moved aside (kept, never overwritten)
// and gives the defaults.
template <class T, class Parse>
Result<T> load(const std::filesystem::path& path, Parse parse) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return T{};
  auto text = fsx::read_file(path);
  if (!text) return fail(text.error());
  auto value = sjson::parse(*text);
  if (value) {
    auto parsed = parse(*value);
    if (parsed) return std::move(*parsed);
  }
  fsx::keep_aside(path);
  return T{};
}

// ensure_parent, then an atomic whole-file write.
Result<void> save(const std::filesystem::path& path, const OJson& value, unsigned mode = 0644);

}  // namespace store_file
}  // namespace morva
