#include "app/run.hpp"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "net/http.hpp"
#include "updater/cleanup.hpp"

namespace morva {

namespace {
constexpr std::string_view kDefaultFilter = "info,morva_launcher_lib=debug";

bool valid_level(std::string_view l) {
  return l == "trace" || l == "debug" || l == "info" || l == "warn" || l == "warning" || l == "error" ||
         l == "err" || l == "critical" || l == "off";
}
}  // namespace

bool valid_log_directives(std::string_view spec) {
  if (spec.empty()) return false;
  std::size_t start = 0;
  while (start <= spec.size()) {
    auto end = spec.find(',', start);
    if (end == std::string_view::npos) end = spec.size();
    auto item = spec.substr(start, end - start);
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (!valid_level(item)) return false;
    } else if (eq == 0 || !valid_level(item.substr(eq + 1))) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

void init_logging(spdlog::sink_ptr sink) {
  if (!sink) sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  std::shared_ptr<spdlog::logger> own;
  for (const char* name : {kOwnLog, kShellLog, net::kHttpLog}) {
    spdlog::drop(name);
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v", spdlog::pattern_time_type::utc);
    if (name == kOwnLog)
      own = logger;
    else
      spdlog::register_logger(logger);
  }
  spdlog::set_default_logger(own);
  const char* env = std::getenv("MORVA_LOG");
  std::string filter = env && valid_log_directives(env) ? env : std::string(kDefaultFilter);
  // A source that no directive names logs at info.
  spdlog::set_level(spdlog::level::info);
  spdlog::cfg::helpers::load_levels(filter);
}

// The allocator keeps some freed memory instead of giving it back at once: an answer of thousands of records
// builds and frees a few MiB, and with the default each call faulted that memory in afresh (three to four times
// the time of building it).
constexpr int kAllocatorPad = 16 << 20;

// Without a desktop shell in the build, start-up ends after the state is built.
[[gnu::weak]] int run_shell(std::shared_ptr<AppState>, const RunOptions&) { return 0; }

int run(RunOptions options) {
  mallopt(M_TOP_PAD, kAllocatorPad);
  init_logging();
  updater::cleanup_old_binary();

  net::Endpoints endpoints = net::Endpoints::real();
  if (options.test_build) {
    if (const char* file = std::getenv("MORVA_TEST_ENDPOINTS"); file && *file) {
      auto e = net::Endpoints::from_file(file);
      if (!e) {
        fmt::print(stderr, "failed to read MORVA_TEST_ENDPOINTS: {}\n", e.error().message());
        return 101;
      }
      endpoints = std::move(*e);
    }
  }

  auto state = AppState::init(Paths::from_env(), std::move(endpoints));
  if (!state) {
    fmt::print(stderr, "failed to initialize launcher state: {}\n", state.error().describe());
    return 101;
  }
  return run_shell(std::move(*state), options);
}

}  // namespace morva
