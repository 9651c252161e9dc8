// The executable's start-up failures: message and status 101.
#include <gtest/gtest.h>

#include "test_env.hpp"
#include "util/process.hpp"

namespace morva {
namespace {

#ifdef MORVA_LAUNCHER_BIN
TEST(StartupFailure, BrokenDataRootStopsWithStatus101) {
  test::TempDir dir;
  // The data root is XDG_DATA_HOME plus MorvaLauncher, so this file blocks the `versions` folder
  // that start-up has to create.
  test::write_file(dir / "MorvaLauncher" / "versions", "a file where a folder belongs");
  proc::SpawnOptions o;
  o.argv = {MORVA_LAUNCHER_BIN};
  o.set_env = {{"XDG_DATA_HOME", dir.path().string()}, {"HOME", dir.path().string()}, {"DISPLAY", ""},
               {"WAYLAND_DISPLAY", ""}};
  // The time limit keeps a launcher that starts despite the broken root from hanging the test;
  // timed_out then tells that case apart.
  auto out = proc::run_capture(o, std::chrono::seconds(20));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->timed_out);
  EXPECT_TRUE(out->status.exited);
  EXPECT_EQ(out->status.code, 101);
  EXPECT_TRUE(out->err.starts_with("failed to initialize launcher state: Io(")) << out->err;
}
#endif

}  // namespace
}  // namespace morva
