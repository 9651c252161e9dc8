// The desktop's light or dark preference: the portal's "color-scheme", read at start and followed afterwards.
#pragma once
#include <functional>
#include <memory>
#include <optional>

#include <glib.h>

namespace morva::shell {

// What a "color-scheme" value asks for: true for dark (1), false for light (2); nothing for no preference (0),
// another number or another type. Variants around the number are unwrapped.
std::optional<bool> prefers_dark(GVariant* value);

// Reads "color-scheme" of "org.freedesktop.appearance" from the desktop portal on the session bus, then follows its
// SettingChanged signal. `on_change` runs on the thread-default main context of the creating thread: once with the
// value read (nothing when there is no session bus, no portal or an error), then at each change. Nothing blocks.
class ColorSchemeWatcher {
 public:
  using Callback = std::function<void(std::optional<bool> dark)>;
  explicit ColorSchemeWatcher(Callback on_change);
  ~ColorSchemeWatcher();
  ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
  ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Keeps GTK's gtk-application-prefer-dark-theme in step with the portal for the rest of the run; without a
// preference GTK's own value stays. Call on the main thread once GTK is initialised.
void follow_color_scheme();

}  // namespace morva::shell
