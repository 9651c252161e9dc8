// list_versions: the game versions the page may offer.
#include "commands/registry.hpp"
#include "versions/manifest.hpp"

namespace morva::commands {

void add_versions_commands(CommandTable& t) {
  t.add("list_versions", Mode::Async, [](CallContext& c) -> Result<OJson> {
    bool include_snapshots = c.args.boolean("includeSnapshots");
    auto m = versions::manifest::fetch_manifest(*c.state->http_client, c.state->endpoints);
    if (!m) return fail(m.error());
    // It stays [] when the filter leaves nothing, so the page can tell that from a failed fetch,
    // which is an error.
    OJson out = OJson::array();
    // The fetched list is moved into the filter, so m->versions must not be read afterwards.
    for (const auto& e : versions::filter_versions(std::move(m->versions), include_snapshots))
      out.push_back(versions::to_json(e));
    return out;
  });
}

}  // namespace morva::commands
