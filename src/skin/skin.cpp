/*
 * Reads a profile's current skin from the session service and changes the account's own skin with
 * token-bearing requests. Reading unwraps two layers: the profile's JSON holds a "textures"
 * property whose value is base64 text, and that decodes to a second JSON document with the skin's
 * address and model. The JSON readers return the first problem as text, which the fetch wraps in a
 * launcher error. Uploading builds a multipart body first and then sends it with the matching
 * content type.
 */
#include "skin/skin.hpp"

#include <fmt/format.h>

#include <cctype>

#include "util/crypto.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva::skin {

namespace {
using nlohmann::json;

// A present, non-null value of an optional field.
const json* present(sjson::Fields& f, std::string_view key) {
  // Folds a missing field and an explicit null into nullptr, so callers need one test for absence.
  const json* v = f.value(key, false);
  return v && !v->is_null() ? v : nullptr;
}

std::string refusal(std::string_view what, const net::HttpResponse& r) {
  // The body is whatever bytes the server sent, so it is made valid UTF-8 before it enters the
  // message.
  return fmt::format("{} fehlgeschlagen ({}): {}", what, net::status_line(r.status), unicode::lossy_utf8(r.body));
}

net::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
}  // namespace

nlohmann::ordered_json to_json(const SkinInfo& s) {
  nlohmann::ordered_json j;
  j["url"] = s.url;
  j["variant"] = s.variant;
  return j;
}

std::expected<SessionProfile, std::string> session_profile_from_json(const json& v) {
  sjson::Fields f(v, {"properties"}, 1, "struct SessionProfile");
  const json* list = f.value("properties");
  // Checked before `list` is dereferenced; the same order is kept for every required field below.
  if (!f.ok()) return std::unexpected(*f.error());
  if (!list->is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*list)));
  SessionProfile p;
  for (const auto& item : *list) {
    sjson::Fields pf(item, {"name", "value"}, 2, "struct SessionProperty");
    SessionProperty prop{pf.str("name"), pf.str("value")};
    // Both strings are read before this check, so a problem with either one rejects the whole
    // profile, not just this property.
    if (!pf.ok()) return std::unexpected(*pf.error());
    p.properties.push_back(std::move(prop));
  }
  return p;
}

std::expected<TexturesPayload, std::string> textures_payload_from_json(const json& v) {
  sjson::Fields f(v, {"textures"}, 1, "struct TexturesPayload");
  const json* textures = f.value("textures");
  if (!f.ok()) return std::unexpected(*f.error());
  sjson::Fields tf(*textures, {"SKIN"}, 0, "struct Textures");
  const json* skin = present(tf, "SKIN");
  if (!tf.ok()) return std::unexpected(*tf.error());
  TexturesPayload out;
  // A document without "SKIN", or with it null, is valid and yields a payload whose skin is empty.
  if (!skin) return out;
  sjson::Fields sf(*skin, {"url", "metadata"}, 1, "struct SkinTexture");
  SkinTexture tex;
  tex.url = sf.str("url");
  const json* meta = present(sf, "metadata");
  if (!sf.ok()) return std::unexpected(*sf.error());
  if (meta) {
    sjson::Fields mf(*meta, {"model"}, 0, "struct SkinMeta");
    SkinMeta m{mf.opt_str("model")};
    if (!mf.ok()) return std::unexpected(*mf.error());
    tex.metadata = std::move(m);
  }
  out.textures.skin = std::move(tex);
  return out;
}

// Needs at least one hexadecimal digit, so "" and "--" are refused while "12ab-34" passes.
// Characters such as '/', '?' or '.' are refused, which keeps the id from changing the path it is
// appended to.
bool is_profile_id(std::string_view uuid) {
  bool digit = false;
  for (char c : uuid) {
    // The cast matters: isxdigit is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c != '-') {
      return false;
    }
  }
  return digit;
}

