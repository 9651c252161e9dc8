// Entry point of the test build: outside addresses from MORVA_TEST_ENDPOINTS, WebDriver automation allowed, and
// page files that fail on request.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/run.hpp"
#include "shell/page_assets.hpp"

namespace {

// The file "page-faults" beside the MORVA_TEST_ENDPOINTS file lists path beginnings, one a line
// ("/assets/DiscoverPage-"); a request of a page file whose path begins so fails while its line is there.
bool listed_fault(std::string_view path) {
  const char* endpoints = std::getenv("MORVA_TEST_ENDPOINTS");
  if (!endpoints || !*endpoints) return false;
  std::ifstream in(std::filesystem::path(endpoints).parent_path() / "page-faults");
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && path.starts_with(line)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  morva::RunOptions options{.test_build = true};
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  morva::shell::set_page_fault_hook(listed_fault);
  return morva::run(options);
}
