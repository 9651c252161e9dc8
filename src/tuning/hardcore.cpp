#include "tuning/hardcore.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "mods/mods.hpp"
#include "tuning/fps_boost.hpp"
#include "util/json_strict.hpp"
#include "util/unicode.hpp"

namespace morva::tuning {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConflictWords[] = {"enhancedblockentities", "frostiful", "thermoo"};

std::expected<HardcoreMod, std::string> hardcore_mod_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"file", "url", "sha1"}, 2, "struct HardcoreMod");
  HardcoreMod m;
  m.file = f.str("file");
  m.url = f.str("url");
  m.sha1 = f.opt_str("sha1");
  if (!f.ok()) return std::unexpected(*f.error());
  return m;
}

// Renames `from` to "<from><suffix>", or, when that name is taken, to "<from><suffix>.2", ".3", ...: an earlier
// set-aside copy is never replaced. False when no rename happened.
bool set_aside(const fs::path& from, std::string_view suffix) {
  const std::string base = from.native() + std::string(suffix);
  for (int n = 1; n < 10000; ++n) {
    const std::string to = n == 1 ? base : fmt::format("{}.{}", base, n);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int err = errno;
    if (err == EEXIST) continue;
    if (err != EINVAL && err != ENOSYS) return false;
    // A file system that cannot refuse to replace: look first.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
  }
  return false;
}

}  // namespace

std::expected<HardcoreManifest, std::string> hardcore_manifest_from_json(const nlohmann::json& v) {
  sjson::Fields f(v, {"mods"}, 1, "struct HardcoreManifest");
  HardcoreManifest out;
  if (const auto* mods = f.value("mods")) {
    if (!mods->is_array()) {
      f.fail(fmt::format("invalid type: {}, expected a sequence", sjson::describe(*mods)));
    } else {
      for (const auto& item : *mods) {
        auto m = hardcore_mod_from_json(item);
        if (!m) {
          f.fail(m.error());
          break;
        }
        out.mods.push_back(std::move(*m));
      }
    }
  }
  if (!f.ok()) return std::unexpected(*f.error());
  return out;
}

nlohmann::ordered_json to_json(const HardcoreResult& r) {
  nlohmann::ordered_json j;
  j["instance_id"] = r.instance_id;
  j["installed"] = r.sync.installed;
  j["already"] = r.sync.already;
  j["disabled"] = r.sync.disabled;
  j["errors"] = r.sync.errors;
  return j;
}

std::string hardcore_manifest_url(const net::Endpoints& endpoints) {
  std::string base = endpoints.maker_download_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/hardcore-mods/manifest.json";
}

