/*
 * Checks the deletion of the `.old` file left beside a replaced executable, and the retrying
 * delete under it. Leftovers are made in a temporary folder, and both the answer and the files
 * that remain are compared.
 */
#include "updater/cleanup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_env.hpp"

namespace morva::updater {
namespace {

namespace fs = std::filesystem;

TEST(CleanupOldBinary, RemovesLeftoverBesideExecutable) {
  test::TempDir dir;
  test::write_file(dir / "morva-launcher", "new");
  test::write_file(dir / "morva-launcher.old", "old");
  test::write_file(dir / "other.old", "keep");
  EXPECT_TRUE(cleanup_old_binary_for(dir / "morva-launcher"));
  // A true answer does not yet mean that the file is gone, so the test polls for up to 5000 × 2 ms
  // = 10 s.
  for (int i = 0; i < 5000 && fs::exists(dir / "morva-launcher.old"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(fs::exists(dir / "morva-launcher.old"));
  EXPECT_TRUE(fs::exists(dir / "morva-launcher"));
  EXPECT_TRUE(fs::exists(dir / "other.old"));
}

TEST(CleanupOldBinary, NothingToDo) {
  test::TempDir dir;
  struct Row {
    const char* name;
    fs::path exe;
    const char* present;  // a file that exists beside it
  };
  const Row rows[] = {
      {"no leftover", dir / "morva-launcher", "morva-launcher"},
      {"name not UTF-8", dir / "l\xff", "l\xff.old"},
      {"no file name", fs::path("/"), "x"},
  };
  for (const auto& r : rows) {
    test::write_file(dir / r.present, "x");
    // False means that nothing was there to delete, or that no leftover name could be formed; the
    // second row keeps its `.old` file.
    EXPECT_FALSE(cleanup_old_binary_for(r.exe)) << r.name;
    EXPECT_TRUE(fs::exists(dir / r.present)) << r.name;
  }
}

TEST(RemoveWithRetries, GivesUpAfterTheAttempts) {
  test::TempDir dir;
  test::write_file(dir / "a.old", "x");
  EXPECT_TRUE(remove_with_retries(dir / "a.old", 10, std::chrono::milliseconds(0)));
  EXPECT_FALSE(fs::exists(dir / "a.old"));
  // A file that is already missing counts as removed.
  EXPECT_TRUE(remove_with_retries(dir / "gone.old", 10, std::chrono::milliseconds(0)));
  // A non-empty folder cannot be removed by a plain remove.
  test::write_file(dir / "busy.old/inner", "x");
  EXPECT_FALSE(remove_with_retries(dir / "busy.old", 3, std::chrono::milliseconds(0)));
  EXPECT_TRUE(fs::exists(dir / "busy.old/inner"));
}

}  // namespace
}  // namespace morva::updater
