// The script injected at document start into the main window: it defines window.morvaIpc.
#pragma once

namespace morva::shell {

// Name of the script message handler the bridge posts to.
inline constexpr const char* kBridgeHandler = "morvaIpc";
// Function the shell calls with (event name, payload JSON text) to deliver an event.
inline constexpr const char* kEventDeliveryFunction = "__morvaIpcEmit";

extern const char* const kBridgeScript;

}  // namespace morva::shell
