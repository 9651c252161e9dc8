/*
 * Finds out whether a newer launcher exists and which file this installation would download. The
 * manifest is fetched, parsed and checked field by field; then its version is compared number by
 * number with the running one, and an asset is picked from the environment and the executable's
 * path. Nothing is cached, so a new check fetches the manifest again. Errors come from the fetch
 * alone; the comparison and the choice have no error path.
 */
#include "updater/manifest.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva::updater {

namespace fs = std::filesystem;

std::expected<Manifest, std::string> manifest_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"version", "url", "url_linux", "url_linux_deb", "notes", "sha1", "sha1_linux", "sha1_linux_deb"},
                  2, "struct Manifest");
  Manifest m;
  m.version = f.str("version");
  m.url = f.str("url");
  m.url_linux = f.opt_str("url_linux");
  m.url_linux_deb = f.opt_str("url_linux_deb");
  m.notes = f.opt_str("notes");
  m.sha1 = f.opt_str("sha1");
  m.sha1_linux = f.opt_str("sha1_linux");
  m.sha1_linux_deb = f.opt_str("sha1_linux_deb");
  // The reads above leave their problem in `f` instead of returning it, so `m` may be used only
  // after this check.
  if (!f.ok()) return std::unexpected(*f.error());
  return m;
}

// The ELF literal is split because "\x7fELF" would read the E as a further digit of the hex
// escape.
std::string_view magic_of(AssetKind kind) {
  return kind == AssetKind::Deb ? std::string_view("!<arch>")
                                : std::string_view(
                                      "\x7f"
                                      "ELF");
}

nlohmann::ordered_json to_json(const UpdateInfo& info) {
  nlohmann::ordered_json j;
  j["current_version"] = info.current_version;
  j["latest_version"] = info.latest_version;
  j["download_url"] = info.download_url;
  j["notes"] = info.notes ? nlohmann::ordered_json(*info.notes) : nlohmann::ordered_json(nullptr);
  j["update_available"] = info.update_available;
  return j;
}

Result<Manifest> fetch_manifest(const net::HttpClient& client, const net::Endpoints& endpoints) {
  auto resp = client.get(endpoints.maker_download_base + "/launcher-version.json");
  if (!resp) return fail(resp.error());
  if (auto ok = net::check_success(*resp); !ok) return fail(ok.error());
  auto doc = sjson::parse(resp->body);
  if (!doc) return fail(LauncherError::http(fmt::format("error decoding response body: {}", doc.error())));
  auto m = manifest_from_json(*doc);
  if (!m) return fail(LauncherError::http(fmt::format("error decoding response body: {}", m.error())));
  return std::move(*m);
}

namespace {
// The numbers of a dotted version; pieces that are not an unsigned 32-bit number ("+"? digits) are dropped.
std::vector<std::uint32_t> version_numbers(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // One leading plus is accepted; stripping it before the emptiness test makes a lone "+" count
    // as no number.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    bool ok = !piece.empty();
    std::uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so `value` stays far below the 64-bit limit however long the
      // piece is; 4294967296 is dropped.
      if (value > std::numeric_limits<std::uint32_t>::max()) {
        ok = false;
        break;
      }
    }
    if (ok) out.push_back(static_cast<std::uint32_t>(value));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}
}  // namespace

bool version_gt(std::string_view a, std::string_view b) {
  auto x = version_numbers(a);
  auto y = version_numbers(b);
  std::size_t n = std::max(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter version is padded with zeros, so 1.2 equals 1.2.0; 1.10 beats 1.9 because 10 and
    // 9 are compared as numbers.
    std::uint32_t p = i < x.size() ? x[i] : 0;
    std::uint32_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

std::optional<std::string> appimage_env() {
  const char* v = std::getenv("APPIMAGE");
  if (!v || !unicode::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> utf8_path(const std::optional<fs::path>& exe) {
  if (!exe || !unicode::is_valid_utf8(exe->native())) return std::nullopt;
  return exe;
}

std::optional<fs::path> current_exe() { return utf8_path(executable_path()); }

UpdateAsset resolve(const Manifest& m, const std::optional<std::string>& appimage, const std::optional<fs::path>& exe) {
  // The Debian package needs three things: no APPIMAGE, a known path and an address in the
  // manifest. "/usr/bin/app" then qualifies, while "/opt/app" goes on to the Linux file. Each
  // address is returned with its own digest, which would not match another file.
  if (!appimage && exe && m.url_linux_deb) {
    const std::string& p = exe->native();
    if (p.find("/usr/") != std::string::npos || p.find(".deb") != std::string::npos)
      return {*m.url_linux_deb, m.sha1_linux_deb, AssetKind::Deb};
  }
  if (m.url_linux) return {*m.url_linux, m.sha1_linux, AssetKind::Elf};
  return {m.url, m.sha1, AssetKind::Elf};
}

// An executable path that is not UTF-8 counts as unknown here, which rules out the Debian package.
UpdateAsset resolve(const Manifest& m) { return resolve(m, appimage_env(), current_exe()); }

Result<UpdateInfo> fetch_update_info(const net::HttpClient& client, const net::Endpoints& endpoints,
                                     std::string_view current_version) {
  auto m = fetch_manifest(client, endpoints);
  if (!m) return fail(m.error());
  UpdateInfo info;
  info.current_version = std::string(current_version);
  info.update_available = version_gt(m->version, current_version);
  // Filled in whether or not the version is newer, so callers must go by `update_available`.
  info.download_url = resolve(*m).url;
  info.latest_version = m->version;
  info.notes = m->notes;
  return info;
}

}  // namespace morva::updater
