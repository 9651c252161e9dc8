// AppHandle: what command bodies may ask of the running application (events to the page, windows).
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace morva {

// A second web-view window that shows an outside address (the sign-in window).
struct WebWindowSpec {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  std::string url;
  // Called on the GUI thread for every navigation the window is about to make, with the target address.
  // Returns true to allow it. Must answer at once: no locks, no I/O.
  std::function<bool(const std::string& url)> on_navigation;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event to the page. Failures are ignored; events are not replayed or retried.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Opens a window without a bridge: its page can call no command. Returns once the window exists.
  virtual Result<void> open_window(WebWindowSpec spec) {
    (void)spec;
    return fail(LauncherError::other("no desktop shell to open a window"));
  }
  // Closes the window with that label, if it is open.
  virtual void close_window(std::string_view label) { (void)label; }
};

}  // namespace morva
