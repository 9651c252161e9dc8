// Entry point of the test build: outside addresses from MORVA_TEST_ENDPOINTS, WebDriver automation allowed.
#include <string_view>

#include "app/run.hpp"

int main(int argc, char** argv) {
  morva::RunOptions options{.test_build = true};
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  return morva::run(options);
}
