/*
 * Turns a Microsoft grant into a game account. An authorization code, a finished device code or a
 * refresh token is traded at the token endpoint, and complete_with_ms_token then walks Xbox Live,
 * XSTS, game login and profile, each step fed by answers before it. Requests go to the endpoints
 * held by the AuthFlow, while names inside the messages, such as scope and relying parties, come
 * from the real hosts. The record readers turn JSON into structs or a reason text, which the flow
 * wraps as a launcher error. The first failure ends the chain, and nothing is stored here.
 */
#include "auth/ms.hpp"

#include <fmt/format.h>

#include <limits>

#include "build_config.hpp"
#include "util/crypto.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva::auth::ms {

namespace {

using nlohmann::json;

// Built on first use and then shared; C++ makes that first initialization thread-safe.
const net::Endpoints& real_hosts() {
  static const net::Endpoints real = net::Endpoints::real();
  return real;
}

std::string join(std::string_view base, std::string_view path) { return std::string(base) + std::string(path); }

// A JSON reader message never carries the text it stopped in: a broken answer may hold a token.
std::string without_input_excerpt(std::string message) {
  // The JSON library writes messages like "invalid literal; last read: '{x'". Cutting at the
  // marker drops the quoted input and whatever follows it.
  if (auto at = message.find("; last read:"); at != std::string::npos) message.erase(at);
  return message;
}

LauncherError decoding_error(const std::string& reason) {
  return LauncherError::http(fmt::format("error decoding response body: {}", without_input_excerpt(reason)));
}

// A success body read as one record; any failure is the client's decoding failure (`Http`).
template <class Parse>
auto decode_body(const net::HttpResponse& r, Parse parse) -> Result<typename decltype(parse(json()))::value_type> {
  auto doc = sjson::parse(r.body);
  if (!doc) return fail(decoding_error(doc.error()));
  auto rec = parse(*doc);
  if (!rec) return fail(decoding_error(rec.error()));
  return std::move(*rec);
}

// Hands back the answer without judging its status, since poll_device_code and xsts need to read
// the body of some refusals.
Result<net::HttpResponse> post(const AuthFlow& f, std::string url, std::string content_type, std::string body,
                               net::Headers extra = {}) {
  net::Headers headers{{"Content-Type", std::move(content_type)}};
  for (auto& h : extra) headers.push_back(std::move(h));
  return f.client->send(net::HttpRequest{
      .method = "POST", .url = std::move(url), .headers = std::move(headers), .body = std::move(body)});
}

Result<net::HttpResponse> post_form(const AuthFlow& f, std::string url, const net::Headers& fields) {
  return post(f, std::move(url), "application/x-www-form-urlencoded", net::form_encode(fields));
}

// The replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw out of a
// function that reports failures as Result. Indent -1 keeps the text on one line.
std::string compact(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string token_endpoint(const AuthFlow& f) { return join(f.endpoints.ms_login, token_path); }

// The common answer of the token and device-code endpoints: status, then the record.
template <class Parse>
auto checked_record(Result<net::HttpResponse> r, Parse parse) -> decltype(decode_body(*r, parse)) {
  // The order matters: a failed send has no status to check, and the body of a refused request
  // should be reported by its status, not as a record that does not parse.
  if (!r) return fail(r.error());
  if (auto ok = net::check_success(*r); !ok) return fail(ok.error());
  return decode_body(*r, parse);
}

}  // namespace

std::string client_id() { return std::string(build::sign_in_client_id); }

std::string scope() { return fmt::format("service::{}::MBI_SSL", net::url_host(real_hosts().xbox_user_auth)); }

// This string is used three times and must be the same each time: in the authorization address, in
// the code exchange, and as the prefix the navigation hook compares against.
std::string redirect_address() {
  const std::string& login = real_hosts().ms_login;
  auto scheme_end = login.find("://");
  std::string scheme = scheme_end == std::string::npos ? "https" : login.substr(0, scheme_end);
  return fmt::format("{}://{}{}", scheme, net::url_host(login), redirect_path);
}

std::string xbl_site_name() { return net::url_host(real_hosts().xbox_user_auth); }

std::string xbl_relying_party() {
  std::string host = xbl_site_name();
  // For "user.auth.xboxlive.com" the first dot is at index 4, so the cut starts at 5. A host
  // without a dot is kept whole.
  auto dot = host.find('.');
  return "http://" + (dot == std::string::npos ? host : host.substr(dot + 1));
}

std::string xsts_relying_party() { return fmt::format("rp://{}/", net::url_host(real_hosts().game_services)); }

// The hash goes into the encoder as raw bytes, not as hex text, as S256 demands.
std::string pkce_challenge(std::string_view verifier) { return crypto::base64url_encode(crypto::sha256_raw(verifier)); }

// ---- records ----

std::expected<MsTokenResponse, std::string> ms_token_response_from_json(const json& v) {
  // The reads below run on even after one has failed; the check before the return catches it, and
  // the half-filled record is dropped. The other readers work the same way.
  sjson::Fields f(v, {"access_token", "refresh_token", "expires_in"}, 3, "struct MsTokenResponse");
  MsTokenResponse r;
  r.access_token = f.str("access_token");
  r.refresh_token = f.str("refresh_token");
  r.expires_in = f.i64("expires_in");
  if (!f.ok()) return std::unexpected(*f.error());
  return r;
}

std::expected<MsErrorResponse, std::string> ms_error_response_from_json(const json& v) {
  sjson::Fields f(v, {"error", "error_description"}, 1, "struct MsErrorResponse");
  MsErrorResponse r;
  r.error = f.str("error");
  r.error_description = f.opt_str("error_description");
  if (!f.ok()) return std::unexpected(*f.error());
  return r;
}

std::expected<DeviceCode, std::string> device_code_from_json(const json& v) {
  sjson::Fields f(v, {"device_code", "user_code", "verification_uri", "expires_in", "interval", "message"}, 6,
                  "struct DeviceCode");
  DeviceCode d;
  d.device_code = f.str("device_code");
  d.user_code = f.str("user_code");
  d.verification_uri = f.str("verification_uri");
  d.expires_in = f.i64("expires_in");
  d.interval = f.i64("interval");
  d.message = f.str("message");
  if (!f.ok()) return std::unexpected(*f.error());
  return d;
}

// ordered_json keeps insertion order, so the keys come out in the order of these assignments.
nlohmann::ordered_json to_json(const DeviceCode& d) {
  nlohmann::ordered_json j;
  j["device_code"] = d.device_code;
  j["user_code"] = d.user_code;
  j["verification_uri"] = d.verification_uri;
  j["expires_in"] = d.expires_in;
  j["interval"] = d.interval;
  j["message"] = d.message;
  return j;
}

namespace {
std::expected<XblDisplayClaims, std::string> display_claims_from_json(const json& v) {
  sjson::Fields f(v, {"xui"}, 1, "struct XblDisplayClaims");
  const json* list = f.value("xui");
  // Must come before `list` is used, as the pointer is good only if the field was found.
  if (!f.ok()) return std::unexpected(*f.error());
  if (!list->is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*list)));
  XblDisplayClaims c;
  for (const auto& item : *list) {
    sjson::Fields x(item, {"uhs"}, 1, "struct XblXui");
    XblXui xui{x.str("uhs")};
    // One bad entry fails the whole list. An empty list passes here and is turned down later by
    // complete_with_ms_token.
    if (!x.ok()) return std::unexpected(*x.error());
    c.xui.push_back(std::move(xui));
  }
  return c;
}
}  // namespace

