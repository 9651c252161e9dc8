// Loader installers: the install profile read from the archive and its "maven/" payload extracted; nothing may
// land outside the libraries folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_common.hpp"
#include "loader/modded.hpp"

using namespace morva;
namespace fs = std::filesystem;

// Writes the input to installer.jar, runs the profile read and the payload extraction on it, then
// checks the folders above the libraries folder for stray entries. The work folder is rebuilt for
// each input, while the root is made once per process and named by its pid, which keeps parallel
// runs apart.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    auto p = fs::temp_directory_path() / ("morva-fuzz-installer-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  const fs::path jar = root / "installer.jar";
  const fs::path work = root / "work";
  const fs::path libraries = work / "libraries";
  fs::remove_all(work);
  fs::create_directories(libraries);
  {
    std::ofstream out(jar, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)loader::modded::read_zip_json(jar, "install_profile.json");
  (void)loader::modded::extract_installer_payload(jar, libraries);
  // A payload path such as "../x" would land in work, and "../../x" in root.
  for (const auto& e : fs::directory_iterator(work)) FUZZ_CHECK(e.path() == libraries);
  for (const auto& e : fs::directory_iterator(root)) FUZZ_CHECK(e.path() == jar || e.path() == work);
  return 0;
}
