/*
 * Turns the end of an instance's log and newest crash report into a list of likely causes. analyze
 * gathers the text and the names of the installed mods, detect_issues scans them, and tail_chars
 * cuts the excerpt. The order of the scans matters: the mod table skips mods already blamed by a
 * mixin line, and of equal findings the first is kept. A bare exception line is reported only when
 * nothing more precise was found. The helpers pass around views into the text, which must
 * therefore stay alive and be valid UTF-8.
 */
#include "crash/analysis.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "mods/mods.hpp"
#include "util/fs.hpp"
#include "util/unicode.hpp"

namespace morva::crash {

namespace {

using OJson = nlohmann::ordered_json;

// Length in bytes of the UTF-8 sequence that starts with `lead` (text is valid UTF-8).
std::size_t seq_len(unsigned char lead) {
  // The lead byte alone decides: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3. A continuation byte
  // would wrongly count as 2, so callers must start at a character boundary.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the code point at `i` and moves `i` past it.
char32_t next_char(std::string_view s, std::size_t& i) {
  auto lead = static_cast<unsigned char>(s[i]);
  // The length is capped at what is left, so a sequence cut off at the end is never read past the
  // view. The caller must ensure i < s.size().
  std::size_t len = std::min(seq_len(lead), s.size() - i);
  // The mask keeps the payload bits of the lead byte. For "ü" (C3 BC) len is 2 and the mask 0x1F,
  // which leaves 3; the loop then makes (3 << 6) | 0x3C = 0xFC.
  char32_t c = len == 1 ? lead : lead & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// Byte length of the first `n` characters of `s` (all of it when it has fewer).
std::size_t prefix_bytes(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // It steps whole characters, so the cut never splits one: for "aüb" and n = 2 the result is 3
  // bytes.
  for (std::size_t count = 0; i < s.size() && count < n; ++count) i += std::min(seq_len(s[i]), s.size() - i);
  return i;
}

bool is_mod_id_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool all_mod_id(std::string_view s) {
  // An empty text passes, so callers that need an id have to test for that themselves.
  return std::all_of(s.begin(), s.end(), [](char c) { return is_mod_id_char(static_cast<unsigned char>(c)); });
}

bool is_version_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
         c == '-';
}

// Lines split at "\n", a "\r" right before it dropped; no empty line after a final "\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The loop ends once start reaches the size, which is why "a\n" gives one line, while "a\r\n\nb"
  // gives "a", "" and "b".
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    // The test against start keeps an empty line from taking a byte of the line before it.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

// The part of `s` after the first `marker`, up to the next `marker` or the end; none without the marker.
std::optional<std::string_view> section_after(std::string_view s, std::string_view marker) {
  auto p = s.find(marker);
  if (p == std::string_view::npos) return std::nullopt;
  auto rest = s.substr(p + marker.size());
  // When no second marker follows, find gives npos and substr keeps everything to the end.
  return rest.substr(0, rest.find(marker));
}

// The first maximal run of characters that are not white space.
std::optional<std::string_view> first_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    if (!unicode::is_white_space(next_char(s, i))) {
      // next_char has already moved past the character, so i goes back to where the word begins.
      // The second loop does the same at the word's end: "  1.2 or" gives "1.2".
      i = at;
      break;
    }
  }
  if (i >= s.size()) return std::nullopt;
  std::size_t begin = i;
  while (i < s.size()) {
    std::size_t at = i;
    if (unicode::is_white_space(next_char(s, i))) {
      i = at;
      break;
    }
  }
  return s.substr(begin, i - begin);
}

// The last valid "(id)" group among those that open within the first 201 characters of the remainder.
std::optional<std::string> paren_mod_id(std::string_view remainder) {
  // The text is decoded first so that the limit below counts characters and not bytes.
  std::u32string r;
  for (std::size_t i = 0; i < remainder.size();) r.push_back(next_char(remainder, i));
  std::optional<std::string> found;
  std::size_t i = 0;
  while (i < r.size() && i <= 200) {
    if (r[i] != U'(') {
      ++i;
      continue;
    }
    std::size_t close = r.find(U')', i + 1);
    // Without a closing bracket from here on, no later group can be complete either.
    if (close == std::u32string::npos) break;
    std::u32string_view candidate(r.data() + i + 1, close - i - 1);
    // A name such as "(My Mod)" fails because of its space. In "(a (b)" the candidate is "a (b",
    // which fails as well, and the search goes on after the bracket, so b is not found.
    if (!candidate.empty() && std::all_of(candidate.begin(), candidate.end(), is_mod_id_char))
      found = std::string(candidate.begin(), candidate.end());  // ASCII only
    // The search continues after a hit and a later one replaces it: "(foo) and (bar)" gives bar.
    i = close + 1;
  }
  return found;
}

std::optional<std::string> wanted_by_of(std::string_view line) {
  // The mod that has the demand stands before "requires". In "Mod 'Foo' (foo) 1.6 requires version
  // 0.5 of mod 'Bar' (bar), which is missing!" this leaves "Mod 'Foo' (foo) 1.6 ", and the first
  // bracket gives foo.
  auto before = line.substr(0, line.find("requires"));
  auto open = before.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  auto inner = before.substr(open + 1);
  // The text is cut at the next bracket of either kind; if there is none, the rest of the part
  // before "requires" is taken.
  inner = inner.substr(0, inner.find('('));
  inner = inner.substr(0, inner.find(')'));
  return unicode::trim(inner);
}

std::optional<std::string> required_version_of(std::string_view line) {
  auto part = section_after(line, "requires version");
  if (!part) return std::nullopt;
  auto word = first_word(*part);
  if (!word) return std::nullopt;
  std::string_view w = *word;  // non-ASCII characters are never version characters, so bytes suffice
  while (!w.empty() && !is_version_char(w.front())) w.remove_prefix(1);
  while (!w.empty() && !is_version_char(w.back())) w.remove_suffix(1);
  // Signs around the number are gone by now, so ">=0.5.0," gives "0.5.0". A word without any
  // version character, such as "*", gives an empty text and not an empty optional.
  return std::string(w);
}

std::optional<std::string> current_version_of(std::string_view line) {
  auto part = section_after(line, ", got ");
  if (!part) return std::nullopt;
  auto word = first_word(*part);
  if (!word) return std::nullopt;
  std::string_view w = *word;
  while (!w.empty() && (w.back() == '.' || w.back() == '!')) w.remove_suffix(1);
  // Only sentence marks at the end are dropped: ", got 0.4.2!" gives "0.4.2", and other signs
  // inside the word stay.
  return std::string(w);
}

void dependency_line(std::string_view line, std::vector<CrashIssue>& out) {
  // The mod id is looked for only after "of mod ", so the bracket of the demanding mod earlier in
  // the line is not mistaken for it.
  auto remainder = section_after(line, "of mod ");
  if (!remainder) return;
  auto mod_id = paren_mod_id(*remainder);
  if (!mod_id) return;
  auto wanted_by = wanted_by_of(line);
  auto required = required_version_of(line);
  // Missing is tested first and wins if a line has both phrases. A line with neither adds nothing,
  // even though an id was found.
  if (line.find("which is missing") != std::string_view::npos) {
    out.push_back(MissingMod{*mod_id, required, wanted_by});
  } else if (line.find(", got ") != std::string_view::npos) {
    out.push_back(OutdatedMod{*mod_id, required, current_version_of(line), wanted_by});
  }
}

std::optional<std::string> mixin_name(std::string_view line) {
  // The name of the mixin config is preferred: from "foo.mixins.json:BarMixin" the loop walks back
  // from the dot and gives foo. With no id character before the dot, the bracket form below is
  // tried.
  if (auto p = line.find(".mixins.json"); p != std::string_view::npos) {
    std::size_t begin = p;
    while (begin > 0 && is_mod_id_char(static_cast<unsigned char>(line[begin - 1]))) --begin;
    if (begin < p) return std::string(line.substr(begin, p - begin));
  }
  if (!line.empty() && line.front() == '[') {
    auto close = line.find(']');
    if (close != std::string_view::npos) {
      auto inner = line.substr(1, close - 1);
      // This takes "[foo] Mixin apply failed" but refuses a time such as "[12:00:01]", since a
      // colon is not an id character.
      if (!inner.empty() && all_mod_id(inner)) return std::string(inner);
    }
  }
  return std::nullopt;
}

// The installed file whose lower-case name contains the lower-case mod id.
struct ModFiles {
  // Held by reference, so the list must outlive this object and must not change, as lower is
  // matched to it by index.
  const std::vector<std::string>& names;
  std::vector<std::string> lower;
  explicit ModFiles(const std::vector<std::string>& n) : names(n) {
    for (const auto& name : names) lower.push_back(unicode::to_lower(name));
  }
  std::optional<std::string> match(std::string_view mod_id) const {
    // An empty id would match the first file, so callers pass only ids with at least one
    // character.
    std::string needle = unicode::to_lower(mod_id);
    // The first file in list order wins and is returned in its own spelling: foo matches
    // "FooBar-1.2.jar".
    for (std::size_t i = 0; i < names.size(); ++i)
      if (lower[i].find(needle) != std::string::npos) return names[i];
    return std::nullopt;
  }
};

std::string mod_table_id(std::string_view line) {
  // The row is peeled from the left: "| (*) foo | 1.2 |" loses its bar, then the mark, and the id
  // characters that follow give foo. Each trimmed text gets its own variable because v points into
  // it.
  std::string t = unicode::trim(line);
  std::string_view v = t;
  while (!v.empty() && v.front() == '|') v.remove_prefix(1);
  std::string t2 = unicode::trim(v);
  v = t2;
  while (v.starts_with("(*)")) v.remove_prefix(3);
  std::string t3 = unicode::trim(v);
  std::size_t n = 0;
  while (n < t3.size() && is_mod_id_char(static_cast<unsigned char>(t3[n]))) ++n;
  // Empty when the first cell does not start with an id character; the caller skips such rows.
  return t3.substr(0, n);
}

// Only CrashingMod entries count, so a mod already listed as missing or outdated can still be
// added as crashing.
bool has_crashing(const std::vector<CrashIssue>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const CrashIssue& i) {
    const auto* c = std::get_if<CrashingMod>(&i);
    return c && c->mod_id == id;
  });
}

