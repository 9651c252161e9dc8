/*
 * Edits option files as whole texts: the file is read into a string, each row of a table is
 * applied to it in turn, and the result replaces the file in one atomic write. The functions that
 * edit a file take no lock, so the caller holds lock_options around them, as set_pvp_settings
 * does; the mutex is not recursive, so they must not take it again. For the PvP profile, the
 * presence of the backup file is the on/off state.
 */
#include "tuning/options.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include "util/fs.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

namespace {

// The keys are distinct, so the order decides only where missing options are appended. The array
// size must equal the number of rows: a spare element would have an empty key and put a ":" line
// into the file.
constexpr std::array<OptionRow, 19> kPvpProfile{{
    {"renderDistance", "5"},
    {"simulationDistance", "6"},
    {"fov", "1.0"},
    {"particles", "minimal"},
    {"graphicsMode", "fast"},
    {"ao", "false"},
    {"renderClouds", "false"},
    {"clouds", "off"},
    {"enableVsync", "false"},
    {"maxFps", "260"},
    {"entityShadows", "false"},
    {"bobView", "false"},
    {"biomeBlendRadius", "0"},
    {"mipmapLevels", "0"},
    {"gamma", "5.0"},
    {"screenEffectScale", "0.0"},
    {"fovEffectScale", "0.0"},
    {"darknessEffectScale", "0.0"},
    {"entityDistanceScaling", "0.75"},
}};

// The line without its leading Unicode white space. Decoding stops at the first byte that is not valid UTF-8.
std::string_view without_leading_space(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    gunichar c = g_utf8_get_char_validated(line.data() + i, static_cast<gssize>(line.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    if (!unicode::is_white_space(c)) break;
    i += static_cast<std::size_t>(g_utf8_next_char(line.data() + i) - (line.data() + i));
  }
  return line.substr(i);
}

// The file's bytes; none when it does not exist (a dangling link included).
Result<std::optional<std::string>> read_if_present(const fs::path& file) {
  auto bytes = fsx::read_file(file);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  struct stat st {};
  // stat is asked only after the read failed, so a file that exists but cannot be read gives its
  // error instead of passing for a missing one and being replaced.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>();
  return fail(bytes.error());
}

bool present(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

std::span<const OptionRow> pvp_profile() { return kPvpProfile; }

// The colon is part of the match: key "fov" leaves "fovEffectScale:0.0" alone, while "
// fov:0.5\r\n" with value 1.0 becomes "fov:1.0\n".
void apply_option(std::string& text, std::string_view key, std::string_view value) {
  std::string prefix = fmt::format("{}:", key);
  std::string out;
  out.reserve(text.size() + 32);
  bool found = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    // A "\r" belongs to the line end only in front of a "\n"; on an unterminated last line it is
    // kept as content.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (without_leading_space(line).starts_with(prefix)) {
      out += prefix;
      out += value;
      found = true;
    } else {
      out += line;
    }
    out += '\n';
  }
  if (!found) {
    out += prefix;
    out += value;
    out += '\n';
  }
  text = std::move(out);
}

Result<void> edit_options(const fs::path& file, std::span<const OptionRow> rows) {
  auto bytes = read_if_present(file);
  if (!bytes) return fail(bytes.error());
  std::string text = bytes->value_or(std::string());
  for (const auto& row : rows) apply_option(text, row.key, row.value);
  return fsx::write_atomic(file, text);
}

Result<bool> edit_existing_options(const fs::path& file, std::span<const OptionRow> rows) {
  auto bytes = read_if_present(file);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return false;
  std::string text = std::move(**bytes);
  for (const auto& row : rows) apply_option(text, row.key, row.value);
  if (auto w = fsx::write_atomic(file, text); !w) return fail(w.error());
  return true;
}

std::unique_lock<std::mutex> lock_options(const fs::path& instance_dir) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::mutex* m;
  {
    std::lock_guard g(registry_mutex);
    // Normalising lets "a/./b" and "a/b" share one mutex. It works on the text alone, so symbolic
    // links to one folder still count as different folders.
    auto& slot = registry[instance_dir.lexically_normal().native()];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  // The registry is released before this wait, so a long edit of one instance does not hold up the
  // others.
  return std::unique_lock(*m);
}

Result<bool> set_pvp_settings(const Paths& paths, std::string_view instance_id, bool enable) {
  if (auto r = check_instance_id(instance_id); !r) return fail(r.error());
  fs::path dir = paths.instance_dir(instance_id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));
  fs::path options = dir / kOptionsFile;
  fs::path backup = dir / kPvpBackupFile;
  // The backup test, the copy and the edit form one step against the other edits of this file.
  auto lock = lock_options(dir);
  if (enable) {
    // The backup is made once, so that it always holds the file from before the first switch-on.
    if (!present(backup)) {
      // A missing options file is backed up as an empty one, so switching off later leaves an
      // empty options file.
      auto bytes = read_if_present(options);
      if (!bytes) return fail(bytes.error());
      if (auto w = fsx::write_atomic(backup, bytes->value_or(std::string())); !w) return fail(w.error());
    }
    if (auto r = edit_options(options, pvp_profile()); !r) return fail(r.error());
    return true;
  }
  if (present(backup)) {
    auto bytes = fsx::read_file(backup);
    if (!bytes) return fail(bytes.error());
    // The backup is removed only after the restored file is written; a failed write leaves it for
    // another try.
    if (auto w = fsx::write_atomic(options, *bytes); !w) return fail(w.error());
    // A backup that stays keeps the profile counted as on; the next switch-off restores it again.
    ::unlink(backup.c_str());
  }
  return false;
}

}  // namespace morva::tuning