// Serves both the Xbox Live and the XSTS answer, so an XSTS success without DisplayClaims is a
// decoding failure even though just its token is used.
std::expected<XblResponse, std::string> xbl_response_from_json(const json& v) {
  sjson::Fields f(v, {"Token", "DisplayClaims"}, 2, "struct XblResponse");
  XblResponse r;
  r.token = f.str("Token");
  const json* claims = f.value("DisplayClaims");
  if (!f.ok()) return std::unexpected(*f.error());
  auto c = display_claims_from_json(*claims);
  if (!c) return std::unexpected(c.error());
  r.display_claims = std::move(*c);
  return r;
}

std::expected<McLoginResponse, std::string> mc_login_response_from_json(const json& v) {
  sjson::Fields f(v, {"access_token", "expires_in"}, 2, "struct McLoginResponse");
  McLoginResponse r;
  r.access_token = f.str("access_token");
  r.expires_in = f.i64("expires_in");
  if (!f.ok()) return std::unexpected(*f.error());
  return r;
}

std::expected<McProfileResponse, std::string> mc_profile_response_from_json(const json& v) {
  sjson::Fields f(v, {"id", "name"}, 2, "struct McProfileResponse");
  McProfileResponse r;
  r.id = f.str("id");
  r.name = f.str("name");
  if (!f.ok()) return std::unexpected(*f.error());
  return r;
}

