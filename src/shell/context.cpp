#include "shell/context.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "build_config.hpp"

namespace morva::shell {

namespace {

constexpr double dist2_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double qx = ax + t * dx - px, qy = ay + t * dy - py;
  return qx * qx + qy * qy;
}

// Inside the rounded square of the icon's background.
constexpr bool in_background(double x, double y) {
  constexpr double r = 7, lo = r, hi = kIconSize - r;
  double cx = x < lo ? lo : (x > hi ? hi : x);
  double cy = y < lo ? lo : (y > hi ? hi : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// On the white "M".
constexpr bool in_letter(double x, double y) {
  constexpr double w2 = 1.7 * 1.7;
  constexpr double s[4][4] = {{9.5, 9, 9.5, 23}, {22.5, 9, 22.5, 23}, {9.5, 9, 16, 17.5}, {22.5, 9, 16, 17.5}};
  for (const auto& g : s)
    if (dist2_to_segment(x, y, g[0], g[1], g[2], g[3]) <= w2) return true;
  return false;
}

// A rounded square in the brand's pink-to-violet gradient with a white "M", 4 x 4 supersampled.
constexpr IconPixels make_icon() {
  IconPixels px{};
  constexpr int kSub = 4;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      int bg = 0, fg = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          double fx = x + (sx + 0.5) / kSub, fy = y + (sy + 0.5) / kSub;
          if (!in_background(fx, fy)) continue;
          ++bg;
          if (in_letter(fx, fy)) ++fg;
        }
      }
      double t = (x + y) / double(2 * (kIconSize - 1));
      double r = 255 + (139 - 255) * t, g = 93 + (92 - 93) * t, b = 143 + (246 - 143) * t;
      double f = bg ? double(fg) / bg : 0;  // share of white over the gradient
      auto* p = &px[(y * kIconSize + x) * 4];
      p[0] = static_cast<std::uint8_t>(r + (255 - r) * f + 0.5);
      p[1] = static_cast<std::uint8_t>(g + (255 - g) * f + 0.5);
      p[2] = static_cast<std::uint8_t>(b + (255 - b) * f + 0.5);
      p[3] = static_cast<std::uint8_t>(255 * bg / (kSub * kSub));
    }
  }
  return px;
}

constexpr IconPixels kIcon = make_icon();

std::optional<SemVer> parse_semver(std::string_view v) {
  SemVer out;
  unsigned* parts[3] = {&out.major, &out.minor, &out.patch};
  for (int i = 0; i < 3; ++i) {
    if (v.empty() || v[0] < '0' || v[0] > '9' || (v[0] == '0' && v.size() > 1 && v[1] != '.')) return std::nullopt;
    unsigned n = 0;
    std::size_t k = 0;
    while (k < v.size() && v[k] >= '0' && v[k] <= '9') n = n * 10 + unsigned(v[k++] - '0');
    *parts[i] = n;
    v.remove_prefix(k);
    if (i < 2) {
      if (v.empty() || v[0] != '.') return std::nullopt;
      v.remove_prefix(1);
    }
  }
  if (!v.empty()) return std::nullopt;
  return out;
}

struct ThreadJob {
  std::optional<AppContext> context;
  std::string panic;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    job->context = build_context();
  } catch (const std::exception& e) {
    job->panic = e.what();
  } catch (...) {
    job->panic = "unknown failure";
  }
  return nullptr;
}

}  // namespace

const IconPixels& window_icon() { return kIcon; }

AppContext build_context() {
  AppContext c;
  c.identifier = std::string(build::app_identifier);
  c.product_name = std::string(build::product_name);
  c.version_text = std::string(build::app_version);
  auto v = parse_semver(c.version_text);
  if (!v) throw std::runtime_error("invalid version text " + c.version_text);
  c.version = *v;
  c.main_window = MainWindowConfig{
      .label = "main",
      .title = "Morva Launcher",
      .width = 1200,
      .height = 760,
      .min_width = 960,
      .min_height = 600,
      .resizable = true,
      .url = std::string(kAppOrigin) + "/",
  };
  c.icon = kIcon;
  c.page_files = embedded_page_files();
  return c;
}

Result<AppContext> create_context_on_thread() {
  ThreadJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) return fail(LauncherError::other("unable to create thread with 8MiB stack"));
  bool ok = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) == 0 &&
            pthread_create(&thread, &attr, context_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return fail(LauncherError::other("unable to create thread with 8MiB stack"));
  pthread_join(thread, nullptr);
  if (!job.context)
    return fail(LauncherError::other("the generated application context panicked during creation: " + job.panic));
  return std::move(*job.context);
}

}  // namespace morva::shell
