// Graphics-adapter detection from the PCI listing.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morva::tuning {

struct GpuInfo {
  std::string vendor = "Unknown";  // "NVIDIA", "AMD", "Intel" or "Unknown"
  std::string name;
  bool supports_mesh_shaders = false;
  bool operator==(const GpuInfo&) const = default;
};

nlohmann::ordered_json to_json(const GpuInfo& g);

// Reduces the output of `lspci -mm | grep ...` to a GpuInfo (first line only).
GpuInfo gpu_from_listing(std::string_view output);
// Classifies a display name by vendor words.
GpuInfo gpu_from_name(std::string name);
// Runs the query through `sh` on the calling thread; never fails.
GpuInfo detect_gpu();

// True exactly when `password` equals the build-time access code byte for byte.
bool check_password(std::string_view password);

}  // namespace morva::tuning
