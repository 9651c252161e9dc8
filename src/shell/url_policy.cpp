/*
 * Judges an address by its parsed scheme rather than by its text prefix. Text that does not parse
 * as an absolute URI fails both checks.
 */
#include "shell/url_policy.hpp"

#include <glib.h>

#include <memory>
#include <string>

#include "shell/context.hpp"
#include "util/unicode.hpp"

namespace morva::shell {

namespace {
struct UriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

UriPtr parse(std::string_view url) {
  std::string text(url);
  // c_str() would end at an embedded NUL, so only the part before it would be parsed and judged.
  if (text.find('\0') != std::string::npos) return nullptr;
  return UriPtr(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
}
}  // namespace

bool is_openable_url(std::string_view url) {
  auto uri = parse(url);
  if (!uri) return false;
  std::string scheme = unicode::ascii_lower(g_uri_get_scheme(uri.get()));
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") {
    const char* host = g_uri_get_host(uri.get());
    return host && *host;
  }
  return false;
}

bool is_app_url(std::string_view url) {
  auto uri = parse(url);
  return uri && unicode::ascii_lower(g_uri_get_scheme(uri.get())) == kAppScheme;
}

}  // namespace morva::shell
