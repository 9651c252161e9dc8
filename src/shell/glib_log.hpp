// Routes the messages of GLib, GTK and WebKit (this process) into the program's logger.
#pragma once

namespace morva::shell {

// Installs the GLib log writer; call once, before GTK starts.
void route_glib_logs();

}  // namespace morva::shell
