// The sign-in flows: the sign-in window with its navigation hook and completion task, and the device-code grant.
#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "util/error.hpp"
#include "core/guarded.hpp"
#include "core/paths.hpp"
#include "auth/store.hpp"
#include "net/endpoints.hpp"

namespace morva::auth {

inline constexpr std::string_view sign_in_window_label = "auth-popup";
inline constexpr std::string_view sign_in_window_title = "Microsoft Anmelden";
inline constexpr int sign_in_window_width = 500;
inline constexpr int sign_in_window_height = 720;

using Slot = Guarded<std::optional<std::string>>;

// What an intercepted redirect carried.
struct RedirectParams {
  std::optional<std::string> code;   // the first "code"
  std::optional<std::string> error;  // the first "error" or "error_description"
};

// None when `address` does not begin with `redirect` byte for byte (the navigation goes on); otherwise the
// pairs of its query.
std::optional<RedirectParams> read_redirect(std::string_view address, std::string_view redirect);

// What the navigation hook holds and hands to its completion task.
struct SignInContext {
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<Slot> pkce_verifier;
  std::shared_ptr<Guarded<AccountStore>> accounts;
  Paths paths;
  net::Endpoints endpoints;
};

// The sign-in window's hook: allows every navigation but the one to the redirect address, which it denies after
// starting the completion task. Takes no lock and does no I/O.
std::function<bool(const std::string&)> navigation_hook(SignInContext ctx);

// The completion task: closes the window, takes the verifier, redeems the code, stores the account and emits
// exactly one "auth:success" or "auth:error".
void complete_sign_in(const SignInContext& ctx, const RedirectParams& redirect);

// auth_open_window: opens the sign-in window on the authorization address, keeping the code-flow session in
// `ctx.pkce_verifier`. Returns once the window exists.
Result<void> open_sign_in_window(const SignInContext& ctx);
// auth_start: asks for a device code and keeps it pending.
Result<nlohmann::ordered_json> start_device_sign_in(const net::Endpoints& endpoints, Slot& pending_auth);
// auth_poll: null while the user has not finished, else the account's public form.
Result<nlohmann::ordered_json> poll_device_sign_in(const net::Endpoints& endpoints, Slot& pending_auth,
                                                   Guarded<AccountStore>& accounts, const Paths& paths);
// auth_cancel: drops both pending sign-ins.
void cancel_sign_in(Slot& pending_auth, Slot& pkce_verifier);

}  // namespace morva::auth
