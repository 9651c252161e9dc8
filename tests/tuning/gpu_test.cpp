/*
 * Checks how a line of PCI listing text becomes a GpuInfo, how the same result comes out of a real
 * shell run, and how strictly the access code is compared. The listing cases are text in, struct
 * out. The detection test puts a fake lspci first on PATH, so it depends on the script being in
 * place before detect_gpu() runs.
 */
#include "tuning/gpu.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "test_env.hpp"

namespace morva::tuning {
namespace {

// Fields are found by position between the double quotes. In the Matrox case the vendor is
// trimmed, then joined with one space to an empty device, which gives "Matrox " with its trailing
// blank.
TEST(Gpu, ListingToInfo) {
  struct Case {
    const char* name;
    const char* listing;
    GpuInfo expected;
  } cases[] = {
      {"rtx", R"(01:00.0 "VGA compatible controller" "NVIDIA Corporation" "AD104 [GeForce RTX 4070]" -ra1 "" "")",
       {"NVIDIA", "NVIDIA Corporation AD104 [GeForce RTX 4070]", true}},
      {"gtx", R"(01:00.0 "VGA compatible controller" "NVIDIA Corporation" "GP104 [GeForce GTX 1070]")",
       {"NVIDIA", "NVIDIA Corporation GP104 [GeForce GTX 1070]", false}},
      {"amd vendor",
       R"(03:00.0 "VGA compatible controller" "Advanced Micro Devices, Inc. [AMD/ATI]" "Navi 22")",
       {"AMD", "Advanced Micro Devices, Inc. [AMD/ATI] Navi 22", false}},
      {"radeon device", R"(03:00.0 "Display controller" "ATI" "Radeon 780M")", {"AMD", "ATI Radeon 780M", false}},
      {"intel", R"(00:02.0 "VGA compatible controller" "Intel Corporation" "UHD Graphics 620")",
       {"Intel", "Intel Corporation UHD Graphics 620", false}},
      {"first of two lines",
       "00:02.0 \"VGA\" \"Intel Corporation\" \"UHD\"\r\n01:00.0 \"3D\" \"NVIDIA Corporation\" \"RTX\"\n",
       {"Intel", "Intel Corporation UHD", false}},
      {"five pieces", R"(00:02.0 "VGA" "Intel Corporation" x)", {"Unknown", "", false}},
      {"six pieces, empty device", R"(00:02.0 "VGA" " Matrox " "")", {"Unknown", "Matrox ", false}},
      {"empty", "", {"Unknown", "", false}},
      {"nvidia beats amd", R"(x "VGA" "NVIDIA" "AMD bridge")", {"NVIDIA", "NVIDIA AMD bridge", false}},
      {"amd beats intel", R"(x "VGA" "AMD" "Intel inside")", {"AMD", "AMD Intel inside", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(gpu_from_listing(c.listing), c.expected) << c.name;
}

// The audio line comes first in the fake output, so the expected NVIDIA result also shows that
// other device classes are filtered out before a line is picked.
TEST(Gpu, DetectRunsTheShellPipeline) {
  test::TempDir bin;
  test::write_script(bin / "lspci",
                     "#!/bin/sh\necho '00:1f.3 \"Audio device\" \"Intel\" \"HDA\"'\n"
                     "echo '01:00.0 \"VGA compatible controller\" \"NVIDIA Corporation\" \"RTX A2000\"'\n");
  {
    test::PathPrepend path(bin.path());
    EXPECT_EQ(detect_gpu(), (GpuInfo{"NVIDIA", "NVIDIA Corporation RTX A2000", true}));
  }
  test::write_script(bin / "lspci", "#!/bin/sh\necho '00:1f.3 \"Audio device\" \"Intel\" \"HDA\"'\n");
  test::PathPrepend path(bin.path());
  EXPECT_EQ(detect_gpu(), GpuInfo{});  // grep finds nothing
  // A null state is enough here: detection reads nothing from the launcher's stores.
  auto r = test::call(nullptr, "tuning_detect_gpu");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"vendor":"Unknown","name":"","supports_mesh_shaders":false})");
}

TEST(AccessCode, ExactMatchOnly) {
  std::string code(build::tuning_access_code);
  // The eleven-character case below is one short of the full code only while this length holds.
  ASSERT_EQ(code.size(), 12u);
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {{code, true},       {code + " ", false},          {" " + code, false}, {code.substr(0, 11), false},
               {code + "x", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(check_password(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace morva::tuning
