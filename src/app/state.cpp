/*
 * Builds the shared state in a fixed order: the folders first, then the three stores read through
 * the same paths, then the HTTP client. A failure in the folders or stores goes back to the caller
 * as an error, but a failed client ends the process on the spot.
 */
#include "app/state.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "build_config.hpp"

namespace morva {

Result<std::shared_ptr<AppState>> AppState::init(Paths paths, net::Endpoints endpoints) {
  if (auto r = paths.ensure_dirs(); !r) return fail(r.error());
  auto accounts = auth::AccountStore::load(paths);
  if (!accounts) return fail(accounts.error());
  auto instances = InstanceStore::load(paths);
  if (!instances) return fail(instances.error());
  auto settings = AppSettings::load(paths);
  if (!settings) return fail(settings.error());
  auto client = net::HttpClient::create(fmt::format("MorvaLauncher/{}", build::app_version));
  if (!client) {
    fmt::print(stderr, "failed to create the HTTP client: {}\n", client.error().message());
    std::exit(101);
  }
  // `paths` may be moved away now that the loads above are done with it. The running map and both
  // sign-in slots start empty.
  auto state = std::make_shared<AppState>(AppState{
      .paths = std::move(paths),
      .http_client = std::move(*client),
      .accounts = std::make_shared<Guarded<auth::AccountStore>>(std::move(*accounts)),
      .instances = std::make_shared<Guarded<InstanceStore>>(std::move(*instances)),
      .settings = std::make_shared<Guarded<AppSettings>>(std::move(*settings)),
      .running = std::make_shared<Guarded<RunningMap>>(),
      .pending_auth = std::make_shared<Guarded<std::optional<std::string>>>(),
      .pkce_verifier = std::make_shared<Guarded<std::optional<std::string>>>(),
      .endpoints = std::move(endpoints),
  });
  return state;
}

}  // namespace morva