std::string dedup_key(const CrashIssue& issue) {
  // The prefix keeps kinds apart: "missing:foo" and "crashing:foo" both stay, while two lines
  // about the same missing mod become one. A new kind of issue needs its own line here, or the
  // lambda would end without a return value.
  return std::visit(
      [](const auto& i) -> std::string {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, MissingMod>) return "missing:" + i.mod_id;
        if constexpr (std::is_same_v<T, OutdatedMod>) return "outdated:" + i.mod_id;
        if constexpr (std::is_same_v<T, CrashingMod>) return "crashing:" + i.mod_id;
        if constexpr (std::is_same_v<T, OutOfMemory>) return "oom";
        if constexpr (std::is_same_v<T, Unknown>) return "unknown:" + i.reason;
      },
      issue);
}

OJson opt(const std::optional<std::string>& v) { return v ? OJson(*v) : OJson(nullptr); }

// File names on Linux may hold any bytes, and invalid UTF-8 would make the JSON output fail, so
// they are repaired for display.
std::string display(const fs::path& p) { return unicode::lossy_utf8(p.native()); }

}  // namespace

OJson to_json(const CrashIssue& issue) {
  // The "kind" text is what tells the alternatives apart in the JSON, and optional values are
  // written as null instead of being left out. The last branch takes whatever is not named above
  // it.
  return std::visit(
      [](const auto& i) {
        using T = std::decay_t<decltype(i)>;
        OJson j;
        if constexpr (std::is_same_v<T, MissingMod>) {
          j["kind"] = "missing_mod";
          j["mod_id"] = i.mod_id;
          j["required_version"] = opt(i.required_version);
          j["wanted_by"] = opt(i.wanted_by);
        } else if constexpr (std::is_same_v<T, OutdatedMod>) {
          j["kind"] = "outdated_mod";
          j["mod_id"] = i.mod_id;
          j["required_version"] = opt(i.required_version);
          j["current_version"] = opt(i.current_version);
          j["wanted_by"] = opt(i.wanted_by);
        } else if constexpr (std::is_same_v<T, CrashingMod>) {
          j["kind"] = "crashing_mod";
          j["mod_id"] = i.mod_id;
          j["filename"] = opt(i.filename);
          j["reason"] = i.reason;
        } else if constexpr (std::is_same_v<T, OutOfMemory>) {
          j["kind"] = "out_of_memory";
          j["current_max_mb"] = i.current_max_mb ? OJson(*i.current_max_mb) : OJson(nullptr);
        } else {
          j["kind"] = "unknown";
          j["reason"] = i.reason;
        }
        return j;
      },
      issue);
}

