/*
 * Turns a group of mods off or on by renaming their files, with the ".disabled" ending as the only
 * record of the state. The folder is listed in full, each name is matched against the patterns,
 * and the fitting ones are renamed one by one. A hard error ends the run without undoing the
 * renames already made.
 */
#include "tuning/pvp_boost.hpp"

#include <array>

#include "mods/file_ops.hpp"
#include "tuning/options.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

namespace {

// Matched as substrings of the lower-cased name, so they must be lower case and not empty, as an
// empty one would match every file. The trailing separators narrow a match: "carpet-" finds
// "carpet-extra.jar" but not "carpet.jar".
constexpr std::array<std::string_view, 16> kPatterns{
    "essential-container",  "essential-loader", "essential ",    "essential_",
    "essential-",           "waveycapes",       "voicechat",     "tier-tagger",
    "tiertagger",           "carpet-",          "creativecore",  "clearwaterlava",
    "fullbrightnesstoggle", "nodeathanimation", "marlowcrystal", "shulkerboxtooltip",
};

constexpr std::string_view kDisabled = ".disabled";

}  // namespace

nlohmann::ordered_json to_json(const PvpBoostResult& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["disabled"] = r.disabled;
  o["enabled"] = r.enabled;
  return o;
}

bool is_pvp_hostile(std::string_view filename) {
  std::string lower = unicode::to_lower(filename);
  for (auto p : kPatterns)
    if (lower.find(p) != std::string::npos) return true;
  return false;
}

Result<PvpBoostResult> apply_pvp_boost(const Paths& paths, std::string_view instance_id, bool enable) {
  auto dir = ensure_instance_subdir(paths, instance_id, "mods");
  if (!dir) return fail(dir.error());
  // The whole listing first, so that renamed entries are never met a second time.
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec), end;
  if (ec) return fail(LauncherError::io(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(LauncherError::io(ec));
    names.push_back(it->path().filename().native());
  }
  PvpBoostResult out;
  for (const auto& name : names) {
    if (!unicode::is_valid_utf8(name) || !is_pvp_hostile(name)) continue;
    std::string lower = unicode::to_lower(name);
    std::string renamed;
    if (enable && lower.ends_with(".jar")) {
      // The last extension is cut and written anew in lower case: "VoiceChat.JAR" becomes
      // "VoiceChat.jar.disabled" and later returns as "VoiceChat.jar".
      renamed = name.substr(0, name.rfind('.')) + ".jar.disabled";
    } else if (!enable && lower.ends_with(".jar.disabled")) {
      // Nine bytes come off the end, so "voicechat.jar.disabled" gives "voicechat.jar".
      renamed = name.substr(0, name.size() - kDisabled.size());
    } else {
      continue;
    }
    // An entry whose other form exists already is left alone: a rename never replaces a file.
    auto r = enable ? mods::switch_file(*dir / name, *dir / renamed, false, name)
                    : mods::switch_file(*dir / renamed, *dir / name, true, renamed);
    if (!r) {
      // Kind Other covers the taken name and costs only this entry; another kind ends the whole
      // call.
      if (r.error().kind() == ErrorKind::Other) continue;
      return fail(r.error());
    }
    if (enable)
      out.disabled.push_back(name);
    else
      out.enabled.push_back(renamed);
  }
  return out;
}

}  // namespace morva::tuning
