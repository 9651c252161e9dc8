// skin: reading, uploading and resetting an account's skin at the game publisher's services.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::skin {

inline constexpr std::string_view session_profile_path = "/session/minecraft/profile/";
inline constexpr std::string_view skins_path = "/minecraft/profile/skins";
inline constexpr std::string_view active_skin_path = "/minecraft/profile/skins/active";

struct SkinInfo {
  std::string url;
  std::string variant;  // "slim" or "classic"
};
nlohmann::ordered_json to_json(const SkinInfo& s);

struct SessionProperty {
  std::string name;
  std::string value;
};
struct SessionProfile {
  std::vector<SessionProperty> properties;
};
struct SkinMeta {
  std::optional<std::string> model;
};
struct SkinTexture {
  std::string url;
  std::optional<SkinMeta> metadata;
};
struct Textures {
  std::optional<SkinTexture> skin;  // "SKIN"
};
struct TexturesPayload {
  Textures textures;
};

std::expected<SessionProfile, std::string> session_profile_from_json(const nlohmann::json& v);
std::expected<TexturesPayload, std::string> textures_payload_from_json(const nlohmann::json& v);

// A profile id from the page may reach an address only as hexadecimal digits with optional hyphens.
bool is_profile_id(std::string_view uuid);

// The current skin of any profile (no token needed); none when the service has none to show.
Result<std::optional<SkinInfo>> fetch_current_skin(const net::HttpClient& client, const net::Endpoints& endpoints,
                                                   std::string_view uuid);

struct Multipart {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string body;
};
// The upload form: the "variant" text part, then the "file" part "skin.png" (image/png).
Multipart skin_form(std::string_view variant, std::string_view png);

Result<void> upload_skin(const net::HttpClient& client, const net::Endpoints& endpoints,
                         const std::string& mc_access_token, std::string_view variant, std::string_view png);
Result<void> reset_skin(const net::HttpClient& client, const net::Endpoints& endpoints,
                        const std::string& mc_access_token);

}  // namespace morva::skin
