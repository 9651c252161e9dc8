/*
 * Converts install and game events to JSON and passes them to the application handle under their
 * event names. Each send overload builds its payload and goes through emit_quietly, so a missing
 * handle or a throwing listener does not disturb the install or game task that reports.
 */
#include "launch/events.hpp"

namespace morva::launch {

using OJson = nlohmann::ordered_json;

OJson to_json(const InstallProgress& p) {
  OJson j;
  j["instance_id"] = p.instance_id;
  j["stage"] = p.stage;
  j["current"] = p.current;
  j["total"] = p.total;
  return j;
}

OJson to_json(const LogLine& l) {
  OJson j;
  j["instance_id"] = l.instance_id;
  j["stream"] = l.stream;
  j["line"] = l.line;
  return j;
}

OJson to_json(const GameExit& e) {
  OJson j;
  j["instance_id"] = e.instance_id;
  // The key stays present with null when there is no exit code, so receivers can tell that case
  // from code 0.
  j["code"] = e.code ? OJson(*e.code) : OJson(nullptr);
  return j;
}

void emit_quietly(AppHandle* app, std::string_view event, const OJson& payload) {
  if (!app) return;
  try {
    app->emit(event, payload);
  } catch (...) {
    // Delivery failures are not the sender's concern.
  }
}

void send(AppHandle* app, const InstallProgress& p) { emit_quietly(app, kInstallProgressEvent, to_json(p)); }
void send(AppHandle* app, const LogLine& l) { emit_quietly(app, kGameLogEvent, to_json(l)); }
void send(AppHandle* app, const GameExit& e) { emit_quietly(app, kGameExitEvent, to_json(e)); }

ProgressFn progress_reporter(std::shared_ptr<AppHandle> app, std::string instance_id) {
  // The callback owns its share of the handle and its own copy of the id, so it can outlive the
  // caller.
  return [app = std::move(app), id = std::move(instance_id)](std::string_view stage, std::uint64_t current,
                                                             std::uint64_t total) {
    send(app.get(), InstallProgress{id, std::string(stage), current, total});
  };
}

}  // namespace morva::launch
