// Payloads of the install and game events and the progress reporter that sends "install:progress".
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/progress.hpp"

namespace morva::launch {

inline constexpr std::string_view kInstallProgressEvent = "install:progress";
inline constexpr std::string_view kGameLogEvent = "game:log";
inline constexpr std::string_view kGameExitEvent = "game:exit";

struct InstallProgress {
  std::string instance_id;  // "modpack" for the modpack install
  std::string stage;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  bool operator==(const InstallProgress&) const = default;
};

struct LogLine {
  std::string instance_id;
  std::string stream;  // "stdout" or "stderr"
  std::string line;    // without its line ending; valid UTF-8
  bool operator==(const LogLine&) const = default;
};

struct GameExit {
  std::string instance_id;
  std::optional<int> code;  // none: ended by a signal, or its end could not be observed
  bool operator==(const GameExit&) const = default;
};

nlohmann::ordered_json to_json(const InstallProgress& p);
nlohmann::ordered_json to_json(const LogLine& l);
nlohmann::ordered_json to_json(const GameExit& e);

// Sends one event; a failure to deliver it is dropped.
void emit_quietly(AppHandle* app, std::string_view event, const nlohmann::ordered_json& payload);
void send(AppHandle* app, const InstallProgress& p);
void send(AppHandle* app, const LogLine& l);
void send(AppHandle* app, const GameExit& e);

// A callback that sends "install:progress" for `instance_id` through `app` (none: reports go nowhere).
ProgressFn progress_reporter(std::shared_ptr<AppHandle> app, std::string instance_id);

}  // namespace morva::launch
