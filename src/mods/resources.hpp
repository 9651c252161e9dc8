// An instance's resource and shader packs: listing, checked install, switching on and off, removal.
#pragma once
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "net/http.hpp"

namespace morva::mods {

namespace fs = std::filesystem;

// One pack as the page sees it.
struct InstalledResource {
  std::string filename;  // always the switched-on name
  bool enabled = false;
  std::uint64_t size = 0;
  bool operator==(const InstalledResource&) const = default;
};

nlohmann::ordered_json to_json(const InstalledResource& r);

// Only "resourcepacks" and "shaderpacks" pass; Other "invalid subdir" otherwise.
Result<void> check_subdir(std::string_view subdir);

// The regular ".zip" and ".zip.disabled" files of a folder, sorted by lower-cased file name (stable).
// A folder that does not exist gives an empty list. With `stacked_disabled` a switched-off name may carry
// ".disabled" more than once ("a.zip.disabled.disabled" is "a.zip", off), as the tuning page's pack list reads it.
Result<std::vector<InstalledResource>> list_pack_folder(const fs::path& folder, bool stacked_disabled = false);

Result<std::vector<InstalledResource>> list_resources(const Paths& paths, std::string_view instance_id,
                                                      std::string_view subdir);
// Downloads into the pack folder through "<filename>.part"; returns the file name.
Result<std::string> install_resource(const net::HttpClient& client, const Paths& paths, std::string_view instance_id,
                                     std::string_view subdir, const std::string& url, const std::string& filename,
                                     const std::optional<std::string>& sha1);
Result<void> remove_resource(const Paths& paths, std::string_view instance_id, std::string_view subdir,
                             const std::string& filename);
// A missing source is success; when both forms exist neither is touched and the call fails with Other.
Result<void> set_resource_enabled(const Paths& paths, std::string_view instance_id, std::string_view subdir,
                                  const std::string& filename, bool enabled);

}  // namespace morva::mods
