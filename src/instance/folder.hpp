// The folder of one instance: the check of an instance id from outside and the instance's sub-folders.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/paths.hpp"
#include "util/error.hpp"

namespace morva {

// Instance ids from the page must be one plain path component: empty, ".", ".." or containing "/" (or NUL) fail
// with InstanceNotFound.
Result<void> check_instance_id(std::string_view instance_id);

// <root>/instances/<id>/<name>; checks and creates nothing.
std::filesystem::path instance_subdir(const Paths& paths, std::string_view instance_id, std::string_view name);

// Checks the id, creates `<instance>/<name>` with its parents and returns it. A `name` that is a symbolic link (or
// anything but a folder) fails with `Io`: nothing is written through a link out of the instance folder.
Result<std::filesystem::path> ensure_instance_subdir(const Paths& paths, std::string_view instance_id,
                                                     std::string_view name);

}  // namespace morva
