// The progress callback that long installs receive.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace morva {

// (stage, current, total); it never fails its caller.
using ProgressFn = std::function<void(std::string_view stage, std::uint64_t current, std::uint64_t total)>;

}  // namespace morva
