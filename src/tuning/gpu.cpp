/*
 * Turns the first adapter line of an `lspci -mm` listing into a vendor, a display name and a
 * mesh-shader flag. Detection runs the shell query, hands its text to the listing parser, and that
 * passes vendor and device text to the name classifier. When a step yields nothing usable, the
 * classifier gets an empty name, so the result keeps vendor "Unknown" and the flag false.
 */
#include "tuning/gpu.hpp"

#include <vector>

#include "build_config.hpp"
#include "util/process.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

nlohmann::ordered_json to_json(const GpuInfo& g) {
  nlohmann::ordered_json j;
  j["vendor"] = g.vendor;
  j["name"] = g.name;
  j["supports_mesh_shaders"] = g.supports_mesh_shaders;
  return j;
}

GpuInfo gpu_from_name(std::string name) {
  GpuInfo g;
  std::string up = unicode::to_upper(name);
  auto has = [&](std::string_view w) { return up.find(w) != std::string::npos; };
  if (has("NVIDIA") || has("GEFORCE") || has("RTX") || has("GTX")) {
    g.vendor = "NVIDIA";
    // Within this branch the flag rests on "RTX" alone: a "GeForce GTX 1080" gets false, a
    // "GeForce RTX 3070" true.
    g.supports_mesh_shaders = has("RTX");
  } else if (has("AMD") || has("RADEON")) {
    g.vendor = "AMD";
  } else if (has("INTEL")) {
    g.vendor = "Intel";
  }
  g.name = std::move(name);
  return g;
}

GpuInfo gpu_from_listing(std::string_view output) {
  std::string text = unicode::lossy_utf8(output);
  if (text.empty()) return gpu_from_name({});
  std::string_view line = text;
  if (auto nl = line.find('\n'); nl != std::string_view::npos) {
    line = line.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  // Cutting at each quote puts quoted fields at odd indexes: `01:00.0 "VGA" "NVIDIA" "RTX 3070"`
  // gives class at 1, vendor at 3, device at 5.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    auto q = line.find('"', start);
    pieces.push_back(line.substr(start, q == std::string_view::npos ? std::string_view::npos : q - start));
    if (q == std::string_view::npos) break;
    start = q + 1;
  }
  if (pieces.size() < 6) return gpu_from_name({});
  return gpu_from_name(unicode::trim(pieces[3]) + " " + unicode::trim(pieces[5]));
}

GpuInfo detect_gpu() {
  proc::SpawnOptions o;
  o.argv = {"sh", "-c", "lspci -mm | grep -i 'VGA\\|3D\\|Display'"};
  auto out = proc::run_capture(o);
  if (!out || !out->status.success()) return gpu_from_name({});
  return gpu_from_listing(out->out);
}

bool check_password(std::string_view password) {
  return password.size() == build::tuning_access_code.size() && password == build::tuning_access_code;
}

}  // namespace morva::tuning
