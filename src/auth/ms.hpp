// auth::ms: the Microsoft sign-in protocol, from the authorization code, device code or refresh token to a game
// account.
#pragma once
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "auth/store.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::auth::ms {

// User-Agent of the sign-in client.
inline constexpr std::string_view user_agent = "MorvaLauncher/0.1";

inline constexpr std::string_view authorize_path = "/oauth20_authorize.srf";
inline constexpr std::string_view token_path = "/oauth20_token.srf";
inline constexpr std::string_view redirect_path = "/oauth20_desktop.srf";
inline constexpr std::string_view device_code_path = "/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view xbl_path = "/user/authenticate";
inline constexpr std::string_view xsts_path = "/xsts/authorize";
inline constexpr std::string_view mc_login_path = "/authentication/login_with_xbox";
inline constexpr std::string_view mc_profile_path = "/minecraft/profile";

inline constexpr std::string_view grant_authorization_code = "authorization_code";
inline constexpr std::string_view grant_device_code = "urn:ietf:params:oauth:grant-type:device_code";
inline constexpr std::string_view grant_refresh_token = "refresh_token";

// Values built from the real host names (never from a test base address).
std::string client_id();
// "service::user.auth.xboxlive.com::MBI_SSL"
std::string scope();
// "https://login.live.com/oauth20_desktop.srf": where the sign-in pages send the window at the end.
std::string redirect_address();
// SiteName of the Xbox Live user authentication: the user-authentication host name.
std::string xbl_site_name();
// "http://auth.xboxlive.com": the user-authentication host less its first label.
std::string xbl_relying_party();
// "rp://api.minecraftservices.com/"
std::string xsts_relying_party();

// The proof key of RFC 7636: the S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

struct AuthCodeSession {
  std::string verifier;  // PKCE code verifier; sent only with the code exchange
  std::string url;       // the authorization address the sign-in window opens
};

struct MsTokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
};

struct MsErrorResponse {
  std::string error;
  std::optional<std::string> error_description;
};

struct DeviceCode {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::int64_t expires_in = 0;
  std::int64_t interval = 0;
  std::string message;
};

struct XblXui {
  std::string uhs;
};

struct XblDisplayClaims {
  std::vector<XblXui> xui;
};

struct XblResponse {
  std::string token;  // "Token"
  XblDisplayClaims display_claims;
};

struct McLoginResponse {
  std::string access_token;
  std::int64_t expires_in = 0;
};

struct McProfileResponse {
  std::string id;
  std::string name;
};

std::expected<MsTokenResponse, std::string> ms_token_response_from_json(const nlohmann::json& v);
std::expected<MsErrorResponse, std::string> ms_error_response_from_json(const nlohmann::json& v);
std::expected<DeviceCode, std::string> device_code_from_json(const nlohmann::json& v);
std::expected<XblResponse, std::string> xbl_response_from_json(const nlohmann::json& v);
std::expected<McLoginResponse, std::string> mc_login_response_from_json(const nlohmann::json& v);
std::expected<McProfileResponse, std::string> mc_profile_response_from_json(const nlohmann::json& v);
nlohmann::ordered_json to_json(const DeviceCode& d);

// The text of an XSTS refusal for its "XErr" value (none: no usable value).
std::string xsts_error_message(std::optional<std::int64_t> xerr);

// Cuts a 32-character id into 8-4-4-4-12; anything else comes back unchanged.
std::string format_uuid(std::string_view id);

// One sign-in operation with its own HTTP client; built per operation and dropped afterwards.
struct AuthFlow {
  std::shared_ptr<net::HttpClient> client;
  net::Endpoints endpoints;

  static Result<AuthFlow> create(const net::Endpoints& endpoints);

  // The authorization address with a fresh PKCE verifier. Sends nothing.
  AuthCodeSession begin_code_flow() const;
  // Redeems an authorization code (with the session's verifier; an empty one is not sent) and runs the chain.
  Result<Account> exchange_code(const std::string& code, const std::string& verifier) const;
  Result<DeviceCode> request_device_code() const;
  // None while the user has not finished signing in.
  Result<std::optional<Account>> poll_device_code(const std::string& device_code) const;
  Result<Account> refresh(const std::string& refresh_token) const;

  // Xbox Live, XSTS, game services login and profile.
  Result<Account> complete_with_ms_token(const std::string& ms_access_token, const std::string& ms_refresh_token) const;
  Result<XblResponse> xbl(const std::string& ms_access_token) const;
  Result<XblResponse> xsts(const std::string& user_token) const;
  Result<McLoginResponse> mc_login(const std::string& user_hash, const std::string& xsts_token) const;
  Result<McProfileResponse> mc_profile(const std::string& mc_access_token) const;
};

// The moment a game token with this lifetime counts as expired: `now` + lifetime - 60 s (saturating).
Result<timeutil::Timestamp> token_expiry(timeutil::Timestamp now, std::int64_t expires_in);

}  // namespace morva::auth::ms
