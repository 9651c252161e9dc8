// The game's options.txt: the one-key edit, the read/edit/write of the file and the PvP settings profile.
#pragma once
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/paths.hpp"
#include "instance/folder.hpp"
#include "util/error.hpp"

namespace morva::tuning {

namespace fs = std::filesystem;

// One option of a fixed table: the key and the value written for it.
struct OptionRow {
  std::string_view key;
  std::string_view value;
};

// The PvP settings profile, in the order it is applied.
std::span<const OptionRow> pvp_profile();

inline constexpr std::string_view kOptionsFile = "options.txt";
inline constexpr std::string_view kPvpBackupFile = "options.txt.morva-pvp.bak";

// Sets `key` to `value` in the text of an options file. Every line whose content after its leading white space
// starts with "<key>:" becomes "<key>:<value>"; with no such line, one is appended. Lines end in "\n" afterwards
// ("\r\n" becomes "\n", a last line gains its "\n"); other lines keep their bytes, invalid UTF-8 included.
void apply_option(std::string& text, std::string_view key, std::string_view value);

// Reads `file` (missing: empty text), applies the rows in order and writes it back whole through a temporary
// file and a rename. A read or write failure is `Io`.
Result<void> edit_options(const fs::path& file, std::span<const OptionRow> rows);
// The same for a file that exists; a missing file is not created and gives false.
Result<bool> edit_existing_options(const fs::path& file, std::span<const OptionRow> rows);

// Held for every read-edit-write of an instance's options.txt and its PvP backup, so that two edits of one
// instance in this process take turns (the last writer no longer drops the other's work). One mutex per
// instance folder, kept for the life of the process. Take no other lock while holding it.
std::unique_lock<std::mutex> lock_options(const fs::path& instance_dir);

// Switches the PvP profile on (one-time backup of options.txt, then the profile) or off (backup restored and
// removed), under lock_options. Returns `enable`.
Result<bool> set_pvp_settings(const Paths& paths, std::string_view instance_id, bool enable);

}  // namespace morva::tuning