std::string xsts_error_message(std::optional<std::int64_t> xerr) {
  static constexpr std::int64_t base = 2148916233;
  static constexpr const char* texts[] = {
      "no Xbox account linked to this Microsoft account",
      "XSTS denied",
      "Xbox Live is not available in your country",
      "adult verification required",
      "adult verification required",
      "account is a child \u2014 needs to be added to a Family",
  };
  // 2148916235 less the base is 2, the country text; 2148916238 gives 5, the last entry. Testing
  // the lower bound first keeps the subtraction from going negative or overflowing. The bound 6
  // must match the number of texts.
  if (xerr && *xerr >= base && *xerr - base < 6) return texts[*xerr - base];
  return "XSTS denied";
}

std::string format_uuid(std::string_view id) {
  // The length counts bytes, and hex digits are not checked. "0123456789abcdef0123456789abcdef"
  // becomes "01234567-89ab-cdef-0123-456789abcdef"; an id that already has dashes is left alone.
  if (id.size() != 32 || id.find('-') != std::string_view::npos) return std::string(id);
  std::string out = fmt::format("{}-{}-{}-{}-{}", id.substr(0, 8), id.substr(8, 4), id.substr(12, 4), id.substr(16, 4),
                                id.substr(20));
  // A cut inside a multi-byte character would break the text: keep it whole then.
  if (!unicode::is_valid_utf8(out)) return std::string(id);
  return out;
}

Result<timeutil::Timestamp> token_expiry(timeutil::Timestamp now, std::int64_t expires_in) {
  using Limits = std::numeric_limits<std::int64_t>;
  // Guards the subtraction, which would overflow for values within 60 of the minimum. A lifetime
  // of 86400 gives 86340 s, and one of 30 gives -30 s, a token that counts as expired from the
  // start.
  std::int64_t secs = expires_in < Limits::min() + 60 ? Limits::min() : expires_in - 60;
  constexpr std::int64_t ns_per_s = 1'000'000'000;
  std::int64_t ns = 0;
  std::int64_t at = 0;
  // Nanoseconds in 64 bits reach about 292 years, so a lifetime above some 9.2 billion seconds
  // fails here instead of wrapping into a false date. The builtins return true on overflow.
  if (__builtin_mul_overflow(secs, ns_per_s, &ns) || __builtin_add_overflow(now.time_since_epoch().count(), ns, &at))
    return fail(LauncherError::auth(fmt::format("token lifetime {} s out of range", expires_in)));
  return timeutil::Timestamp(std::chrono::nanoseconds(at));
}

// ---- the flow ----

Result<AuthFlow> AuthFlow::create(const net::Endpoints& endpoints) {
  auto client = net::HttpClient::create(std::string(user_agent));
  if (!client) return fail(client.error());
  return AuthFlow{std::move(*client), endpoints};
}

AuthCodeSession AuthFlow::begin_code_flow() const {
  // 32 random bytes make 43 base64url characters before padding, the shortest verifier RFC 7636
  // allows.
  std::string verifier = crypto::base64url_encode(crypto::random_bytes(32));
  // Redirect address and scope contain ":" and "/" or "::", so they are escaped. The address
  // carries the challenge alone; the verifier stays with the caller until exchange_code.
  std::string url = fmt::format(
      "{}?client_id={}&response_type=code&redirect_uri={}&scope={}&code_challenge={}&code_challenge_method=S256"
      "&prompt=select_account",
      join(endpoints.ms_login, authorize_path), client_id(), net::url_encode(redirect_address()),
      net::url_encode(scope()), pkce_challenge(verifier));
  return AuthCodeSession{std::move(verifier), std::move(url)};
}

