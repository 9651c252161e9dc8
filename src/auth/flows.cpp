/*
 * Runs two ways of signing in that end in the same account store. In the window way,
 * open_sign_in_window leaves a verifier in one slot, the hook spots the redirect, and
 * complete_sign_in redeems the code in a task and reports by event. In the device way,
 * start_device_sign_in leaves a device code in the other slot, and poll_device_sign_in hands the
 * outcome back as its result. The slots link the steps, so a start must come before its finish,
 * and cancel_sign_in empties both.
 */
#include "auth/flows.hpp"

#include <cctype>

#include "core/task.hpp"
#include "auth/ms.hpp"
#include "net/http.hpp"

namespace morva::auth {

namespace {

void emit_error(AppHandle& app, const std::string& text) { app.emit("auth:error", nlohmann::ordered_json(text)); }

// An absolute address: a scheme, and for http(s) a non-empty host. The text is the reason otherwise.
std::optional<std::string> absolute_url_problem(std::string_view url) {
  auto colon = url.find(':');
  // The cast matters: std::isalpha is undefined for a negative char, which a non-ASCII byte can
  // be.
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return "relative URL without a base";
  for (char c : url.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return "relative URL without a base";
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http" || scheme == "https") {
    std::string_view rest = url.substr(colon + 1);
    // "https:login" fails here for want of "//", while "about:blank" never gets this far and
    // passes on its scheme alone.
    if (!rest.starts_with("//") || net::url_host(url).empty()) return "empty host";
  }
  return std::nullopt;
}

}  // namespace

std::optional<RedirectParams> read_redirect(std::string_view address, std::string_view redirect) {
  if (!address.starts_with(redirect)) return std::nullopt;
  RedirectParams out;
  // The fragment goes before the query is looked for, so "?code=A&code=B#code=C" yields A and a
  // "?" behind the "#" counts for nothing.
  if (auto hash = address.find('#'); hash != std::string_view::npos) address = address.substr(0, hash);
  auto q = address.find('?');
  if (q == std::string_view::npos) return out;
  for (auto& [name, value] : net::form_decode(address.substr(q + 1))) {
    if (!out.code && name == "code") out.code = value;
    if (!out.error && (name == "error" || name == "error_description")) out.error = value;
  }
  return out;
}

std::function<bool(const std::string&)> navigation_hook(SignInContext ctx) {
  // The window that keeps this hook belongs to the app: holding the app only weakly keeps the two from owning
  // each other (neither would ever be freed).
  std::weak_ptr<AppHandle> weak_app = ctx.app;
  // The captured context must not hold the strong pointer, so it is dropped before the move into
  // the lambda; the task gets a fresh one from the lock.
  ctx.app.reset();
  return [ctx = std::move(ctx), weak_app, redirect = ms::redirect_address()](const std::string& address) {
    auto params = read_redirect(address, redirect);
    if (!params) return true;
    auto app = weak_app.lock();
    if (!app) return false;
    SignInContext task = ctx;
    task.app = std::move(app);
    // Redeeming the code means several network calls, so it runs in a task and the hook can answer
    // the navigation at once.
    spawn_task([task = std::move(task), params = std::move(*params)] { complete_sign_in(task, params); });
    return false;
  };
}

void complete_sign_in(const SignInContext& ctx, const RedirectParams& redirect) {
  ctx.app->close_window(sign_in_window_label);
  std::optional<std::string> verifier;
  {
    auto slot = ctx.pkce_verifier->lock();
    // Moving out of an optional leaves it engaged with a moved-from string, hence the reset. The
    // verifier is taken before the redirect is judged, so it serves one attempt even when that
    // attempt fails.
    verifier = std::move(*slot);
    slot->reset();
  }
  if (!verifier) return emit_error(*ctx.app, "missing pkce verifier");
  if (redirect.error) return emit_error(*ctx.app, *redirect.error);
  if (!redirect.code) return emit_error(*ctx.app, "no code in redirect");
  auto flow = ms::AuthFlow::create(ctx.endpoints);
  if (!flow) return emit_error(*ctx.app, flow.error().message());
  auto account = flow->exchange_code(*redirect.code, *verifier);
  if (!account) return emit_error(*ctx.app, account.error().message());
  {
    auto store = ctx.accounts->lock();
    store->upsert(*account);
    // A failed save keeps the account in memory; the next save writes it.
    if (auto saved = store->save(ctx.paths); !saved) return emit_error(*ctx.app, saved.error().message());
  }
  ctx.app->emit("auth:success", public_json(*account));
}

Result<void> open_sign_in_window(const SignInContext& ctx) {
  auto flow = ms::AuthFlow::create(ctx.endpoints);
  if (!flow) return fail(flow.error());
  // The verifier is stored before the window exists, because the hook's task may need it as soon
  // as the window navigates. A second start overwrites the first one's verifier.
  ms::AuthCodeSession session = flow->begin_code_flow();
  *ctx.pkce_verifier->lock() = session.verifier;
  if (auto problem = absolute_url_problem(session.url)) return fail(LauncherError::other(*problem));
  ctx.app->close_window(sign_in_window_label);
  WebWindowSpec spec{
      .label = std::string(sign_in_window_label),
      .title = std::string(sign_in_window_title),
      .width = sign_in_window_width,
      .height = sign_in_window_height,
      .url = session.url,
      .on_navigation = navigation_hook(ctx),
  };
  if (auto opened = ctx.app->open_window(std::move(spec)); !opened) {
    // Callers see kind Other for a window that won't open; another kind is rewrapped and keeps
    // just its message.
    const auto& e = opened.error();
    return fail(e.kind() == ErrorKind::Other ? e : LauncherError::other(e.message()));
  }
  return {};
}

Result<nlohmann::ordered_json> start_device_sign_in(const net::Endpoints& endpoints, Slot& pending_auth) {
  auto flow = ms::AuthFlow::create(endpoints);
  if (!flow) return fail(flow.error());
  auto code = flow->request_device_code();
  if (!code) return fail(code.error());
  *pending_auth.lock() = code->device_code;
  return ms::to_json(*code);
}

Result<nlohmann::ordered_json> poll_device_sign_in(const net::Endpoints& endpoints, Slot& pending_auth,
                                                   Guarded<AccountStore>& accounts, const Paths& paths) {
  std::string device_code;
  {
    auto pending = pending_auth.lock();
    if (!*pending) return fail(LauncherError(ErrorKind::AuthExpired));
    // Copied out so that the slot is not locked during the network calls below.
    device_code = **pending;
  }
  auto flow = ms::AuthFlow::create(endpoints);
  if (!flow) return fail(flow.error());
  auto account = flow->poll_device_code(device_code);
  if (!account) return fail(account.error());
  // Still waiting: the slot keeps its code, so the caller can poll again with the same one. Errors
  // leave it in place too.
  if (!*account) return nlohmann::ordered_json(nullptr);
  auto store = accounts.lock();
  store->upsert(**account);
  if (auto saved = store->save(paths); !saved) return fail(saved.error());
  // Account store first, then the slot.
  pending_auth.lock()->reset();
  return public_json(**account);
}

void cancel_sign_in(Slot& pending_auth, Slot& pkce_verifier) {
  pending_auth.lock()->reset();
  pkce_verifier.lock()->reset();
}

}  // namespace morva::auth
