/*
 * Writes a fixed set of fast game options and a fixed Sodium configuration, and takes both back on
 * revert. The revert does not restore earlier values: it writes its own table, and the Sodium file
 * is deleted. Edits of the options file run under lock_options, which is released before other
 * work goes on. The steps are not undone when a later one fails, but repeating the call is enough
 * to complete them.
 */
#include "tuning/ultra_boost.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "util/fs.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

namespace {

// Keep the keys equal to those of kRevert; a key found only here would keep its boosted value
// after a revert.
constexpr std::array<OptionRow, 12> kBoost{{
    {"renderDistance", "6"},
    {"simulationDistance", "6"},
    {"particles", "minimal"},
    {"enableVsync", "false"},
    {"maxFps", "260"},
    {"graphicsMode", "fast"},
    {"ao", "false"},
    {"biomeBlendRadius", "0"},
    {"entityDistanceScaling", "0.5"},
    {"clouds", "off"},
    {"fov", "0.0"},
    {"guiScale", "0"},
}};

// "fov" and "guiScale" have the same values in both tables, so a revert leaves them as the boost
// wrote them.
constexpr std::array<OptionRow, 12> kRevert{{
    {"renderDistance", "12"},
    {"simulationDistance", "12"},
    {"particles", "all"},
    {"enableVsync", "true"},
    {"maxFps", "120"},
    {"graphicsMode", "fancy"},
    {"ao", "true"},
    {"biomeBlendRadius", "2"},
    {"entityDistanceScaling", "1.0"},
    {"clouds", "fancy"},
    {"fov", "0.0"},
    {"guiScale", "0"},
}};

// The raw string starts at the brace, and its line breaks and spaces are written to the file as
// they stand, so re-indenting it changes the file.
constexpr std::string_view kSodium = R"({
  "quality": {
    "weather_quality": "FAST",
    "leaves_quality": "FAST",
    "enable_vignette": false
  },
  "performance": {
    "chunk_builder_threads": 0,
    "always_defer_chunk_updates_v2": "ALWAYS",
    "animate_only_visible_textures": true,
    "use_entity_culling": true,
    "use_particle_culling": true,
    "use_fog_occlusion": true,
    "use_block_face_culling": true,
    "sort_behavior": "STATIC"
  },
  "advanced": {
    "use_persistent_mapping": true,
    "use_no_error_context": true,
    "allow_direct_memory_access": true,
    "cpu_render_ahead_limit": 3
  }
})";

constexpr std::string_view kSodiumFile = "sodium-options.json";

}  // namespace

nlohmann::ordered_json to_json(const UltraBoostResult& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["options_written"] = r.options_written;
  o["sodium_written"] = r.sodium_written;
  o["gpu_registry_set"] = r.gpu_registry_set;
  o["aikar_enabled"] = r.aikar_enabled;
  return o;
}

nlohmann::ordered_json to_json(const RevertResult& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["sodium_deleted"] = r.sodium_deleted;
  o["options_reset"] = r.options_reset;
  o["gpu_registry_removed"] = r.gpu_registry_removed;
  return o;
}

// The views returned here refer to constants that live as long as the program, so callers may keep
// them.
std::span<const OptionRow> ultra_boost_options() { return kBoost; }
std::span<const OptionRow> ultra_revert_options() { return kRevert; }
std::string_view sodium_options_text() { return kSodium; }

Result<UltraBoostResult> apply_ultra_boost(const Paths& paths, std::string_view instance_id) {
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  fs::path dir = paths.instance_dir(instance_id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));
  {
    // The block ends the lock before the config folder is handled; only the options file needs it.
    auto lock = lock_options(dir);
    if (auto r = edit_options(dir / kOptionsFile, kBoost); !r) return fail(r.error());
  }
  auto config = ensure_instance_subdir(paths, instance_id, "config");
  if (!config) return fail(config.error());
  // An existing Sodium file is replaced whole, so settings made by the user are not merged in.
  if (auto w = fsx::write_atomic(*config / kSodiumFile, kSodium); !w) return fail(w.error());
  // The two fields not named here keep their default, false.
  return UltraBoostResult{.options_written = true, .sodium_written = true};
}

Result<RevertResult> revert_ultra_boost(const Paths& paths, std::string_view instance_id) {
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  fs::path dir = paths.instance_dir(instance_id);
  RevertResult out;
  fs::path config = dir / "config";
  struct stat st {};
  if (::lstat(config.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return fail(LauncherError::io(
        fmt::format("{} is a symbolic link; nothing is deleted through it", unicode::lossy_utf8(config.native()))));
  fs::path sodium = config / kSodiumFile;
  // lstat also finds a dangling link, and unlink then removes the link itself, not its target. A
  // missing file is skipped, so a second revert still reaches the options.
  if (::lstat(sodium.c_str(), &st) == 0) {
    if (::unlink(sodium.c_str()) != 0) return fail(LauncherError::io_errno(errno));
    out.sodium_deleted = true;
  }
  // The lambda runs at once; its scope holds the lock for exactly the read, edit and write. A
  // missing options file gives false, which becomes options_reset.
  auto reset = [&] {
    auto lock = lock_options(dir);
    return edit_existing_options(dir / kOptionsFile, kRevert);
  }();
  if (!reset) return fail(reset.error());
  out.options_reset = *reset;
  return out;
}

void switch_aikar_flags_off(Guarded<AppSettings>& settings, const Paths& paths) {
  auto s = settings.lock();
  s->aikar_flags = false;
  // A failed save is dropped: the value in memory is written by the next successful save.
  (void)s->save(paths);
}

}  // namespace morva::tuning
