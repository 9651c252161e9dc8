/*
 * Translates the settings between the record in memory and settings.json. load and save leave the
 * file handling to store_file and supply only the two conversions. The key names and the collector
 * names written by to_json must stay the ones settings_from_json accepts, or a saved file would be
 * refused at the next load.
 */
#include "core/settings.hpp"

#include "core/store_file.hpp"
#include "util/json_strict.hpp"

namespace morva {

std::string_view to_string(GcKind gc) {
  switch (gc) {
    case GcKind::G1: return "g1";
    case GcKind::Zgc: return "zgc";
    case GcKind::Parallel: return "parallel";
  }
  // Reached only by a value outside the enum; it falls back to the default collector.
  return "g1";
}

OJson to_json(const AppSettings& s) {
  OJson j;
  j["default_min_ram_mb"] = s.default_min_ram_mb;
  j["default_max_ram_mb"] = s.default_max_ram_mb;
  // A missing path is written as an explicit null, so the key is present in each saved file.
  j["java_path"] = s.java_path ? OJson(*s.java_path) : OJson(nullptr);
  j["gc"] = to_string(s.gc);
  j["aikar_flags"] = s.aikar_flags;
  j["fast_start"] = s.fast_start;
  return j;
}

std::expected<AppSettings, std::string> settings_from_json(const nlohmann::json& v) {
  sjson::Fields f(v,
                  {"default_min_ram_mb", "default_max_ram_mb", "java_path", "gc", "aikar_flags", "fast_start"}, 2,
                  "struct AppSettings");
  AppSettings s;
  s.default_min_ram_mb = f.u32("default_min_ram_mb");
  s.default_max_ram_mb = f.u32("default_max_ram_mb");
  s.java_path = f.opt_str("java_path");
  auto gc = f.one_of("gc", {"g1", "zgc", "parallel"}, "g1");
  // Only two names need a test, since "g1" and the default both end at G1.
  s.gc = gc == "zgc" ? GcKind::Zgc : gc == "parallel" ? GcKind::Parallel : GcKind::G1;
  s.aikar_flags = f.boolean_or("aikar_flags", false);
  s.fast_start = f.boolean_or("fast_start", false);
  // The reader is asked once, after the last field; until then the values in s may come from a
  // failed read.
  if (!f.ok()) return std::unexpected(*f.error());
  return s;
}

Result<AppSettings> AppSettings::load(const Paths& paths) {
  // When this parser refuses the content, store_file::load moves the file aside and returns a
  // default AppSettings, so bad content is not an error here.
  return store_file::load<AppSettings>(paths.root / "settings.json", [](const nlohmann::json& v) {
    return settings_from_json(v);
  });
}

Result<void> AppSettings::save(const Paths& paths) const {
  return store_file::save(paths.root / "settings.json", to_json(*this));
}

}  // namespace morva
