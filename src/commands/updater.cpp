// check_update, apply_update.
#include "build_config.hpp"
#include "commands/parts.hpp"
#include "commands/registry.hpp"
#include "updater/apply.hpp"
#include "updater/manifest.hpp"

namespace morva::commands {

void add_updater_commands(CommandTable& t) {
  t.add("check_update", Mode::Async, [](CallContext& c) -> Result<OJson> {
    // The version built into this program goes along with the request, so the page does not have
    // to supply it.
    auto info = updater::fetch_update_info(*c.state->http_client, c.state->endpoints, build::app_version);
    if (!info) return fail(info.error());
    return updater::to_json(*info);
  });
  t.add("apply_update", Mode::AsyncWithApp, [](CallContext& c) -> Result<OJson> {
    // Required, but what is downloaded comes from the freshly fetched manifest.
    (void)c.args.text("url");
    // The app handle is dereferenced here, so the command has to be registered as AsyncWithApp,
    // while check_update does without one. Success is answered with null.
    if (auto r = updater::apply_update(update_parts(*c.state), *c.app, updater::this_process()); !r) return fail(r.error());
    return OJson(nullptr);
  });
}

}  // namespace morva::commands
