/*
 * Checks the sign-in protocol itself: the exact requests sent, how answers become an account, and
 * the error text for each way a step can fail. AuthFlow is pointed at a fake server that records
 * requests and gives a normal answer unless a test replaces it. A code, refresh token or device
 * code is first traded at the token endpoint; the result then passes through the xbl, xsts, login
 * and profile steps, each using what an earlier one returned. The last tests cover the helpers for
 * uuids, expiry times and XSTS messages without a server.
 */
#include "auth/ms.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "build_config.hpp"
#include "fake_ms.hpp"
#include "util/crypto.hpp"

namespace morva::auth::ms {
namespace {

using test::Answer;
using test::FakeMs;
using namespace std::chrono_literals;

// Spelled out here so the tests do not compare the production values with themselves.
const std::string kScope = "service::user.auth.xboxlive.com::MBI_SSL";
const std::string kRedirect = "https://login.live.com/oauth20_desktop.srf";

// Keeps order and duplicates, so comparing the result checks which fields are sent, how often and
// in what order.
std::vector<std::string> names(const net::Headers& form) {
  std::vector<std::string> out;
  for (auto& [k, v] : form) out.push_back(k);
  return out;
}

std::string field(const net::Headers& form, const std::string& name) {
  for (auto& [k, v] : form)
    if (k == name) return v;
  // A marker instead of an empty string, so an absent field cannot pass for one sent empty.
  return "<missing>";
}

AuthFlow flow_for(const FakeMs& fake) {
  auto f = AuthFlow::create(fake.endpoints());
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_TRUE(f.has_value());
  return std::move(*f);
}

// These values are part of the protocol, not addresses to connect to. They take no endpoints, so
// they stay the same when the requests go to a fake server.
TEST(SignInProtocol, ProtocolValuesComeFromTheRealHosts) {
  EXPECT_EQ(scope(), kScope);
  EXPECT_EQ(redirect_address(), kRedirect);
  EXPECT_EQ(xbl_site_name(), "user.auth.xboxlive.com");
  EXPECT_EQ(xbl_relying_party(), "http://auth.xboxlive.com");
  EXPECT_EQ(xsts_relying_party(), "rp://api.minecraftservices.com/");
  EXPECT_EQ(client_id(), std::string(build::sign_in_client_id));
}

TEST(SignInProtocol, AuthorizationAddressCarriesEncodedValuesAndProofKey) {
  FakeMs fake;
  AuthFlow f = flow_for(fake);
  AuthCodeSession s = f.begin_code_flow();
  // Compared as one string, which fixes both the parameter order and the escaping: ':' becomes %3A
  // and '/' becomes %2F. Only the challenge appears in it; the verifier stays with the session
  // until the code is exchanged.
  std::string expected = fake.base() + "/oauth20_authorize.srf?client_id=" + std::string(build::sign_in_client_id) +
                         "&response_type=code&redirect_uri=https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf"
                         "&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&code_challenge=" +
                         pkce_challenge(s.verifier) + "&code_challenge_method=S256&prompt=select_account";
  EXPECT_EQ(s.url, expected);
  // RFC 7636: 43-128 characters of the unreserved set; a fresh one per session.
  EXPECT_EQ(s.verifier.size(), 43u);
  EXPECT_EQ(s.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
            std::string::npos);
  // Two sessions of the same flow must not share a verifier.
  EXPECT_NE(f.begin_code_flow().verifier, s.verifier);
  EXPECT_TRUE(fake.requests().empty());
  // S256: unpadded base64url of the SHA-256 of the verifier.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mJ0tuBvUOZ3dvbsBDgR5FtqKv5Jz5Y"),
            "1au8su8A1EzLGHgvfAQb8Mu2UOFM5AtckiLNNfW9rJY");
}

TEST(SignInProtocol, CodeExchangeRunsTheWholeChainWithExactRequests) {
  FakeMs fake;
  // The expiry is counted from a clock read inside the call, so the test can only bracket it
  // between the times before and after.
  auto before = timeutil::now();
  auto account = flow_for(fake).exchange_code("abc", "the-verifier");
  auto after = timeutil::now();
  ASSERT_TRUE(account) << account.error().message();
  EXPECT_EQ(account->uuid, FakeMs::profile_uuid);
  EXPECT_EQ(account->username, FakeMs::profile_name);
  EXPECT_EQ(account->mc_access_token, FakeMs::mc_token);
  EXPECT_EQ(account->ms_refresh_token, FakeMs::ms_refresh);
  // 86340 is 86400 less the 60 seconds that token_expiry takes off.
  EXPECT_GE(account->mc_expires_at, before + 86340s);
  EXPECT_LE(account->mc_expires_at, after + 86340s);

  auto seen = fake.requests();
  // The order is fixed, since each step needs a token from an earlier one. The assert also makes
  // the indexes into seen below valid.
  ASSERT_EQ(fake.paths(),
            (std::vector<std::string>{FakeMs::token, FakeMs::xbl, FakeMs::xsts, FakeMs::login, FakeMs::profile}));
  for (auto& r : seen) EXPECT_EQ(r.header("User-Agent"), "MorvaLauncher/0.1") << r.path;

  const auto& token = seen[0];
  EXPECT_EQ(token.method, "POST");
  EXPECT_EQ(token.header("Content-Type"), "application/x-www-form-urlencoded");
  auto form = token.form();
  // code_verifier comes last, because it is the one field that may be left out.
  EXPECT_EQ(names(form),
            (std::vector<std::string>{"client_id", "scope", "code", "redirect_uri", "grant_type", "code_verifier"}));
  EXPECT_EQ(field(form, "client_id"), std::string(build::sign_in_client_id));
  EXPECT_EQ(field(form, "scope"), kScope);
  EXPECT_EQ(field(form, "code"), "abc");
  EXPECT_EQ(field(form, "redirect_uri"), kRedirect);
  EXPECT_EQ(field(form, "grant_type"), "authorization_code");
  EXPECT_EQ(field(form, "code_verifier"), "the-verifier");

  const auto& xbl = seen[1];
  EXPECT_EQ(xbl.method, "POST");
  // Bodies are compared as text, so key order counts as well. RpsTicket carries the access token
  // from the token answer, with nothing put in front of it.
  EXPECT_EQ(xbl.body,
            R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"ms-access-1","SiteName":"user.auth.xboxlive.com"},)"
            R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(xbl.header("Content-Type"), "application/json");
  EXPECT_EQ(xbl.header("Accept"), "application/json");
  EXPECT_EQ(xbl.header("x-xbl-contract-version"), "1");

