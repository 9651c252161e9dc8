/*
 * Builds the application's fixed description from build constants, the icon and the embedded page
 * table, on a thread with a large stack. build_context fills the fields and throws on a bad
 * version text, context_thread stores the result or the exception's text in a ThreadJob, and
 * create_context_on_thread turns that job into a Result.
 */
#include "shell/context.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "build_config.hpp"

namespace morva::shell {

namespace {

// The window icon's pixels, from icons/32x32.rgba.
constexpr IconPixels kIcon = {
#include "window_icon.inc"
};

// Wants three decimal numbers joined by dots, without leading zeros or a suffix: "1.20.3" gives 1,
// 20 and 3, while "1.02.3", "1.2" and "1.2.3-rc" give nullopt.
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
  // An exception leaving a thread's start function would end the process, so it travels back as
  // text.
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
  // The thread writes into `job` on this stack frame, so it must have ended before `job` is read
  // or goes out of scope.
  pthread_join(thread, nullptr);
  if (!job.context)
    return fail(LauncherError::other("the generated application context panicked during creation: " + job.panic));
  return std::move(*job.context);
}

}  // namespace morva::shell
