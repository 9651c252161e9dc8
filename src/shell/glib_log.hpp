// The shell's logger, and the messages of GLib, GTK and WebKit (this process) routed into it.
#pragma once
#include <memory>

#include <spdlog/logger.h>

namespace morva::shell {

// The shell's log source (kShellLog); the default logger before logging is set up.
std::shared_ptr<spdlog::logger> logger();

// Installs the GLib log writer; call once, before GTK starts.
void route_glib_logs();

}  // namespace morva::shell
