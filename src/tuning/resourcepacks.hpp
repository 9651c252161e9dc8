// The tuning page's resource-pack tools: listing with sizes, switching one pack, switching all off.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "mods/resources.hpp"
#include "util/error.hpp"

namespace morva::tuning {

// One listed pack; the same record and JSON form as the mods subsystem's pack.
using ResourcePackInfo = mods::InstalledResource;

// The regular files of the instance's resourcepacks folder named "*.zip" or "*.zip" followed by one or more
// ".disabled", sorted by lower-cased name (stable). A missing folder gives an empty list.
Result<std::vector<ResourcePackInfo>> list_resourcepacks(const Paths& paths, std::string_view instance_id);

// Renames between `filename` and `filename.disabled`. A missing source does nothing; when both forms exist
// neither is touched and the call fails with Other naming the pack.
Result<void> set_resourcepack_enabled(const Paths& paths, std::string_view instance_id, const std::string& filename,
                                      bool enabled);

// Renames every "*.zip" entry to "*.zip.disabled" and counts the renames. Entries that cannot be renamed (their
// switched-off name taken included) stay as they are and are not counted.
Result<std::uint32_t> disable_all_resourcepacks(const Paths& paths, std::string_view instance_id);

}  // namespace morva::tuning
