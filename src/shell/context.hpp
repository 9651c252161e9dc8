// The application context: identity, the main window's definition, the window icon and the embedded page.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "util/error.hpp"
#include "shell/page_assets.hpp"

namespace morva::shell {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct MainWindowConfig {
  std::string label;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true;
  std::string url;  // the page of the application's own origin
};

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;  // RGBA, rows top to bottom

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version_text;
  SemVer version;
  MainWindowConfig main_window;
  IconPixels icon{};
  std::span<const EmbeddedFile> page_files;
};

// The application's own scheme and the address of the page's entry.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// Builds the context. Throws only on a broken build (an unparsable version text).
AppContext build_context();

// Runs build_context on a thread of its own with an 8 MiB stack and waits for it. The error text is the
// start-up message ("unable to create thread with 8MiB stack", or the note that the creation panicked).
Result<AppContext> create_context_on_thread();

// The 32 x 32 window icon.
const IconPixels& window_icon();

}  // namespace morva::shell
