/*
 * Tests the text side of the crash analysis without touching the disk: detect_issues turns log
 * text and a list of mod file names into findings, tail_chars cuts text by characters, and to_json
 * writes the result. Small builders produce the expected JSON, so a table row needs just the
 * values that differ. The rows pin down how lines are parsed, which findings suppress others and
 * in what order they come out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash/analysis.hpp"

namespace morva::crash {
namespace {

using nlohmann::json;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// files stands for the names in the mods folder; without it the filenames in the findings are
// null. Parsing the dump gives plain json, so key order plays no part here.
json issues_json(std::string_view text, const std::vector<std::string>& files = {}) {
  json out = json::array();
  for (const auto& i : detect_issues(text, files)) out.push_back(json::parse(to_json(i).dump()));
  return out;
}

// The version and the requesting mod are json, not strings, so a row can expect null (nothing
// found) as distinct from "" (found, but empty after trimming).
json missing(std::string id, json req, json by) {
  return {{"kind", "missing_mod"}, {"mod_id", id}, {"required_version", req}, {"wanted_by", by}};
}
json outdated(std::string id, json req, json cur, json by) {
  return {{"kind", "outdated_mod"},
          {"mod_id", id},
          {"required_version", req},
          {"current_version", cur},
          {"wanted_by", by}};
}
// The id appears twice in the result, as mod_id and inside the German reason text.
json mixin(std::string id, json file = nullptr) {
  return {{"kind", "crashing_mod"},
          {"mod_id", id},
          {"filename", file},
          {"reason", "Mixin von '" + id + "' konnte nicht angewendet werden"}};
}
json marked(std::string id, json file = nullptr) {
  return {{"kind", "crashing_mod"}, {"mod_id", id}, {"filename", file}, {"reason", "Im Crash-Report als Verursacher markiert"}};
}
json oom() { return {{"kind", "out_of_memory"}, {"current_max_mb", nullptr}}; }
json unknown(std::string reason) { return {{"kind", "unknown"}, {"reason", reason}}; }

// A dependency line names its mod in the last valid "(...)" after "of mod ". For "A (a) requires
// version >=1.2.0, and more text of mod 'B' (b), got 1.0." the mod is b, the required version is
// trimmed to 1.2.0, the current one to 1.0, and a wants it. "missing" wins over "got"; with
// neither there is no finding.
TEST(DetectIssues, LinesGiveTheirFindings) {
  // "(b)" and 197 letters are 200 characters but 397 bytes, so this row fails if the limit is
  // counted in bytes.
  const std::string pad_200 = "(b)" + repeat("\xC3\xA9", 197);  // "(z)" then opens at character 200
  // With "(z)" out of reach, the result falls back to the valid group "(b)" at the start.
  const std::string pad_201 = "(b)" + repeat("\xC3\xA9", 198);  // ... and at character 201
  struct Case {
    // The requesting mod comes from the first "(" before "requires" and ends at the next bracket,
    // opening or closing. "(modA (x)" therefore gives modA, and Unicode spaces around it are
    // trimmed.
    const char* name;
    // The mod table is searched for 8000 characters counted from the start of "-- Mods --". With
    // 7979 filler letters the count is 10 + 7979 + 1 for the newline + 10 for "| (*) late",
    // exactly 8000, so the id just fits. With 7985 the window ends after "| (*" and the row is
    // lost.
    std::string text;
    // A match ignores case, so "sodium-common" finds "Sodium-Common-0.5.jar".
    std::vector<std::string> files;
    // Order matters, since this is an array: out of memory comes first even when its line is later
    // in the text. A mod already reported by a mixin line is not repeated from the mod table, but
    // missing and outdated findings for one id both stay. The unknown finding appears when nothing
    // else was found and quotes the first exception line with its blanks.
    json want;
  } cases[] = {
      {"missing mod",
       "Mod 'Sodium Extra' (sodium-extra) 0.5.4 requires version 0.5.0 of mod 'Sodium' (sodium), which is missing!",
       {},
       {missing("sodium", "0.5.0", "sodium-extra")}},
      {"outdated mod", "Mod 'A' (a) 1.0 requires version 2.0 of mod 'B' (b), got 1.5!", {},
       {outdated("b", "2.0", "1.5", "a")}},
      {"missing wins over got", "Mod 'A' (a) requires version 2 of mod 'B' (b), got 1, which is missing", {},
       {missing("b", "2", "a")}},
      {"neither missing nor got", "Mod 'A' (a) requires version 2 of mod 'B' (b), but it is broken", {}, json::array()},
      {"no 'of mod '", "Mod 'A' (a) requires version 2 of 'B' (b), which is missing", {}, json::array()},
      {"no valid group", "Mod 'A' (a) requires version 2 of mod 'B' (b c), which is missing", {}, json::array()},
      {"last valid group wins", "Mod 'A' (a) requires version 2 of mod 'B' (b) (c), got 1", {},
       {outdated("c", "2", "1", "a")}},
      {"invalid later group replaces nothing", "Mod 'A' (a) requires version 2 of mod 'B' (b) (c d), got 1", {},
       {outdated("b", "2", "1", "a")}},
      {"group opening at character 200 counts", "A (a) requires version 2 of mod " + pad_200 + "(z), got 1", {},
       {outdated("z", "2", "1", "a")}},
      {"group opening at character 201 does not", "A (a) requires version 2 of mod " + pad_201 + "(z), got 1", {},
       {outdated("b", "2", "1", "a")}},
      {"remainder ends at the next 'of mod '",
       "A (a) requires version 2 of mod 'B' (b) which is part of mod 'C' (c), which is missing", {},
       {missing("b", "2", "a")}},
      {"version trimmed to version characters", "A (a) requires version >=1.2.0, and more text of mod 'B' (b), got 1.0.",
       {}, {outdated("b", "1.2.0", "1.0", "a")}},
      {"version of only other characters is empty", "A (a) requires version * of mod 'B' (b), which is missing", {},
       {missing("b", "", "a")}},
      {"version at the end of the line is null", "A (a) of mod 'B' (b), which is missing; requires version", {},
       {missing("b", nullptr, "a")}},
      {"no '(' before 'requires': no wanted_by", "Sodium requires version 0.5 of mod 'X' (x), which is missing", {},
       {missing("x", "0.5", nullptr)}},
      {"wanted_by trimmed, possibly empty", "Mod '?' (  ) requires version 1 of mod 'X' (x), which is missing", {},
       {missing("x", "1", "")}},
      {"wanted_by cut at the next '('", "Mod (\xE2\x80\x83modA (x) requires version 1 of mod 'X' (x), which is missing",
       {}, {missing("x", "1", "modA")}},
      {"vertical tab is white space", "Mod (\vmodB\v) requires version\v1\v of mod 'X' (x), which is missing",
       {}, {missing("x", "1", "modB")}},
      {"'got' at the end of the line is null", "A (a) requires version 1 of mod 'X' (x), got ", {},
       {outdated("x", "1", nullptr, "a")}},
      {"missing and outdated for one id both stay",
       "A (a) requires version 1 of mod 'X' (x), which is missing\nB (b) requires version 2 of mod 'X' (x), got 1",
       {}, {missing("x", "1", "a"), outdated("x", "2", "1", "b")}},
      {"bracket mixin name", "[lithium] Mixin prepare failed", {}, {mixin("lithium")}},
      {"mixin config name with its file", "Mixin apply failed for sodium-common.mixins.json: more text",
       {"fabric-api-0.92.jar", "Sodium-Common-0.5.jar"}, {mixin("sodium-common", "Sodium-Common-0.5.jar")}},
      {"mixin name falls back to the bracket", "[modx] Mixin apply failed: .mixins.json", {}, {mixin("modx")}},
      {"untrimmed line: no bracket name", " [lithium] Mixin prepare failed", {}, json::array()},
      {"bracket with other characters", "[Render thread] Mixin apply failed", {}, json::array()},
      {"two mixin lines for one name give one issue",
       "Mixin apply failed a.mixins.json:X\nMixin apply failed a.mixins.json:Y", {}, {mixin("a")}},
      {"mod table rows", "-- Mods --\n| (*) sodium | 0.5.8 |\n| (*) | sodium |\n|(*) Mod |\n| (*)(*) ID |\n| iris |",
       {"Sodium-Fabric.jar"}, {marked("sodium", "Sodium-Fabric.jar")}},
      {"mod table row after a mixin for the same id",
       "[sodium] Mixin apply failed\n-- Mods --\n| (*) sodium | 0.5.8 |\n| (*) iris |", {},
       {mixin("sodium"), marked("iris")}},
      {"mod table row before the marker is ignored", "| (*) early |\n-- Mods --\n| (*) late |", {}, {marked("late")}},
      {"mod table window counts characters",
       "-- Mods --" + repeat("\xC3\xA4", 7979) + "\n| (*) late |", {}, {marked("late")}},
      {"mod table row beyond 8000 characters", "-- Mods --" + repeat("\xC3\xA4", 7985) + "\n| (*) late |", {},
       json::array()},
      {"out of memory first", "Mixin apply failed x.mixins.json\njava.lang.OutOfMemoryError: Java heap space", {},
       {oom(), mixin("x")}},
      {"unknown from the first exception line",
       "boot\nCaused by: java.lang.IllegalStateException: boom\nother Exception", {},
       {unknown("Caused by: java.lang.IllegalStateException: boom")}},
      {"unknown keeps blanks, drops CR before LF", "  Caused by: x \r\nnext", {}, {unknown("  Caused by: x ")}},
      {"a lone CR stays in its line", "Caused by: x\ry", {}, {unknown("Caused by: x\ry")}},
      {"findings suppress the fallback", "java.lang.RuntimeException\n[a] Mixin apply failed", {}, {mixin("a")}},
      {"case-sensitive search", "java.lang.outofmemoryerror\nmixin apply failed x.mixins.json\ncaused by: x", {},
       json::array()},
      {"nothing", "all good\n", {}, json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(issues_json(c.text, c.files), c.want);
  }
}

// Lowering ASCII letters alone would skip the first "kelvin" file and wrongly pick kelvin-2.0.jar.
// The string literal is split because the "E" after the escape is a hex digit and would be read as
// part of it.
TEST(DetectIssues, FileMatchUsesUnicodeLowerCase) {
  // The KELVIN SIGN lowers to an ASCII "k" under the Unicode mapping; the first matching file is taken.
  const std::string kelvin = "\xE2\x84\xAA" "ELVIN-1.0.jar";
  auto issues = detect_issues("[kelvin] Mixin apply failed", {"other.jar", kelvin, "kelvin-2.0.jar"});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(std::get<CrashingMod>(issues[0]).filename, kelvin);
}

TEST(TailChars, CountsCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    // A count of characters: "a" and the three characters after it take 1 + 2 + 3 + 4 = 10 bytes,
    // and n = 3 removes just the "a", leaving 9 bytes.
    std::size_t n;
    std::string want;
  } cases[] = {
      {"shorter", "abc", 5, "abc"},
      {"exactly n", "abc", 3, "abc"},
      {"one more", "abcd", 3, "bcd"},
      {"empty", "", 3, ""},
      {"zero", "abc", 0, ""},
      {"two, three and four byte characters", "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", 3,
       "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"multi-byte text shorter than n bytes", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tail_chars(c.text, c.n), c.want);
  }
}

// Compares the dumped text, since the order of the keys and the explicit nulls are part of the
// format; a missing value is written, not left out.
TEST(CrashJson, KeysInOrderAndNullsWritten) {
  // The fields are filled by position: in OutdatedMod the "1" is the current version, between a
  // required version and a requester that are both unknown.
  CrashAnalysis a{std::nullopt, "/x/crash.txt", "t", {OutdatedMod{"b", std::nullopt, "1", std::nullopt}, OutOfMemory{}}};
  EXPECT_EQ(to_json(a).dump(),
            R"({"log_path":null,"crash_path":"/x/crash.txt","raw_excerpt":"t","issues":[{"kind":"outdated_mod",)"
            R"("mod_id":"b","required_version":null,"current_version":"1","wanted_by":null},)"
            R"({"kind":"out_of_memory","current_max_mb":null}]})");
}

}  // namespace
}  // namespace morva::crash
