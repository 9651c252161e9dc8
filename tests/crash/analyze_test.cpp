/*
 * Runs the crash analysis end to end on real files. The fixture lays out an instance folder with
 * logs/latest.log, crash-reports and mods, then analyze reads it and the test compares the two
 * paths, the excerpt and the issues. Many texts are sized to land exactly on a limit or one
 * character past it, because the limits count characters, not bytes. The rest covers input that
 * cannot be read as text: folders, a pipe, broken UTF-8 and ids that point elsewhere.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "crash/analysis.hpp"
#include "test_env.hpp"

namespace morva::crash {
namespace {

using nlohmann::json;

const fs::path kFixtures = fs::path(MORVA_TEST_FIXTURES) / "crash";

// The count is in copies of s, so with one multi-byte character as s it is also the length in
// characters. The reserve avoids regrowth for texts of several megabytes.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The round trip through text gives plain json values, whose objects compare without regard to key
// order. Tests that care about the order compare dump() instead.
json issues_json(const CrashAnalysis& a) {
  json out = json::array();
  for (const auto& i : a.issues) out.push_back(json::parse(to_json(i).dump()));
  return out;
}

// Each test gets its own data root inside a temporary folder. Files placed beside "data" lie
// outside that root.
class Analyze : public ::testing::Test {
 protected:
  test::TempDir dir;
  Paths paths{dir / "data"};

  fs::path inst(const std::string& id) { return paths.instance_dir(id); }
  void log(const std::string& id, std::string_view text) { test::write_file(inst(id) / "logs" / "latest.log", text); }
  // Returns the path so that a test can set the file's time or compare it with crash_path.
  fs::path report(const std::string& id, const std::string& name, std::string_view text) {
    fs::path p = inst(id) / "crash-reports" / name;
    test::write_file(p, text);
    return p;
  }
};

// An installed file is named in a finding only if its name contains the mod id, ignoring case:
// "sodium-common" finds Sodium-Common-0.5.8.jar, while "iris" matches neither jar and gets null.
// With both a log and a report, the log's findings come first.
TEST_F(Analyze, FixturesGiveTheirFindings) {
  const std::string reason_marked = "Im Crash-Report als Verursacher markiert";
  struct Case {
    const char* name;
    const char* log;     // fixture copied to logs/latest.log, or nullptr
    const char* report;  // fixture copied into crash-reports, or nullptr
    std::vector<std::string> mods;
    json want;
  } cases[] = {
      {"out of memory", "latest-oom.log", nullptr, {}, json::parse(R"([{"kind":"out_of_memory","current_max_mb":null}])")},
      {"missing mod (CRLF log)", "latest-missing-mod.log", nullptr, {},
       json::parse(R"([{"kind":"missing_mod","mod_id":"sodium","required_version":"0.5.0","wanted_by":"sodium-extra"}])")},
      {"outdated mod", "latest-outdated-mod.log", nullptr, {},
       json::parse(R"([{"kind":"outdated_mod","mod_id":"sodium","required_version":"0.5.0",)"
                   R"("current_version":"0.4.10+build.27","wanted_by":"iris"}])")},
      {"mixin failure naming a mod", "latest-mixin.log", nullptr, {"fabric-api-0.92.1.jar", "Sodium-Common-0.5.8.jar"},
       json::parse(R"([{"kind":"crashing_mod","mod_id":"sodium-common","filename":"Sodium-Common-0.5.8.jar",)"
                   R"("reason":"Mixin von 'sodium-common' konnte nicht angewendet werden"}])")},
      {"crash report mod table", nullptr, "crash-2024-05-01_14.05.41-client.txt",
       {"sodium-fabric-0.5.8+mc1.20.1.jar", "modmenu-7.2.2.jar"},
       json::array({{{"kind", "crashing_mod"}, {"mod_id", "sodium"}, {"filename", "sodium-fabric-0.5.8+mc1.20.1.jar"},
                     {"reason", reason_marked}},
                    {{"kind", "crashing_mod"}, {"mod_id", "iris"}, {"filename", nullptr}, {"reason", reason_marked}}})},
      {"log and report together", "latest-missing-mod.log", "crash-2024-05-01_14.05.41-client.txt", {},
       json::array({json::parse(R"({"kind":"missing_mod","mod_id":"sodium","required_version":"0.5.0","wanted_by":"sodium-extra"})"),
                    {{"kind", "crashing_mod"}, {"mod_id", "sodium"}, {"filename", nullptr}, {"reason", reason_marked}},
                    {{"kind", "crashing_mod"}, {"mod_id", "iris"}, {"filename", nullptr}, {"reason", reason_marked}}})},
      {"unknown exception", "latest-unknown.log", nullptr, {},
       json::array({{{"kind", "unknown"},
                     {"reason", "java.lang.IllegalStateException: Cannot get config value before config is loaded."}}})},
  };
  // Numbers the instances, so that files of one case are not seen by the next.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "inst-" + std::to_string(n++);
    if (c.log) log(id, test::read_file(kFixtures / c.log));
    if (c.report) report(id, c.report, test::read_file(kFixtures / c.report));
    // The content is no real archive; the match has to come from the file name.
    for (const auto& m : c.mods) test::write_file(inst(id) / "mods" / m, "jar");
    auto a = analyze(paths, id);
    EXPECT_EQ(issues_json(a), c.want);
    // A path is reported exactly when the case supplied that file.
    EXPECT_EQ(a.log_path.has_value(), c.log != nullptr);
    EXPECT_EQ(a.crash_path.has_value(), c.report != nullptr);
    // The text is kept even when a finding was recognised in it.
    EXPECT_FALSE(a.raw_excerpt.empty());
  }
}

TEST_F(Analyze, CommandAnswersTheRecord) {
  auto state = test::make_state(dir / "data");
  log("a", test::read_file(kFixtures / "latest-oom.log"));
  fs::path rep = report("a", "crash-1.txt", "Caused by: x");
  auto r = test::call(state, "analyze_crash", json{{"instanceId", "a"}});
  ASSERT_TRUE(r) << r.error();
  auto keys = std::vector<std::string>{};
  // Collected in the order of the reply, so the comparison below fixes the order of the record's
  // keys.
  for (auto& [k, v] : r->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"log_path", "crash_path", "raw_excerpt", "issues"}));
  EXPECT_EQ((*r)["log_path"], (inst("a") / "logs" / "latest.log").string());
  EXPECT_EQ((*r)["crash_path"], rep.string());
  EXPECT_EQ((*r)["issues"].dump(), R"([{"kind":"out_of_memory","current_max_mb":null}])");

  // Leaving out the argument is an error that names the key, not an empty analysis.
  auto missing = test::call(state, "analyze_crash", json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("instanceId"), std::string::npos);
}

TEST_F(Analyze, NothingToReadGivesTheEmptyAnalysis) {
  fs::create_directories(inst("bare"));
  const CrashAnalysis empty{};
  // An instance without logs and one that does not exist look the same: neither is an error.
  EXPECT_EQ(analyze(paths, "bare"), empty);
  EXPECT_EQ(analyze(paths, "no-such-instance"), empty);
  EXPECT_EQ(to_json(empty).dump(), R"({"log_path":null,"crash_path":null,"raw_excerpt":"","issues":[]})");
}

TEST_F(Analyze, IdsThatAreNotOnePlainComponentReadNothing) {
  // <root>/instances/../outside would be <root>/outside.
  test::write_file(paths.root / "outside" / "logs" / "latest.log", "java.lang.OutOfMemoryError\n");
  // A real log is planted here too, so accepting "a/b" as an id would produce an out-of-memory
  // finding and fail the test.
  test::write_file(paths.root / "instances" / "a" / "b" / "logs" / "latest.log", "java.lang.OutOfMemoryError\n");
  for (const char* id : {"../outside", "a/b", "..", ".", ""}) {
    SCOPED_TRACE(id);
    // The empty analysis also means that no path is reported, so a rejected id does not reveal
    // whether something exists there.
    EXPECT_EQ(analyze(paths, id), CrashAnalysis{});
  }
}

TEST_F(Analyze, HowTheCrashTextIsJoined) {
  // A newline is added after the log even when no report follows. A report on its own gets none.
  log("log-only", "line one\nline two");
  auto a = analyze(paths, "log-only");
  EXPECT_EQ(a.raw_excerpt, "line one\nline two\n");
  EXPECT_EQ(a.crash_path, std::nullopt);

  report("report-only", "r.txt", "report text");
  a = analyze(paths, "report-only");
  EXPECT_EQ(a.raw_excerpt, "report text");
  EXPECT_EQ(a.log_path, std::nullopt);

  // The log already ends in a newline and still gets the separator, hence the blank line in the
  // result.
  log("both", "log\n");
  report("both", "r.txt", "report");
  EXPECT_EQ(analyze(paths, "both").raw_excerpt, "log\n\nreport");

  // The excerpt is the last 4000 characters of the joined text.
  log("long", repeat("\xC3\xA4", 4500));
  a = analyze(paths, "long");
  // The joined text is 4500 letters plus the added newline, 4501 characters. The last 4000 are
  // 3999 letters and that newline.
  EXPECT_EQ(a.raw_excerpt, repeat("\xC3\xA4", 3999) + "\n");
}

TEST_F(Analyze, LogLimitCountsCharacters) {
  // "Caused by: é\n" is 13 characters; ü takes two bytes.
  const std::string head = "Caused by: \xC3\xA9\n";
  // 13 + 31987 makes exactly 32000 characters, though nearly twice as many bytes. A limit counted
  // in bytes would cut off the first line and lose the finding.
  log("exact", head + repeat("\xC3\xBC", 32000 - 13));
  auto a = analyze(paths, "exact");
  ASSERT_EQ(a.issues.size(), 1u);
  EXPECT_EQ(std::get<Unknown>(a.issues[0]).reason, "Caused by: \xC3\xA9");

  // One character more pushes the leading "C" out of the text that is searched.
  log("one-more", head + repeat("\xC3\xBC", 32001 - 13));
  EXPECT_TRUE(analyze(paths, "one-more").issues.empty());  // "aused by: é" is no finding
}

TEST_F(Analyze, ReportLimitAppliesToo) {
  // "Caused by: x" and its newline are 13 characters, so this report is exactly 32000 long and
  // keeps its first line.
  report("r", "r.txt", "Caused by: x\n" + repeat("y", 32000 - 13));
  EXPECT_EQ(analyze(paths, "r").issues.size(), 1u);
  // A second instance, so the longer report is the only one in its folder.
  report("r2", "r.txt", "Caused by: x\n" + repeat("y", 32001 - 13));
  EXPECT_TRUE(analyze(paths, "r2").issues.empty());
}

TEST_F(Analyze, TailOfALargeLogIsCutOnCharacterBoundaries) {
  // Files larger than the read window; the window starts at every position inside a four-byte character.
  const std::string emoji = "\xF0\x9F\x98\x80";
  for (std::size_t prefix = 0; prefix < 4; ++prefix) {
    SCOPED_TRACE(prefix);
    std::string id = "big-" + std::to_string(prefix);
    log(id, std::string(prefix, 'x') + repeat(emoji, 40000));
    auto a = analyze(paths, id);
    // If a character cut at the window's start counted as broken UTF-8, the log would contribute
    // nothing and this would be empty. The excerpt is 3999 whole characters and the added newline.
    EXPECT_EQ(a.raw_excerpt, repeat(emoji, 3999) + "\n");
  }
  // Three- and two-byte characters as well.
  log("three", "x" + repeat("\xE2\x82\xAC", 50000));
  EXPECT_EQ(analyze(paths, "three").raw_excerpt, repeat("\xE2\x82\xAC", 3999) + "\n");
  log("two", "xx" + repeat("\xC3\xA4", 70001));
  EXPECT_EQ(analyze(paths, "two").raw_excerpt, repeat("\xC3\xA4", 3999) + "\n");
}

TEST_F(Analyze, FindingsAtTheEndOfAManyMegabyteLog) {
  // 60000 lines of 71 bytes, about 4.3 million bytes, and none of them is a finding in itself.
  std::string filler = repeat("[12:00:00] [Server thread/INFO]: Saving chunks for level 'ServerLevel'\n", 60000);
  log("long", filler + "java.lang.OutOfMemoryError: Java heap space\n");
  auto a = analyze(paths, "long");
  ASSERT_EQ(a.issues.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<OutOfMemory>(a.issues[0]));
}

TEST_F(Analyze, TextThatIsNotUtf8ContributesNothing) {
  // The byte FF never occurs in UTF-8. The whole log is dropped, including the line that would
  // have been a finding, yet its path is still reported.
  log("bad-log", "Caused by: x\xFF\n");
  report("bad-log", "r.txt", "report");
  auto a = analyze(paths, "bad-log");
  EXPECT_TRUE(a.log_path.has_value());
  // No separator stands before the report, since the log added no text.
  EXPECT_EQ(a.raw_excerpt, "report");

  log("bad-report", "log");
  // C3 opens a two-byte character, but "(" cannot continue it.
  report("bad-report", "r.txt", "Caused by: \xC3(");
  a = analyze(paths, "bad-report");
  EXPECT_TRUE(a.crash_path.has_value());
  EXPECT_EQ(a.raw_excerpt, "log\n");

  // Only the tail that is read is checked: a bad byte far before it does not matter, one inside it does.
  std::string tail = "Caused by: x\n" + repeat("y", 200000);
  // The bad byte lies more than 200000 bytes before the end, outside the part that is read.
  log("bad-far", "\xFF" + tail);
  EXPECT_EQ(analyze(paths, "bad-far").raw_excerpt, repeat("y", 3999) + "\n");
  // Here it is the last byte, so the entire tail is rejected.
  log("bad-near", tail + "\xFF");
  EXPECT_EQ(analyze(paths, "bad-near").raw_excerpt, "");
}

TEST_F(Analyze, NewestReportEntry) {
  using namespace std::chrono_literals;
  // Times are set explicitly from this base, so the outcome does not depend on how fast the files
  // are written.
  const auto base = fs::file_time_type::clock::now() - 1h;

  report("newest", "old.txt", "Caused by: old");
  fs::path fresh = report("newest", "fresh.txt", "Caused by: fresh");
  fs::last_write_time(inst("newest") / "crash-reports" / "old.txt", base);
  fs::last_write_time(fresh, base + 10min);
  auto a = analyze(paths, "newest");
  EXPECT_EQ(a.crash_path, fresh.string());
  EXPECT_EQ(std::get<Unknown>(a.issues.at(0)).reason, "Caused by: fresh");

  // Same time: the entry listed first stays.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    fs::path p = report("tie", name, std::string("Caused by: ") + name);
    fs::last_write_time(p, base);
  }
  // The order of a directory listing is unspecified, so the expected entry is asked of the file
  // system instead of assuming a.txt.
  fs::path first = fs::directory_iterator(inst("tie") / "crash-reports")->path();
  EXPECT_EQ(newest_file(inst("tie") / "crash-reports"), first);

  // A sub-folder newer than every report is the newest: no text, still named.
  report("folder", "r.txt", "Caused by: r");
  fs::last_write_time(inst("folder") / "crash-reports" / "r.txt", base);
  fs::path sub = inst("folder") / "crash-reports" / "sub";
  fs::create_directories(sub);
  // Set after creation and one minute past the report, which makes the folder the newest entry.
  // The analysis does not fall back to the older report, so its text and finding are missing.
  fs::last_write_time(sub, base + 1min);
  a = analyze(paths, "folder");
  EXPECT_EQ(a.crash_path, sub.string());
  EXPECT_EQ(a.raw_excerpt, "");
  EXPECT_TRUE(a.issues.empty());

  // A missing folder and a plain file in its place both give no entry instead of an exception.
  EXPECT_EQ(newest_file(dir / "missing"), std::nullopt);
  test::write_file(dir / "plain-file", "x");
  EXPECT_EQ(newest_file(dir / "plain-file"), std::nullopt);
}

TEST_F(Analyze, LogPathNamesWhatExistsEvenUnreadable) {
  fs::create_directories(inst("dir-log") / "logs" / "latest.log");  // a folder where the log should be
  auto a = analyze(paths, "dir-log");
  // The path says that something exists there, not that it could be read.
  EXPECT_EQ(a.log_path, (inst("dir-log") / "logs" / "latest.log").string());
  EXPECT_EQ(a.raw_excerpt, "");

  // A pipe without a writer is not waited for.
  fs::create_directories(inst("fifo-log") / "logs");
  // Opening a pipe for reading normally blocks until a writer appears, so a plain open would hang
  // the test here. The report must still be read afterwards.
  ASSERT_EQ(::mkfifo((inst("fifo-log") / "logs" / "latest.log").c_str(), 0600), 0);
  report("fifo-log", "r.txt", "report");
  a = analyze(paths, "fifo-log");
  EXPECT_TRUE(a.log_path.has_value());
  EXPECT_EQ(a.raw_excerpt, "report");
}

}  // namespace
}  // namespace morva::crash
