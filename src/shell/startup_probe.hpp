// Test build only: times the page's first answered bridge call for the start-up benchmark.
#pragma once
#include <webkit2/webkit2.h>

namespace morva::shell {

// With MORVA_STARTUP_PROBE set, the main window's page calls `list_instances` once its scripts have run; when
// the answer has arrived the process prints "startup-probe answered <CLOCK_MONOTONIC ns>" and ends. Without the
// variable nothing is installed.
void install_startup_probe(WebKitUserContentManager* content);

}  // namespace morva::shell
