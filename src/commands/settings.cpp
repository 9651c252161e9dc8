// get_settings, save_settings.
#include "core/settings.hpp"
#include "commands/registry.hpp"

namespace morva::commands {

void add_settings_commands(CommandTable& t) {
  t.add("get_settings", Mode::Async, [](CallContext& c) -> Result<OJson> {
    // The lock is a temporary that ends with this statement, so the JSON is built from the copy
    // while other commands can use the settings.
    AppSettings copy = *c.state->settings->lock();
    return to_json(copy);
  });
  t.add("save_settings", Mode::Async, [](CallContext& c) -> Result<OJson> {
    AppSettings next = c.args.record("settings", settings_from_json);
    auto settings = c.state->settings->lock();
    *settings = next;
    // A failed write returns its error with the new values already in memory.
    if (auto r = settings->save(c.state->paths); !r) return fail(r.error());
    return OJson(nullptr);
  });
}

}  // namespace morva::commands
