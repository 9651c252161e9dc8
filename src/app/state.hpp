// AppState: the one shared state handed to every command.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "auth/store.hpp"
#include "instance/instance.hpp"
#include "launch/running.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva {

struct AppState {
  Paths paths;
  std::shared_ptr<net::HttpClient> http_client;
  std::shared_ptr<Guarded<auth::AccountStore>> accounts;
  std::shared_ptr<Guarded<InstanceStore>> instances;
  std::shared_ptr<Guarded<AppSettings>> settings;
  std::shared_ptr<Guarded<RunningMap>> running;
  std::shared_ptr<Guarded<std::optional<std::string>>> pending_auth;   // device code of a pending sign-in
  std::shared_ptr<Guarded<std::optional<std::string>>> pkce_verifier;  // code-flow session of the sign-in window
  net::Endpoints endpoints;

  // Builds the state from the data root: folders, the three stores, the shared HTTP client.
  // A failure to create the HTTP client is fatal (status 101) as start-up requires.
  static Result<std::shared_ptr<AppState>> init(Paths paths, net::Endpoints endpoints);
};

}  // namespace morva