Result<Account> AuthFlow::exchange_code(const std::string& code, const std::string& verifier) const {
  // OAuth has the server compare redirect_uri with the one in the authorization request, so both
  // come from redirect_address().
  net::Headers fields{{"client_id", client_id()},
                      {"scope", scope()},
                      {"code", code},
                      {"redirect_uri", redirect_address()},
                      {"grant_type", std::string(grant_authorization_code)}};
  if (!verifier.empty()) fields.emplace_back("code_verifier", verifier);
  auto token = checked_record(post_form(*this, token_endpoint(*this), fields), ms_token_response_from_json);
  if (!token) return fail(token.error());
  return complete_with_ms_token(token->access_token, token->refresh_token);
}

Result<DeviceCode> AuthFlow::request_device_code() const {
  net::Headers fields{{"client_id", client_id()}, {"scope", scope()}};
  return checked_record(post_form(*this, join(endpoints.ms_device, device_code_path), fields), device_code_from_json);
}

// An outer error ends the sign-in attempt, an empty optional means ask again, and an account means
// the whole chain has succeeded.
Result<std::optional<Account>> AuthFlow::poll_device_code(const std::string& device_code) const {
  net::Headers fields{
      {"grant_type", std::string(grant_device_code)}, {"client_id", client_id()}, {"device_code", device_code}};
  auto r = post_form(*this, token_endpoint(*this), fields);
  if (!r) return fail(r.error());
  // check_success is not used because "still waiting" arrives as an error status whose body has to
  // be read. Unlike in checked_record, an unreadable success body is reported here as a JSON
  // error, not an HTTP one.
  if (r->status >= 200 && r->status <= 299) {
    auto doc = sjson::parse(r->body);
    if (!doc) return fail(LauncherError::json(without_input_excerpt(doc.error())));
    auto token = ms_token_response_from_json(*doc);
    if (!token) return fail(LauncherError::json(token.error()));
    auto account = complete_with_ms_token(token->access_token, token->refresh_token);
    if (!account) return fail(account.error());
    return std::optional<Account>(std::move(*account));
  }
  // Starts out as a failure, so a body that is not JSON and JSON without the expected fields end
  // in the same branch below.
  std::expected<MsErrorResponse, std::string> err = std::unexpected(std::string());
  if (auto doc = sjson::parse(r->body)) err = ms_error_response_from_json(*doc);
  if (!err)
    return fail(LauncherError::auth(
        fmt::format("unexpected {}: {}", net::status_line(r->status), unicode::lossy_utf8(r->body))));
  if (err->error == "authorization_pending") return std::optional<Account>();
  if (err->error == "authorization_declined") return fail(LauncherError(ErrorKind::AuthDeclined));
  if (err->error == "expired_token") return fail(LauncherError(ErrorKind::AuthExpired));
  return fail(LauncherError::auth(err->error));
}

// The account gets the refresh token from the answer, not the one passed in, so the caller must
// keep the new account for later refreshes.
Result<Account> AuthFlow::refresh(const std::string& refresh_token) const {
  net::Headers fields{{"grant_type", std::string(grant_refresh_token)},
                      {"client_id", client_id()},
                      {"scope", scope()},
                      {"refresh_token", refresh_token}};
  auto token = checked_record(post_form(*this, token_endpoint(*this), fields), ms_token_response_from_json);
  if (!token) return fail(token.error());
  return complete_with_ms_token(token->access_token, token->refresh_token);
}

Result<XblResponse> AuthFlow::xbl(const std::string& ms_access_token) const {
  // Braced pairs that begin with a string become JSON objects, so this is a nested object and not
  // a list of lists.
  json body = {{"Properties", {{"AuthMethod", "RPS"}, {"SiteName", xbl_site_name()}, {"RpsTicket", ms_access_token}}},
               {"RelyingParty", xbl_relying_party()},
               {"TokenType", "JWT"}};
  auto r = post(*this, join(endpoints.xbox_user_auth, xbl_path), "application/json", compact(body),
                {{"Accept", "application/json"}, {"x-xbl-contract-version", "1"}});
  return checked_record(std::move(r), xbl_response_from_json);
}