Result<HardcoreSync> sync_hardcore_mods(const HardcoreParts& state, const std::string& instance_id) {
  if (auto ok = check_instance_id(instance_id); !ok) return fail(ok.error());
  const fs::path dir = mods::mods_dir(state.paths, instance_id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));

  // The manifest; nothing in the folder changes unless it is usable.
  auto resp = state.http_client->get(hardcore_manifest_url(state.endpoints));
  if (!resp) return fail(resp.error());
  if (auto ok = net::check_success(*resp); !ok) return fail(ok.error());
  auto doc = sjson::parse(resp->body);
  if (!doc) return fail(LauncherError::http(fmt::format("error decoding response body: {}", doc.error())));
  auto manifest = hardcore_manifest_from_json(*doc);
  if (!manifest) return fail(LauncherError::http(fmt::format("error decoding response body: {}", manifest.error())));

  std::unordered_set<std::string> listed;
  std::vector<std::string> files;
  for (const auto& m : manifest->mods) {
    listed.insert(m.file);
    files.push_back(m.file);
  }
  const auto keys = mods::mod_name_keys(files);

  HardcoreSync out;
  std::vector<std::pair<std::size_t, std::string>> disabled;  // listing position, previous name

  // Conflicting jars are set aside now. Differently written copies of listed jars are noted and set aside only
  // once the listed file that replaces them is in place. The listing is taken whole first so that the renames
  // cannot disturb it; an unreadable folder (or entry) ends it quietly.
  struct Duplicate {
    std::size_t position;
    fs::path path;
    std::string name;
    std::string key;
  };
  std::vector<Duplicate> duplicates;
  std::vector<fs::path> entries;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const fs::path& path = entries[i];
    const std::string raw = path.filename().native();
    const std::string name = unicode::lossy_utf8(raw);
    if (!name.ends_with(".jar")) continue;
    const std::string lower = unicode::to_lower(name);
    bool conflict = false;
    for (auto word : kConflictWords)
      if (lower.find(word) != std::string::npos) conflict = true;
    std::string key = mods::mod_name_key(name);
    bool duplicate = !listed.contains(name) && keys.contains(key);
    if (conflict) {
      if (set_aside(path, ".disabled-konflikt")) disabled.emplace_back(i, name);
    } else if (duplicate) {
      duplicates.push_back(Duplicate{i, path, name, std::move(key)});
    }
  }

  // Install what is missing.
  for (const auto& m : manifest->mods) {
    if (auto ok = mods::safe_name(m.file); !ok) {
      out.errors.push_back(fmt::format("{}: {}", m.file, ok.error().message()));
      continue;
    }
    std::error_code st;
    if (fs::exists(fs::symlink_status(dir / m.file, st))) {
      ++out.already;
      continue;
    }
    if (!is_web_address(m.url)) {
      out.errors.push_back(fmt::format(
          "{}: {}", m.file,
          LauncherError::http(fmt::format("unsupported address (only http and https): {}", m.url)).message()));
      continue;
    }
    // The digest is compared in lower case, as the download computes it; an upper-case manifest value matches too.
    std::optional<std::string> sha1;
    if (m.sha1) sha1 = unicode::ascii_lower(*m.sha1);
    auto r = mods::install(*state.http_client, state.paths, instance_id, m.url, m.file, sha1, std::nullopt);
    if (r)
      out.installed.push_back(m.file);
    else
      out.errors.push_back(fmt::format("{}: {}", m.file, r.error().message()));
  }

  // A copy gives way only to a listed file of its key that is now there; when that download failed, the
  // user's copy stays in use.
  for (const auto& d : duplicates) {
    bool replaced = false;
    for (const auto& m : manifest->mods) {
      if (!mods::safe_name(m.file) || mods::mod_name_key(m.file) != d.key) continue;
      std::error_code st;
      if (fs::exists(fs::symlink_status(dir / m.file, st))) replaced = true;
    }
    if (replaced && set_aside(d.path, ".disabled-duplikat")) disabled.emplace_back(d.position, d.name);
  }
  std::sort(disabled.begin(), disabled.end());
  for (auto& [position, name] : disabled) out.disabled.push_back(std::move(name));
  return out;
}

Result<HardcoreResult> install_hardcore(const HardcoreParts& state) {
  std::string id;
  {
    auto store = state.instances->lock();
    Instance* inst = nullptr;
    bool created = false;
    for (auto& i : store->instances)
      if (i.name == kHardcoreInstanceName) {
        inst = &i;
        break;
      }
    if (!inst) {
      std::uint32_t min_ram, max_ram;
      {
        auto settings = state.settings->lock();  // instance store first, then settings
        min_ram = settings->default_min_ram_mb;
        max_ram = settings->default_max_ram_mb;
      }
      inst = &store->create(std::string(kHardcoreInstanceName), std::string(kHardcoreGameVersion), min_ram, max_ram);
      created = true;
    }
    inst->loader = Loader::Fabric;
    id = inst->id;
    // A failed command leaves no new instance behind, also not in memory for a later save to write.
    auto drop_new = [&](LauncherError error) -> Result<HardcoreResult> {
      if (created) {
        store->remove(id);
        std::error_code rm;
        fs::remove(state.paths.instance_dir(id), rm);  // only while still empty
      }
      return fail(std::move(error));
    };
    if (created) {
      std::error_code ec;
      fs::create_directories(state.paths.instance_dir(id), ec);
      if (ec) return drop_new(LauncherError::io(ec));
    }
    if (auto saved = store->save(state.paths); !saved) return drop_new(saved.error());
  }
  auto sync = sync_hardcore_mods(state, id);
  if (!sync) return fail(sync.error());
  return HardcoreResult{id, std::move(*sync)};
}

}  // namespace morva::tuning