Result<std::optional<SkinInfo>> fetch_current_skin(const net::HttpClient& client, const net::Endpoints& endpoints,
                                                   std::string_view uuid) {
  if (!is_profile_id(uuid)) return fail(LauncherError::other(fmt::format("invalid uuid `{}`", uuid)));
  // The request carries the id without hyphens: "12ab-34" becomes "12ab34".
  std::string id;
  for (char c : uuid)
    if (c != '-') id += c;
  auto r = client.get(endpoints.session + std::string(session_profile_path) + id);
  if (!r) return fail(r.error());
  // An answer outside 200 to 299 counts as "no skin", not as an error; only a request that got no
  // response fails above.
  if (r->status < 200 || r->status > 299) return std::optional<SkinInfo>();
  auto doc = sjson::parse(r->body);
  std::expected<SessionProfile, std::string> profile =
      doc ? session_profile_from_json(*doc) : std::unexpected(doc.error());
  if (!profile) return fail(LauncherError::http(fmt::format("error decoding response body: {}", profile.error())));
  // Points into `profile`, which must therefore outlive it. If the name occurs twice, the first
  // entry wins.
  const SessionProperty* textures = nullptr;
  for (const auto& p : profile->properties) {
    if (p.name == "textures") {
      textures = &p;
      break;
    }
  }
  if (!textures) return std::optional<SkinInfo>();
  auto decoded = crypto::base64_decode_checked(textures->value);
  if (!decoded) return fail(LauncherError::other(fmt::format("textures base64: {}", decoded.error())));
  auto payload_doc = sjson::parse(*decoded);
  if (!payload_doc) return fail(LauncherError::json(payload_doc.error()));
  auto payload = textures_payload_from_json(*payload_doc);
  if (!payload) return fail(LauncherError::json(payload.error()));
  const auto& skin = payload->textures.skin;
  if (!skin) return std::optional<SkinInfo>();
  // Only the exact model "slim" gives "slim"; missing metadata, a missing model or any other value
  // gives "classic".
  bool slim = skin->metadata && skin->metadata->model && *skin->metadata->model == "slim";
  return std::optional<SkinInfo>(SkinInfo{skin->url, slim ? "slim" : "classic"});
}

// The boundary separates the parts, so it must not occur inside either of them; a new random one
// is drawn until that holds. The parts are then copied in unescaped, which lets the image's raw
// bytes through unchanged.
Multipart skin_form(std::string_view variant, std::string_view png) {
  std::string boundary;
  do {
    std::string raw = crypto::random_bytes(16);
    boundary = "morva-" + crypto::to_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  } while (variant.find(boundary) != std::string_view::npos || png.find(boundary) != std::string_view::npos);
  std::string body;
  // Room for both parts, the boundary (used three times below) and the fixed header text, which
  // stays under 256 bytes, so the body grows without reallocating.
  body.reserve(png.size() + variant.size() + 4 * boundary.size() + 256);
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"variant\"\r\n\r\n";
  body += variant;
  body += "\r\n--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n";
  body += "Content-Type: image/png\r\n\r\n";
  body += png;
  // The two hyphens after the boundary mark the end of the form; without them a parser would
  // expect another part.
  body += "\r\n--" + boundary + "--\r\n";
  return Multipart{"multipart/form-data; boundary=" + boundary, std::move(body)};
}

Result<void> upload_skin(const net::HttpClient& client, const net::Endpoints& endpoints,
                         const std::string& mc_access_token, std::string_view variant, std::string_view png) {
  Multipart form = skin_form(variant, png);
  net::Headers headers = bearer(mc_access_token);
  // The content type names the boundary drawn for this very body, so the two must come from the
  // same skin_form call.
  headers.emplace_back("Content-Type", form.content_type);
  auto r = client.send(net::HttpRequest{.method = "POST",
                                        .url = endpoints.game_services + std::string(skins_path),
                                        .headers = std::move(headers),
                                        .body = std::move(form.body)});
  if (!r) return fail(r.error());
  if (r->status >= 200 && r->status <= 299) return {};
  return fail(LauncherError::other(refusal("Skin-Upload", *r)));
}

Result<void> reset_skin(const net::HttpClient& client, const net::Endpoints& endpoints,
                        const std::string& mc_access_token) {
  auto r = client.send(net::HttpRequest{.method = "DELETE",
                                        .url = endpoints.game_services + std::string(active_skin_path),
                                        .headers = bearer(mc_access_token)});
  if (!r) return fail(r.error());
  // Any 2xx status is success and its body is ignored; other statuses put the body into the error
  // text.
  if (r->status >= 200 && r->status <= 299) return {};
  return fail(LauncherError::other(refusal("Skin-Reset", *r)));
}

}  // namespace morva::skin
