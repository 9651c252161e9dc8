// AppSettings: the backend's configuration record and settings.json.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/error.hpp"
#include "core/paths.hpp"

namespace morva {

enum class GcKind { G1, Zgc, Parallel };

struct AppSettings {
  std::uint32_t default_min_ram_mb = 1024;
  std::uint32_t default_max_ram_mb = 4096;
  std::optional<std::string> java_path;
  GcKind gc = GcKind::G1;
  bool aikar_flags = false;
  bool fast_start = false;

  bool operator==(const AppSettings&) const = default;

  static Result<AppSettings> load(const Paths& paths);
  Result<void> save(const Paths& paths) const;
};

std::string_view to_string(GcKind gc);
nlohmann::ordered_json to_json(const AppSettings& s);
// Strict reading rules; the error is the reader's reason.
std::expected<AppSettings, std::string> settings_from_json(const nlohmann::json& v);

}  // namespace morva