  const auto& xsts = seen[2];
  EXPECT_EQ(xsts.body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-user-token"]},)"
                       R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  EXPECT_EQ(xsts.header("Content-Type"), "application/json");
  EXPECT_EQ(xsts.header("Accept"), "application/json");
  // The contract version header belongs to the xbl step only; the later steps must not inherit it.
  EXPECT_FALSE(xsts.headers.count("x-xbl-contract-version"));

  const auto& login = seen[3];
  // Joins the user hash from the xbl answer and the token from the xsts answer in one string,
  // separated by a semicolon.
  EXPECT_EQ(login.body, R"({"identityToken":"XBL3.0 x=uhs-4711;xsts-token"})");
  EXPECT_EQ(login.header("Content-Type"), "application/json");
  EXPECT_FALSE(login.headers.count("x-xbl-contract-version"));
  EXPECT_NE(login.header("Accept"), "application/json");

  const auto& profile = seen[4];
  EXPECT_EQ(profile.method, "GET");
  // The game token from the login step travels in a header, and the request has no body.
  EXPECT_EQ(profile.header("Authorization"), "Bearer mc-token-1");
  EXPECT_TRUE(profile.body.empty());
  // No step puts anything in a query string, so codes and tokens stay in bodies and headers.
  for (auto& r : seen) EXPECT_EQ(r.path.find('?'), std::string::npos);
}

// An empty verifier drops the code_verifier field altogether instead of sending it with no value.
TEST(SignInProtocol, EmptyVerifierIsNotSent) {
  FakeMs fake;
  ASSERT_TRUE(flow_for(fake).exchange_code("abc", ""));
  EXPECT_EQ(names(fake.requests_to(FakeMs::token).at(0).form()),
            (std::vector<std::string>{"client_id", "scope", "code", "redirect_uri", "grant_type"}));
}

TEST(SignInProtocol, RefreshSendsItsFormAndKeepsTheNewRefreshToken) {
  FakeMs fake;
  // Values that differ from the fake's defaults, so the checks below can tell that this answer was
  // used.
  fake.set(FakeMs::token, {200, R"({"access_token":"ms-access-9","refresh_token":"ms-refresh-new","expires_in":1})"});
  auto account = flow_for(fake).refresh("ms-refresh-old");
  ASSERT_TRUE(account) << account.error().message();
  // The account keeps the token just received, not the one passed in.
  EXPECT_EQ(account->ms_refresh_token, "ms-refresh-new");
  auto form = fake.requests_to(FakeMs::token).at(0).form();
  EXPECT_EQ(names(form), (std::vector<std::string>{"grant_type", "client_id", "scope", "refresh_token"}));
  EXPECT_EQ(field(form, "grant_type"), "refresh_token");
  EXPECT_EQ(field(form, "scope"), kScope);
  EXPECT_EQ(field(form, "refresh_token"), "ms-refresh-old");
  // After the token step a refresh runs the same chain as a code exchange, starting with the new
  // access token.
  EXPECT_NE(fake.requests_to(FakeMs::xbl).at(0).body.find("\"RpsTicket\":\"ms-access-9\""), std::string::npos);
}

TEST(SignInProtocol, DeviceCodeRequestAndRecord) {
  FakeMs fake;
  auto code = flow_for(fake).request_device_code();
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(code->device_code, FakeMs::device);
  EXPECT_EQ(code->interval, 5);
  // This text is also what auth_start returns, so the key order is part of the check.
  EXPECT_EQ(
      to_json(*code).dump(),
      R"({"device_code":"dev-code-1","user_code":"ABCD-EFGH","verification_uri":"https://www.microsoft.com/link",)"
      R"("expires_in":900,"interval":5,"message":"Go to the link and enter ABCD-EFGH"})");
  auto req = fake.requests_to(FakeMs::device_code).at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.header("User-Agent"), "MorvaLauncher/0.1");
  auto form = req.form();
  EXPECT_EQ(names(form), (std::vector<std::string>{"client_id", "scope"}));
  EXPECT_EQ(field(form, "scope"), kScope);

