// Crash analysis: the tail of an instance's latest log and newest crash report, classified into issues.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/paths.hpp"

namespace morva::crash {

namespace fs = std::filesystem;

struct MissingMod {
  std::string mod_id;
  std::optional<std::string> required_version;
  std::optional<std::string> wanted_by;
  bool operator==(const MissingMod&) const = default;
};

struct OutdatedMod {
  std::string mod_id;
  std::optional<std::string> required_version;
  std::optional<std::string> current_version;
  std::optional<std::string> wanted_by;
  bool operator==(const OutdatedMod&) const = default;
};

struct CrashingMod {
  std::string mod_id;
  std::optional<std::string> filename;
  std::string reason;
  bool operator==(const CrashingMod&) const = default;
};

struct OutOfMemory {
  std::optional<std::uint32_t> current_max_mb;  // always none: the page takes it from the instance
  bool operator==(const OutOfMemory&) const = default;
};

struct Unknown {
  std::string reason;  // the line that names the failure
  bool operator==(const Unknown&) const = default;
};

// One finding; written as a JSON object tagged by "kind".
using CrashIssue = std::variant<MissingMod, OutdatedMod, CrashingMod, OutOfMemory, Unknown>;

struct CrashAnalysis {
  std::optional<std::string> log_path;
  std::optional<std::string> crash_path;
  std::string raw_excerpt;
  std::vector<CrashIssue> issues;
  bool operator==(const CrashAnalysis&) const = default;
};

// How many characters of the log and of the report enter the crash text, and of the text the excerpt.
inline constexpr std::size_t tail_limit = 32000;
inline constexpr std::size_t excerpt_limit = 4000;

nlohmann::ordered_json to_json(const CrashIssue& issue);
nlohmann::ordered_json to_json(const CrashAnalysis& analysis);

// Reads the instance's logs/latest.log and newest crash-reports entry (their tails only) and classifies them.
// Never fails: whatever is missing or unreadable is left out. An id that is not one plain path component
// gives the empty analysis without touching the disk.
CrashAnalysis analyze(const Paths& paths, std::string_view instance_id);

// The entry of `folder` with the latest modification time (first listed wins a tie); none when it cannot be listed.
std::optional<fs::path> newest_file(const fs::path& folder);

// The last `n` characters (code points) of UTF-8 text, or the whole text when it has at most `n`.
std::string tail_chars(std::string_view text, std::size_t n);

// The last `n` characters of a file, read from its end so that the cost does not grow with the file size.
// None when the file cannot be read or the bytes read are not valid UTF-8 (a character cut at the start of the
// window is skipped, not counted as invalid).
std::optional<std::string> read_tail_chars(const fs::path& file, std::size_t n);

// The findings in `text`; `mod_files` are the installed mods' file names, used to find a crashing mod's file.
std::vector<CrashIssue> detect_issues(std::string_view text, const std::vector<std::string>& mod_files);

}  // namespace morva::crash
