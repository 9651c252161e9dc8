// Skin commands: skin_current, skin_upload, skin_reset.
#include "skin/skin.hpp"

#include <fmt/format.h>

#include "commands/registry.hpp"
#include "util/crypto.hpp"

namespace morva::commands {

namespace {
// The account with a valid game token; the account lock is held only for this.
Result<auth::Account> account_for(AppState& state, const std::string& uuid) {
  // The account is returned by value, so callers go on with the token after the lock is gone and
  // no skin request runs under it.
  auto store = state.accounts->lock();
  return store->token_for(state.paths, uuid, state.endpoints);
}
}  // namespace

void add_skin_commands(CommandTable& t) {
  t.add("skin_current", Mode::Async, [](CallContext& c) -> Result<OJson> {
    std::string uuid = c.args.text("uuid");
    auto info = skin::fetch_current_skin(*c.state->http_client, c.state->endpoints, uuid);
    if (!info) return fail(info.error());
    // There are two layers here: a failed request was returned above, while a successful one may
    // still hold no skin, which the page gets as null.
    return *info ? skin::to_json(**info) : OJson(nullptr);
  });
  t.add("skin_upload", Mode::Async, [](CallContext& c) -> Result<OJson> {
    std::string uuid = c.args.text("uuid");
    std::string variant = c.args.text("variant");
    std::string png_base64 = c.args.text("pngBase64");
    // The account is resolved before the picture is decoded, so an account error is reported ahead
    // of a bad base64 text.
    auto account = account_for(*c.state, uuid);
    if (!account) return fail(account.error());
    auto png = crypto::base64_decode_checked(png_base64);
    // The decoder reports its own kind of error, so its text is wrapped to become a LauncherError.
    if (!png) return fail(LauncherError::other(fmt::format("bad base64: {}", png.error())));
    auto r = skin::upload_skin(*c.state->http_client, c.state->endpoints, account->mc_access_token, variant, *png);
    if (!r) return fail(r.error());
    return OJson(nullptr);
  });
  t.add("skin_reset", Mode::Async, [](CallContext& c) -> Result<OJson> {
    std::string uuid = c.args.text("uuid");
    auto account = account_for(*c.state, uuid);
    if (!account) return fail(account.error());
    auto r = skin::reset_skin(*c.state->http_client, c.state->endpoints, account->mc_access_token);
    if (!r) return fail(r.error());
    return OJson(nullptr);
  });
}

}  // namespace morva::commands
