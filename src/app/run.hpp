// run(): the whole start-up of the executable.
#pragma once
#include <memory>

#include <spdlog/common.h>

#include "app/state.hpp"

namespace morva {

struct RunOptions {
  // Test build: outside addresses from the JSON file named by MORVA_TEST_ENDPOINTS, automation allowed.
  bool test_build = false;
  // Test build started by WebKitWebDriver ("--automation"): the main view is created for automation.
  bool automation = false;
};

int run(RunOptions options = {});

// Log sources: the program's own modules (the default logger), the window shell (with GLib's, GTK's and WebKit's
// messages) and the HTTP layer (net::kHttpLog). The default filter holds the last two at info.
inline constexpr char kOwnLog[] = "morva_launcher_lib";
inline constexpr char kShellLog[] = "shell";

// Installs the process-wide loggers, each writing one line per record to `sink` (standard output when null); the
// filter comes from MORVA_LOG, else "info,morva_launcher_lib=debug".
void init_logging(spdlog::sink_ptr sink = nullptr);
// True when `spec` is a valid list of level directives ("info", "debug,net=trace").
bool valid_log_directives(std::string_view spec);

// Provided by the desktop shell: creates the application context, opens the main window and runs the event
// loop until the last window closes. Returns the process exit status.
int run_shell(std::shared_ptr<AppState> state, const RunOptions& options);

}  // namespace morva
