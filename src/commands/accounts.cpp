// Sign-in and account commands: auth_open_window, auth_start, auth_poll, auth_cancel, list_accounts,
// set_active_account, remove_account.
#include <algorithm>

#include "auth/flows.hpp"
#include "commands/registry.hpp"

namespace morva::commands {

// Each handler reaches shared state through the call context. Handlers that change the account
// list themselves keep the store locked until it is saved, so two changes cannot overwrite each
// other.
void add_account_commands(CommandTable& t) {
  // Registered with the app because the sign-in context needs c.app to open its window.
  t.add("auth_open_window", Mode::AsyncWithApp, [](CallContext& c) -> Result<OJson> {
    auto& s = *c.state;
    auth::SignInContext ctx{c.app, s.pkce_verifier, s.accounts, s.paths, s.endpoints};
    if (auto r = auth::open_sign_in_window(ctx); !r) return fail(r.error());
    return OJson(nullptr);
  });
  t.add("auth_start", Mode::Async, [](CallContext& c) -> Result<OJson> {
    return auth::start_device_sign_in(c.state->endpoints, *c.state->pending_auth);
  });
  // Works on the same pending_auth that auth_start was given, so a poll continues that sign-in.
  t.add("auth_poll", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auto& s = *c.state;
    return auth::poll_device_sign_in(s.endpoints, *s.pending_auth, *s.accounts, s.paths);
  });
  // Takes the state of both ways to sign in, the device one and the window one, so the page need
  // not say which is running.
  t.add("auth_cancel", Mode::Async, [](CallContext& c) -> Result<OJson> {
    auth::cancel_sign_in(*c.state->pending_auth, *c.state->pkce_verifier);
    return OJson(nullptr);
  });

  t.add("list_accounts", Mode::Async, [](CallContext& c) -> Result<OJson> {
    std::vector<auth::Account> accounts;
    std::optional<std::string> active;
    {
      // List and active uuid are copied under one lock, so they match each other; the JSON is
      // built after the lock is released.
      auto store = c.state->accounts->lock();
      accounts = store->accounts;
      active = store->active_uuid;
    }
    OJson list = OJson::array();
    for (const auto& a : accounts) list.push_back(auth::public_json(a));
    OJson view;
    view["accounts"] = std::move(list);
    view["active_uuid"] = active ? OJson(*active) : OJson(nullptr);
    return view;
  });
  t.add("set_active_account", Mode::Async, [](CallContext& c) -> Result<OJson> {
    std::string uuid = c.args.text("uuid");
    auto store = c.state->accounts->lock();
    bool known = std::any_of(store->accounts.begin(), store->accounts.end(),
                             [&](const auth::Account& a) { return a.uuid == uuid; });
    // Refusing an unknown uuid keeps active_uuid pointing at a stored account.
    if (!known) return fail(LauncherError(ErrorKind::NoAccount));
    store->active_uuid = uuid;
    if (auto r = store->save(c.state->paths); !r) return fail(r.error());
    return OJson(nullptr);
  });
  t.add("remove_account", Mode::Async, [](CallContext& c) -> Result<OJson> {
    std::string uuid = c.args.text("uuid");
    auto store = c.state->accounts->lock();
    // An unknown uuid is no error: the store is saved unchanged and the answer is null.
    store->remove(uuid);
    if (auto r = store->save(c.state->paths); !r) return fail(r.error());
    return OJson(nullptr);
  });
}

}  // namespace morva::commands