  // Replaces the normal answer for later requests; a server failure here must come back as an Http
  // error, not as an empty record.
  fake.set(FakeMs::device_code, {500, "down"});
  auto failed = flow_for(fake).request_device_code();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Http);
}

// A poll has three kinds of result: an account, a success holding no account while the user has
// not finished, and an error. Known error codes get their own text, other codes are passed on as
// "auth: slow_down", and an answer that is not JSON is reported with its status and body.
TEST(SignInProtocol, DevicePollAnswers) {
  struct Case {
    const char* name;
    Answer answer;
    bool account;         // an account comes back
    const char* message;  // else the error text; empty: no account, no error
  } cases[] = {
      {"pending", {400, R"({"error":"authorization_pending","error_description":"wait"})"}, false, ""},
      {"declined", {400, R"({"error":"authorization_declined"})"}, false, "auth declined"},
      {"expired", {400, R"({"error":"expired_token"})"}, false, "auth expired"},
      {"slow down", {400, R"({"error":"slow_down"})"}, false, "auth: slow_down"},
      {"plain text", {400, "oops", "text/plain"}, false, "auth: unexpected 400 Bad Request: oops"},
      {"no refresh token",
       {200, R"({"access_token":"a","expires_in":1})"},
       false,
       "json: missing field `refresh_token`"},
      {"done", {200, R"({"access_token":"a","refresh_token":"r","expires_in":1})"}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMs fake;
    fake.set(FakeMs::token, c.answer);
    // The code is sent exactly as given, whatever code the fake would hand out itself.
    auto r = flow_for(fake).poll_device_code("dev-1");
    auto form = fake.requests_to(FakeMs::token).at(0).form();
    EXPECT_EQ(names(form), (std::vector<std::string>{"grant_type", "client_id", "device_code"}));
    EXPECT_EQ(field(form, "grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(field(form, "device_code"), "dev-1");
    if (std::string(c.message).empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->has_value(), c.account);
      // Two layers to open: the result first, then the optional account inside it.
      if (c.account) EXPECT_EQ((*r)->ms_refresh_token, "r");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

// Replaces one answer per row and checks the error text and where the chain stopped. XErr is read
// only from a 401: the same code in a 403 is reported as a plain http error. A 404 from the
// profile step means the account has no game, while a 403 there is again an http error.
TEST(SignInProtocol, ChainFailures) {
  // "%s" is a marker replaced by hand below, not a printf format.
  const std::string xerr_body = R"({"Identity":"0","XErr":%s,"Message":"","Redirect":""})";
  auto xerr = [&](const std::string& v) {
    std::string b = xerr_body;
    // The value goes in as raw JSON text, so a row can supply a number, a fraction or a quoted
    // string. Only an integer that fits the code's 64-bit signed type selects a message;
    // 2148916233.5 and 18446744073709551615 both fall back to "XSTS denied".
    b.replace(b.find("%s"), 2, v);
    return Answer{401, b};
  };
  struct Case {
    const char* name;
    const char* path;
    Answer answer;
    const char* message;  // exact text, or a prefix when `prefix` is set
    bool prefix;
    // Shows that a failed step ends the chain: a bad xbl answer means xsts is never asked.
    const char* last_path;  // the last request sent
  } cases[] = {
      {"token refused",
       FakeMs::token,
       {400, R"({"error":"invalid_grant"})"},
       "http: HTTP status client error (400 Bad Request) for url (",
       true,
       FakeMs::token},
      {"token lacks refresh token",
       FakeMs::token,
       {200, R"({"access_token":"a","expires_in":1})"},
       "http: error decoding response body: missing field `refresh_token`",
       false,
       FakeMs::token},
      {"xbl refused",
       FakeMs::xbl,
       {500, ""},
       "http: HTTP status server error (500 Internal Server Error)",
       true,
       FakeMs::xbl},
      {"xbl empty xui",
       FakeMs::xbl,
       {200, R"({"Token":"t","DisplayClaims":{"xui":[]}})"},
       "auth: no xui claim",
       false,
       FakeMs::xbl},
      {"xbl not json", FakeMs::xbl, {200, "<html>"}, "http: error decoding response body: ", true, FakeMs::xbl},
      {"xsts no xbox account", FakeMs::xsts, xerr("2148916233"),
       "auth: no Xbox account linked to this Microsoft account", false, FakeMs::xsts},
      {"xsts 34", FakeMs::xsts, xerr("2148916234"), "auth: XSTS denied", false, FakeMs::xsts},
      {"xsts country", FakeMs::xsts, xerr("2148916235"), "auth: Xbox Live is not available in your country", false,
       FakeMs::xsts},
      {"xsts adult 36", FakeMs::xsts, xerr("2148916236"), "auth: adult verification required", false, FakeMs::xsts},
      {"xsts adult 37", FakeMs::xsts, xerr("2148916237"), "auth: adult verification required", false, FakeMs::xsts},
      {"xsts child", FakeMs::xsts, xerr("2148916238"), "auth: account is a child \u2014 needs to be added to a Family",
       false, FakeMs::xsts},
      {"xsts other code", FakeMs::xsts, xerr("2148916239"), "auth: XSTS denied", false, FakeMs::xsts},
      {"xsts code as string", FakeMs::xsts, xerr("\"2148916233\""), "auth: XSTS denied", false, FakeMs::xsts},
      {"xsts fractional code", FakeMs::xsts, xerr("2148916233.5"), "auth: XSTS denied", false, FakeMs::xsts},
      {"xsts code too large", FakeMs::xsts, xerr("18446744073709551615"), "auth: XSTS denied", false, FakeMs::xsts},
      {"xsts without code", FakeMs::xsts, {401, R"({"Message":"no"})"}, "auth: XSTS denied", false, FakeMs::xsts},
      {"xsts 401 empty body", FakeMs::xsts, {401, ""}, "http: error decoding response body: ", true, FakeMs::xsts},
      {"xsts 403",
       FakeMs::xsts,
       {403, R"({"XErr":2148916233})"},
       "http: HTTP status client error (403 Forbidden)",
       true,
       FakeMs::xsts},
      {"login refused",
       FakeMs::login,
       {400, ""},
       "http: HTTP status client error (400 Bad Request)",
       true,
       FakeMs::login},
      {"login without expiry",
       FakeMs::login,
       {200, R"({"access_token":"t"})"},
       "http: error decoding response body: missing field `expires_in`",
       false,
       FakeMs::login},
      {"login fractional expiry",
       FakeMs::login,
       {200, R"({"access_token":"t","expires_in":1.5})"},
       "http: error decoding response body: invalid type",
       true,
       FakeMs::login},
      {"no game", FakeMs::profile, {404, ""}, "auth: Microsoft account does not own Minecraft", false, FakeMs::profile},
      {"profile 403",
       FakeMs::profile,
       {403, ""},
       "http: HTTP status client error (403 Forbidden)",
       true,
       FakeMs::profile},
      {"profile without name",
       FakeMs::profile,
       {200, R"({"id":"x"})"},
       "http: error decoding response body: missing field `name`",
       false,
       FakeMs::profile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMs fake;
    fake.set(c.path, c.answer);
    auto r = flow_for(fake).exchange_code("abc", "v");
    ASSERT_FALSE(r);
    // A prefix is enough where the rest of the text varies, such as the address of the fake or the
    // wording of the JSON parser.
    if (c.prefix) {
      EXPECT_TRUE(r.error().message().starts_with(c.message)) << r.error().message();
    } else {
      EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_EQ(fake.paths().back(), c.last_path);
    // Error text can reach the page, so none of the tokens from any step may appear in it.
    for (auto* secret :
         {FakeMs::ms_access, FakeMs::ms_refresh, FakeMs::user_token, FakeMs::xsts_token, FakeMs::mc_token})
      EXPECT_EQ(r.error().message().find(secret), std::string::npos);
  }
}

TEST(SignInProtocol, BrokenAnswerDoesNotEchoItsTokenInTheError) {
  FakeMs fake;
  // The string is never closed, so parsing fails inside the token. Parser messages tend to quote
  // the text they stopped at, which would carry the token into the error.
  fake.set(FakeMs::login, {200, R"({"access_token":"SECRET-GAME-TOKEN)"});
  auto r = flow_for(fake).exchange_code("abc", "v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_EQ(r.error().message().find("SECRET"), std::string::npos) << r.error().message();
}

TEST(SignInProtocol, TransportFailureIsHttp) {
  // Only ms_login is replaced. The token request goes there first and fails, so the chain ends
  // before it could contact one of the real hosts.
  net::Endpoints e = net::Endpoints::real();
  {
    FakeMs gone;
    e.ms_login = gone.base();
  }  // the port is closed again
  auto f = AuthFlow::create(e);
  // Building a flow does not connect, so it succeeds even though nothing listens at the address.
  ASSERT_TRUE(f);
  auto r = f->refresh("r");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_TRUE(r.error().message().starts_with("http: error sending request")) << r.error().message();
}

// Exactly 32 bytes without a dash are cut at 8, 12, 16 and 20. Anything else comes back unchanged:
// 31 characters, a uuid that already has its dashes, or 32 characters of which one is a dash.
// Letters keep their case, and there is no check for hex digits, as the row of z to v shows.
TEST(SignInProtocol, FormatUuid) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123456789ABCDEF0123456789ABCDEF", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcde"},
      {"0123456789abcdef-123456789abcdef", "0123456789abcdef-123456789abcdef"},
      {"zzzzzzzzyyyyxxxxwwwwvvvvvvvvvvvv", "zzzzzzzz-yyyy-xxxx-wwww-vvvvvvvvvvvv"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_uuid(c.in), c.out) << c.in;
  // A cut inside a multi-byte character leaves the text unchanged.
  std::string multi =
      "0123456\xc3\xa4"
      "89abcdef0123456789abcde";
  // 7 letters and digits, a 2-byte character and 23 more make 32 bytes, so the first cut at 8
  // would split the character. The literal is in two pieces because \xa4 would otherwise swallow
  // the hex digits after it.
  ASSERT_EQ(multi.size(), 32u);
  EXPECT_EQ(format_uuid(multi), multi);
}

// The result is the start plus the lifetime less 60 seconds, so a token counts as expired a minute
// early.
TEST(SignInProtocol, TokenExpiry) {
  auto t0 = *timeutil::parse_rfc3339("2026-05-01T12:00:00Z");
  EXPECT_EQ(*token_expiry(t0, 86400), t0 + 86340s);
  // A lifetime under a minute is not raised to zero: 30 - 60 gives a time 30 seconds before the
  // start.
  EXPECT_EQ(*token_expiry(t0, 30), t0 - 30s);
  EXPECT_EQ(*token_expiry(t0, 60), t0);
  // Overflow gives an empty result instead of a wrapped time. The maximum less 60 still fits in 64
  // bits and only overflows when added to t0; the minimum already overflows at the subtraction.
  EXPECT_FALSE(token_expiry(t0, std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(token_expiry(t0, std::numeric_limits<std::int64_t>::min()));
}

TEST(SignInProtocol, XstsMessages) {
  EXPECT_EQ(xsts_error_message(std::nullopt), "XSTS denied");
  // One below the lowest code that has its own message. These codes are above 2147483647, so they
  // do not fit a signed 32-bit integer.
  EXPECT_EQ(xsts_error_message(2148916232), "XSTS denied");
  EXPECT_EQ(xsts_error_message(std::numeric_limits<std::int64_t>::max()), "XSTS denied");
  // The function returns the bare message; the "auth: " seen in ChainFailures is added by the
  // error that carries it.
  EXPECT_EQ(xsts_error_message(2148916235), "Xbox Live is not available in your country");
}

}  // namespace
}  // namespace morva::auth::ms