Result<XblResponse> AuthFlow::xsts(const std::string& user_token) const {
  // json::array makes UserTokens a list of one beyond doubt; bare braces around a single value can
  // be read in more than one way.
  json body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", json::array({user_token})}}},
               {"RelyingParty", xsts_relying_party()},
               {"TokenType", "JWT"}};
  auto r =
      post(*this, join(endpoints.xsts, xsts_path), "application/json", compact(body), {{"Accept", "application/json"}});
  if (!r) return fail(r.error());
  // Handled ahead of the general status check, since this refusal names its cause in the body.
  if (r->status == 401) {
    json doc;
    try {
      // This parse throws, so the catch turns the exception into the same decoding error that the
      // other answers give.
      doc = json::parse(r->body);
    } catch (const json::exception& e) {
      return fail(decoding_error(e.what()));
    }
    std::optional<std::int64_t> xerr;
    if (doc.is_object()) {
      auto it = doc.find("XErr");
      if (it != doc.end()) {
        // The library stores parsed non-negative integers as unsigned and also counts them as
        // integers, so 2148916238 takes the second branch and the first is for negative values. A
        // number beyond the int64 range, a string or a missing field leaves `xerr` empty, which
        // reads as "XSTS denied".
        if (it->is_number_integer() && !it->is_number_unsigned()) {
          xerr = it->get<std::int64_t>();
        } else if (it->is_number_unsigned() &&
                   it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
          xerr = static_cast<std::int64_t>(it->get<std::uint64_t>());
        }
      }
    }
    return fail(LauncherError::auth(xsts_error_message(xerr)));
  }
  if (auto ok = net::check_success(*r); !ok) return fail(ok.error());
  return decode_body(*r, xbl_response_from_json);
}

Result<McLoginResponse> AuthFlow::mc_login(const std::string& user_hash, const std::string& xsts_token) const {
  // With hash "12" and token "ab" the value is "XBL3.0 x=12;ab".
  json body = {{"identityToken", fmt::format("XBL3.0 x={};{}", user_hash, xsts_token)}};
  return checked_record(post(*this, join(endpoints.game_services, mc_login_path), "application/json", compact(body)),
                        mc_login_response_from_json);
}

Result<McProfileResponse> AuthFlow::mc_profile(const std::string& mc_access_token) const {
  auto r = client->send(net::HttpRequest{.method = "GET",
                                         .url = join(endpoints.game_services, mc_profile_path),
                                         .headers = {{"Authorization", "Bearer " + mc_access_token}}});
  if (!r) return fail(r.error());
  // Comes before check_success, which would report this as a plain HTTP failure and hide the
  // reason from the user.
  if (r->status == 404) return fail(LauncherError::auth("Microsoft account does not own Minecraft"));
  if (auto ok = net::check_success(*r); !ok) return fail(ok.error());
  return decode_body(*r, mc_profile_response_from_json);
}

Result<Account> AuthFlow::complete_with_ms_token(const std::string& ms_access_token,
                                                 const std::string& ms_refresh_token) const {
  auto user = xbl(ms_access_token);
  if (!user) return fail(user.error());
  // front() on an empty vector is undefined, so this check has to stay ahead of it.
  if (user->display_claims.xui.empty()) return fail(LauncherError::auth("no xui claim"));
  // The hash comes from the first answer, while the token paired with it in mc_login comes from
  // XSTS. The reference stays valid because `user` lives to the end of the function.
  const std::string& user_hash = user->display_claims.xui.front().uhs;
  auto xsts_answer = xsts(user->token);
  if (!xsts_answer) return fail(xsts_answer.error());
  auto login = mc_login(user_hash, xsts_answer->token);
  if (!login) return fail(login.error());
  auto profile = mc_profile(login->access_token);
  if (!profile) return fail(profile.error());
  auto expires = token_expiry(timeutil::now(), login->expires_in);
  if (!expires) return fail(expires.error());
  // The expiry belongs to the game token; the Microsoft token's own lifetime is read but not kept.
  // The Microsoft access token is dropped as well, so a later renewal starts from the refresh
  // token.
  return Account{.uuid = format_uuid(profile->id),
                 .username = profile->name,
                 .mc_access_token = login->access_token,
                 .mc_expires_at = *expires,
                 .ms_refresh_token = ms_refresh_token};
}

}  // namespace morva::auth::ms