OJson to_json(const CrashAnalysis& a) {
  OJson j;
  j["log_path"] = opt(a.log_path);
  j["crash_path"] = opt(a.crash_path);
  j["raw_excerpt"] = a.raw_excerpt;
  OJson issues = OJson::array();
  for (const auto& i : a.issues) issues.push_back(to_json(i));
  j["issues"] = std::move(issues);
  return j;
}

std::string tail_chars(std::string_view text, std::size_t n) {
  // Without this test the count would never equal 0 and the whole text would come back.
  if (n == 0) return {};
  std::size_t count = 0;
  std::size_t i = text.size();
  while (i > 0) {
    --i;
    // Going backwards, only first bytes of characters are counted, so the cut falls on a boundary:
    // for "aüb" and n = 2 the result is "üb".
    if (!is_continuation(static_cast<unsigned char>(text[i])) && ++count == n) return std::string(text.substr(i));
  }
  return std::string(text);
}

std::optional<std::string> read_tail_chars(const fs::path& file, std::size_t n) {
  // n characters take at most 4n bytes; 3 more cover a character cut at the start of the window.
  std::uint64_t offset = 0;
  // For n = 10 this reads up to 43 bytes, and offset tells whether the window starts after the
  // beginning of the file.
  auto bytes = fsx::read_tail(file, std::uint64_t{4} * n + 3, &offset);
  if (!bytes) return std::nullopt;
  std::string_view v = *bytes;
  // Only a window that starts inside the file can have cut a character. At offset 0 a stray
  // continuation byte is real damage and is left for the check below.
  if (offset > 0)
    for (int k = 0; k < 3 && !v.empty() && is_continuation(static_cast<unsigned char>(v.front())); ++k)
      v.remove_prefix(1);
  if (!unicode::is_valid_utf8(v)) return std::nullopt;
  // The window is sized for the longest characters, so plain ASCII text has to be cut down to n
  // here.
  return tail_chars(v, n);
}

