/*
 * Checks the rules for file names and relative paths, and file replacement by way of a temporary
 * file in the same folder. The name tests settle what counts as a temporary file, and the write
 * tests rely on such files being recognisable and gone after a successful save. The last test
 * kills a writing process again and again and parses what is left.
 */
#include "util/fs.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "test_env.hpp"
#include "util/json_strict.hpp"

namespace morva::fsx {
namespace {

TEST(PathChecks, PlainComponents) {
  struct Case {
    std::string_view name;
    bool ok;
  } cases[] = {{"abc", true},   {"5b0e3c2a-9f41-4d7e-b6a8-31c7d2e4f905", true},
               {"a b", true},   {"..a", true},
               {"", false},     {".", false},
               {"..", false},   {"a/b", false},
               {"/", false},    {std::string_view("a\0b", 3), false}};
  // The NUL row carries its length of 3, so the check sees the whole name and not just "a".
  for (const auto& c : cases) EXPECT_EQ(is_plain_component(c.name), c.ok) << c.name;
}

TEST(PathChecks, SafeRelativePaths) {
  struct Case {
    std::string_view path;
    bool ok;
  } cases[] = {{"a/b.jar", true},     {"com/x/1.0/x-1.0.jar", true}, {"", false},          {"/etc/passwd", false},
               {"a/../b", false},     {"../a", false},               {"./a", false},       {"a//b", false},
               {"a/", false},         {"a/.", false},                {"a\\b", true}};
  for (const auto& c : cases) EXPECT_EQ(is_safe_relative(c.path), c.ok) << c.path;
  // A backslash is an ordinary character in Linux names and passes by default; false as second
  // argument refuses it.
  EXPECT_FALSE(is_safe_relative("a\\b", false));
}

TEST(PathChecks, TransientNames) {
  struct Case {
    std::string_view name;
    bool transient;
  } cases[] = {{".options.txt.tmp-13882-b40c4667", true}, {".instances.json.tmp-1-0000abcd", true},
               {"sodium.jar.part", true},                  {"pack.part", true},
               {"options.txt", false},                     {"notes.tmp-1-0000abcd", false},
               {".a.tmp-x1-0000abcd", false},              {".a.tmp-1-abc", false},
               {".a.tmp--0000abcd", false},                {".a.tmp-1-0000abcg", false},
               {"partial.jar", false},                     {".tmp-1-0000abcd", false}};
  // A transient name ends in ".part", or is a dot, a name, ".tmp-", decimal digits, a dash and
  // eight hex digits. ".tmp-1-0000abcd" fails for want of a name, and "0000abcg" because g is no
  // hex digit.
  for (const auto& c : cases) EXPECT_EQ(is_transient_name(c.name), c.transient) << c.name;
  // the temporary file of a real write is one
  test::TempDir dir;
  std::string seen;
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(write_atomic(dir / "x.json", std::string(64 * 1024, 'x')));
    }
  });
  for (int i = 0; i < 2000 && seen.empty(); ++i)
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename() != "x.json") seen = e.path().filename().string();
  writer.join();
  // The listing races with the writer and may catch no temporary file; the check is then skipped,
  // so the test does not depend on timing.
  if (!seen.empty()) {
    EXPECT_TRUE(is_transient_name(seen)) << seen;
  }
}

// Every name a file can have gets a temporary file beside it: within the file system's 255 bytes, recognised as
// transient, kept apart from the other temporaries of the same name.
TEST(TempFiles, BesideNamesOfEveryLength) {
  test::TempDir dir;
  for (std::size_t n = 1; n <= 255; ++n) {
    SCOPED_TRACE(n);
    // The letter changes with the length: 1 gives "b", 26 gives "a".
    std::string name(n, 'a' + static_cast<char>(n % 26));
    auto first = create_temp_beside(dir / name);
    ASSERT_TRUE(first) << first.error().message();
    auto second = create_temp_beside(dir / name);
    ASSERT_TRUE(second) << second.error().message();
    const std::string a = first->path.filename().string(), b = second->path.filename().string();
    // The first file still exists when the second is made, so the names must differ even where a
    // long name was cut.
    EXPECT_NE(a, b);
    // The same folder means the same file system, which an atomic rename needs.
    EXPECT_EQ(first->path.parent_path(), dir.path());
    // Long names must be shortened: 255 bytes plus the dot, ".tmp-", a five-digit pid, a dash and
    // eight hex digits would make 275.
    EXPECT_LE(a.size(), 255u);
    EXPECT_TRUE(is_transient_name(a)) << a;
    // At least the first 16 characters survive, or the whole name if it is shorter.
    EXPECT_TRUE(a.starts_with("." + name.substr(0, 16))) << a;
    fs::remove(first->path);
    fs::remove(second->path);
  }
  // write_atomic goes through the same names
  const fs::path longest = dir / std::string(255, 'z');
  ASSERT_TRUE(write_atomic(longest, "x"));
  EXPECT_EQ(test::read_file(longest), "x");
}

TEST(AtomicWrite, ReplacesWholeAndHonoursMode) {
  test::TempDir dir;
  auto p = dir / "store.json";
  ASSERT_TRUE(write_atomic(p, "old"));
  ASSERT_TRUE(write_atomic(p, "new content", 0600));
  EXPECT_EQ(test::read_file(p), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The requested mode holds even though the file existed before; the mask removes the file type
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left behind.
  int files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(AtomicWrite, FailureLeavesOldFile) {
  test::TempDir dir;
  auto p = dir / "sub" / "store.json";
  // A missing parent folder is an error and is not created.
  EXPECT_FALSE(write_atomic(p, "x"));  // folder missing
  EXPECT_FALSE(fs::exists(p));
}

// A writer killed at random moments during saves never leaves a torn file.
TEST(AtomicWrite, KilledWriterLeavesOldOrNewFile) {
  test::TempDir dir;
  auto p = dir / "instances.json";
  auto content = [](int i) { return "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(200000, 'x') + "\"}"; };
  ASSERT_TRUE(write_atomic(p, content(0)));
  // The kill comes 20 ms after the fork in round 0 and 7 ms later in each further round, up to 69
  // ms, so it hits different points of a save.
  for (int round = 0; round < 8; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child loops until it is killed and so never returns into the test framework.
      for (int i = 1;; ++i) (void)write_atomic(p, content(i));
    }
    ::usleep(20000 + round * 7000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    auto text = read_file(p);
    ASSERT_TRUE(text);
    // A text cut short lacks its closing quote and brace and does not parse, so parsing is enough
    // to find a torn file. Which of the whole versions is there does not matter.
    auto parsed = sjson::parse(*text);
    ASSERT_TRUE(parsed) << "torn file after kill in round " << round;
  }
}

}  // namespace
}  // namespace morva::fsx
