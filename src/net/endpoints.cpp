/*
 * Builds the table of service base addresses, either with its defaults or with values from a JSON
 * file laid over them. Reading, parsing and type failures are handed back as errors, so a caller
 * gets a complete table or none. Keys outside the table are ignored.
 */
#include "net/endpoints.hpp"

#include <fmt/format.h>

#include "build_config.hpp"
#include "util/fs.hpp"
#include "util/json_strict.hpp"

namespace morva::net {

Endpoints Endpoints::real() {
  Endpoints e;
  e.maker_download_base = std::string(build::maker_download_base);
  return e;
}

Result<Endpoints> Endpoints::from_file(const std::filesystem::path& file) {
  auto text = fsx::read_file(file);
  if (!text) return fail(text.error());
  auto doc = sjson::parse(*text);
  if (!doc) return fail(LauncherError::json(doc.error()));
  if (!doc->is_object()) return fail(LauncherError::json("endpoints file must hold an object"));
  Endpoints e = real();
  // Each key is paired with a pointer into `e`, so the loop writes straight into the table that is
  // returned.
  std::pair<const char*, std::string*> keys[] = {
      {"ms_login", &e.ms_login},           {"ms_device", &e.ms_device},
      {"xbox_user_auth", &e.xbox_user_auth}, {"xsts", &e.xsts},
      {"game_services", &e.game_services}, {"session", &e.session},
      {"launcher_meta", &e.launcher_meta}, {"assets", &e.assets},
      {"fabric_meta", &e.fabric_meta},     {"fabric_maven", &e.fabric_maven},
      {"quilt_meta", &e.quilt_meta},       {"quilt_maven", &e.quilt_maven},
      {"forge_files", &e.forge_files},     {"forge_maven", &e.forge_maven},
      {"neoforge_api", &e.neoforge_api},   {"neoforge_maven", &e.neoforge_maven},
      {"modrinth_api", &e.modrinth_api},   {"maker_download_base", &e.maker_download_base},
  };
  for (auto& [key, field] : keys) {
    auto it = doc->find(key);
    if (it == doc->end()) continue;
    if (!it->is_string()) return fail(LauncherError::json(fmt::format("endpoint `{}` must be a string", key)));
    std::string v = it->get<std::string>();
    while (!v.empty() && v.back() == '/') v.pop_back();
    *field = v;
  }
  // A file system path, so its trailing slashes are kept, unlike those of the addresses above.
  if (auto it = doc->find("jvm_root"); it != doc->end()) {
    if (!it->is_string()) return fail(LauncherError::json("endpoint `jvm_root` must be a string"));
    e.jvm_root = it->get<std::string>();
  }
  return e;
}

}  // namespace morva::net