std::optional<fs::path> newest_file(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be opened simply means there is no file.
  if (ec) return std::nullopt;
  std::optional<fs::path> newest;
  struct timespec newest_time {};
  for (fs::directory_iterator end; it != end;) {
    // The path is copied first, because increment replaces the entry it belongs to.
    fs::path p = it->path();
    it.increment(ec);
    struct stat st {};
    // lstat takes the time of a link itself and not of its target. Skipping the error test below
    // is harmless, since a failed increment leaves the iterator at the end.
    if (::lstat(p.c_str(), &st) != 0) continue;
    const struct timespec& t = st.st_mtim;
    // Nanoseconds decide within the same second; on an exact tie the entry listed first stays.
    bool later = t.tv_sec > newest_time.tv_sec || (t.tv_sec == newest_time.tv_sec && t.tv_nsec > newest_time.tv_nsec);
    // The test for an empty result lets the first entry in even if its time is not after the zero
    // that newest_time starts with.
    if (!newest || later) {
      newest = std::move(p);
      newest_time = t;
    }
    if (ec) break;  // a listing error keeps the newest found so far
  }
  return newest;
}

std::vector<CrashIssue> detect_issues(std::string_view input, const std::vector<std::string>& mod_files) {
  // Declared outside the block because input and all lines taken from it point into this string
  // after a repair.
  std::string repaired;
  if (!unicode::is_valid_utf8(input)) {
    repaired = unicode::lossy_utf8(input);
    input = repaired;
  }
  const auto lines = split_lines(input);
  const ModFiles files(mod_files);
  std::vector<CrashIssue> list;

  if (input.find("OutOfMemoryError") != std::string_view::npos) list.push_back(OutOfMemory{});

  // Findings keep the order in which they are added, so an out-of-memory error comes first, then
  // dependencies, mixins and the mod table.
  for (auto line : lines)
    if (line.find("requires version") != std::string_view::npos) dependency_line(line, list);

  for (auto line : lines) {
    if (line.find("Mixin apply failed") == std::string_view::npos &&
        line.find("Mixin prepare failed") == std::string_view::npos)
      continue;
    auto name = mixin_name(line);
    // A failure that names no mod is passed over here, but its line can still serve as the
    // fallback at the end.
    if (!name) continue;
    list.push_back(CrashingMod{*name, files.match(*name), "Mixin von '" + *name + "' konnte nicht angewendet werden"});
  }

  if (auto marker = input.find("-- Mods --"); marker != std::string_view::npos) {
    auto from = input.substr(marker);
    // The limit keeps the search near the mod table; it counts characters, so the window does not
    // end inside one.
    auto window = from.substr(0, prefix_bytes(from, 8000));
    for (auto line : split_lines(window)) {
      if (line.find("(*)") == std::string_view::npos) continue;
      std::string id = mod_table_id(line);
      // The heading words of the table are not mods. A mod already blamed by a mixin line is
      // skipped, so the more exact reason stays.
      if (id.empty() || id == "Mod" || id == "ID" || has_crashing(list, id)) continue;
      list.push_back(CrashingMod{id, files.match(id), "Im Crash-Report als Verursacher markiert"});
    }
  }

  std::vector<CrashIssue> unique;
  std::vector<std::string> seen;
  for (auto& issue : list) {
    std::string key = dedup_key(issue);
    // The first finding with a key is kept, so later details such as another required version are
    // dropped.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    unique.push_back(std::move(issue));
  }

  // Only the first matching line is taken, and only if no scan found anything; a text without such
  // a line gives an empty list.
  if (unique.empty()) {
    for (auto line : lines) {
      if (line.find("Exception") != std::string_view::npos || line.find("Caused by:") != std::string_view::npos) {
        unique.push_back(Unknown{std::string(line)});
        break;
      }
    }
  }
  return unique;
}

