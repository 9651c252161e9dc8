// The launcher's update manifest, version comparison, the choice of download and the update check.
#pragma once
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"

namespace morva::updater {

// "launcher-version.json" on the maker's download server.
struct Manifest {
  std::string version;
  std::string url;
  std::optional<std::string> url_linux;
  std::optional<std::string> url_linux_deb;
  std::optional<std::string> notes;
  std::optional<std::string> sha1;
  std::optional<std::string> sha1_linux;
  std::optional<std::string> sha1_linux_deb;
};

// Missing `version`/`url`, a duplicate key or a value that is not text fail the whole manifest.
std::expected<Manifest, std::string> manifest_from_json(const nlohmann::json& v);

enum class AssetKind { Elf, Deb };

// The signature a downloaded file of that kind starts with.
std::string_view magic_of(AssetKind kind);

struct UpdateAsset {
  std::string url;
  std::optional<std::string> sha1;  // as the manifest gives it
  AssetKind kind = AssetKind::Elf;
};

struct UpdateInfo {
  std::string current_version;
  std::string latest_version;
  std::string download_url;
  std::optional<std::string> notes;
  bool update_available = false;
};

nlohmann::ordered_json to_json(const UpdateInfo& info);

// GET <maker_download_base>/launcher-version.json; every failure is `Http`.
Result<Manifest> fetch_manifest(const net::HttpClient& client, const net::Endpoints& endpoints);

// True when `a` is a newer dotted version than `b`.
bool version_gt(std::string_view a, std::string_view b);

// APPIMAGE when set as valid UTF-8.
std::optional<std::string> appimage_env();
// The running executable's path, whatever its bytes.
std::optional<std::filesystem::path> executable_path();
// The running executable's path when it is valid UTF-8.
std::optional<std::filesystem::path> current_exe();
// `exe` when it is valid UTF-8.
std::optional<std::filesystem::path> utf8_path(const std::optional<std::filesystem::path>& exe);

// The asset for this installation, given APPIMAGE and the executable's path as found.
UpdateAsset resolve(const Manifest& m, const std::optional<std::string>& appimage,
                    const std::optional<std::filesystem::path>& exe);
// The same with the running process's environment and executable.
UpdateAsset resolve(const Manifest& m);

// The update check: fetch, compare against `current_version`, choose the asset.
Result<UpdateInfo> fetch_update_info(const net::HttpClient& client, const net::Endpoints& endpoints,
                                     std::string_view current_version);

}  // namespace morva::updater