CrashAnalysis analyze(const Paths& paths, std::string_view instance_id) {
  CrashAnalysis a;
  // The id becomes part of a path, and an absolute one would replace the root when joined. A
  // refused id gives an empty analysis, not an error.
  if (!fsx::is_plain_component(instance_id)) return a;
  const fs::path dir = paths.instance_dir(instance_id);
  const fs::path log = dir / "logs" / "latest.log";
  const auto report = newest_file(dir / "crash-reports");

  std::string text;
  std::error_code ec;
  if (fs::exists(log, ec)) {
    // A log that exists but gives no readable tail adds no text, and the analysis goes on with the
    // report alone.
    if (auto tail = read_tail_chars(log, tail_limit)) {
      text += *tail;
      // The line break keeps the last log line and the first report line from being read as one.
      text += '\n';
    }
  }
  if (report) {
    // The report goes last, and since the excerpt is cut from the end of the text, the report
    // takes precedence in it over the log.
    if (auto tail = read_tail_chars(*report, tail_limit)) text += *tail;
  }

  std::vector<std::string> names;
  // If the mods cannot be listed, names stays empty and the issues are still found, just without
  // file names.
  if (auto mods = mods::list(paths, instance_id))
    for (const auto& m : *mods) names.push_back(m.filename);

  a.issues = detect_issues(text, names);
  // The path is given whenever the file exists, even if its text could not be used above.
  if (fs::exists(log, ec)) a.log_path = display(log);
  if (report) a.crash_path = display(*report);
  a.raw_excerpt = tail_chars(text, excerpt_limit);
  return a;
}

}  // namespace morva::crash
