// The publisher's Java runtime: runtime list, component manifest, files, executable bits and links.
#include <fmt/format.h>
#include <sys/stat.h>

#include <vector>

#include "java/java.hpp"
#include "util/fs.hpp"

namespace morva::java {

namespace {

using nlohmann::json;

// Gives null both for a value that is no object and for an absent key, so lookups can be chained
// without exceptions. The pointer refers into `v` and is valid only as long as `v` is.
const json* member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

// Whether `p`, following the links already on disk, lies inside `root`.
bool inside(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  // weakly_canonical resolves the links in the part of a path that exists and normalises the rest,
  // so a file that has yet to be written can be checked too. A resolution error counts as outside.
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) return false;
  fs::path rel = resolved.lexically_relative(base);
  // A path that leaves the root starts with "..": for root /r/a, the path /r/b/f becomes "../b/f"
  // and is refused. The root itself becomes "." and counts as inside.
  return !rel.empty() && *rel.begin() != "..";
}

// Whether a link at `link` (itself inside `root`) pointing to `target` ends up inside `root`.
bool resolves_inside(const fs::path& root, const fs::path& link, const fs::path& target) {
  // The parent is checked first because the link is created there; an absolute target is refused
  // even if it names a place inside the root.
  if (target.empty() || target.is_absolute() || !inside(root, link.parent_path())) return false;
  std::error_code ec;
  // A relative target starts from the folder that really holds the link, so that folder is
  // resolved before joining. For bin/x pointing to ../lib/y the result is <root>/lib/y, which is
  // inside.
  fs::path parent = fs::weakly_canonical(link.parent_path(), ec);
  if (ec) return false;
  return inside(root, parent / target);
}

// A refused link is skipped without an error, and so is one the file system cannot create; the
// installation goes on without it.
void make_link(const fs::path& root, const fs::path& at, const std::string& target) {
  if (!resolves_inside(root, at, target)) return;
  std::error_code ec;
  // create_symlink fails on a name already in use, so the entry of an earlier run has to go first.
  fs::remove(at, ec);
  fs::create_symlink(target, at, ec);
}

// Each manifest field is tested before use, so a malformed entry yields an error naming `rel`
// instead of a JSON exception.
Result<void> install_file(const net::HttpClient& client, const json& entry, const std::string& rel,
                          const fs::path& at) {
  const json* downloads = member(entry, "downloads");
  if (!downloads) return fail(LauncherError::other(fmt::format("no downloads for {}", rel)));
  const json* raw = member(*downloads, "raw");
  if (!raw) return fail(LauncherError::other(fmt::format("no raw download for {}", rel)));
  const json* url = member(*raw, "url");
  if (!url || !url->is_string()) return fail(LauncherError::other(fmt::format("no url for {}", rel)));
  const json* sha1 = member(*raw, "sha1");
  if (!sha1 || !sha1->is_string()) return fail(LauncherError::other(fmt::format("no sha1 for {}", rel)));
  if (auto r = versions::install::download_with_sha1(client, url->get<std::string>(), at, sha1->get<std::string>()); !r)
    return r;
  // Only a boolean true sets the mode. A failure to change it is not reported here.
  if (const json* exe = member(entry, "executable"); exe && exe->is_boolean() && exe->get<bool>()) {
    std::error_code ec;
    if (fs::exists(at, ec)) fs::permissions(at, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
  }
  return {};
}

}  // namespace

Result<JavaInstall> ensure_java(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                std::string_view component, std::uint32_t major,
                                const ProgressFn& progress) {
  // An installed Java that is new enough ends the call before any network access; `component`
  // matters only for the fallback below.
  if (auto found = find_compatible(major, endpoints.jvm_root)) return *found;
  return ensure_mojang_jre(client, endpoints, paths, component, progress);
}

Result<JavaInstall> ensure_mojang_jre(const net::HttpClient& client, const net::Endpoints& endpoints,
                                      const Paths& paths, std::string_view component,
                                      const ProgressFn& progress) {
  auto report = [&](std::string_view stage, std::uint64_t current, std::uint64_t total) {
    if (progress) progress(stage, current, total);
  };
  // The name becomes a folder below the Java directory, so it must be a single plain component
  // before any path is built from it.
  if (!fsx::is_plain_component(component))
    return fail(LauncherError::other(fmt::format("invalid Java runtime component: {:?}", component)));
  const fs::path dir = paths.java() / component;
  const fs::path exe = dir / "bin" / "java";
  std::error_code ec;
  // An existing file is not enough: it must also answer the version probe. Otherwise the whole
  // manifest is processed again over the same folder.
  if (fs::exists(exe, ec)) {
    if (auto major = probe(exe)) return JavaInstall{exe, *major};
  }

  report("java-manifest", 0, 1);
  auto list = client.get_json(endpoints.launcher_meta + std::string(kRuntimeListPath));
  if (!list) return fail(list.error());
  // This will point into `list`, which therefore has to stay alive until the manifest has been
  // fetched.
  const json* url = nullptr;
  if (const json* platform = member(*list, "linux")) {
    // Only the first build listed for the component is considered; an empty array leaves url null
    // and leads to the error below.
    if (const json* builds = member(*platform, std::string(component));
        builds && builds->is_array() && !builds->empty())
      if (const json* manifest = member((*builds)[0], "manifest"))
        if (const json* u = member(*manifest, "url"); u && u->is_string()) url = u;
  }
  if (!url)
    return fail(LauncherError::other(fmt::format("no Mojang JRE for component={} platform={}", component, "linux")));
  report("java-manifest", 1, 1);

  auto manifest = client.get_json(url->get<std::string>());
  if (!manifest) return fail(manifest.error());
  const json* files = member(*manifest, "files");
  if (!files || !files->is_object()) return fail(LauncherError::other("Mojang JRE manifest missing files"));

  fs::create_directories(dir, ec);
  if (ec) return fail(LauncherError::io(ec));

  const std::uint64_t total = files->size();
  std::uint64_t handled = 0;
  std::vector<std::pair<fs::path, std::string>> links;
  // Parents sort before their contents, as "bin" before "bin/java", so a directory entry is
  // handled before the files in it.
  for (auto it = files->begin(); it != files->end(); ++it) {  // ascending by path
    const std::string& rel = it.key();
    // This tests the path text alone; the check against links on disk follows once the entry's
    // kind is known.
    if (!fsx::is_safe_relative(rel))
      return fail(LauncherError::other(fmt::format("unsafe path in Java runtime manifest: {:?}", rel)));
    const fs::path at = dir / rel;
    const json* type = member(*it, "type");
    std::string kind = type && type->is_string() ? type->get<std::string>() : std::string{};
    // A link made earlier can be turned outward by a later one: nothing is written through such a link.
    if ((kind == "directory" || kind == "file") && !inside(dir, at))
      return fail(LauncherError::other(fmt::format("unsafe path in Java runtime manifest: {:?}", rel)));
    if (kind == "directory") {
      fs::create_directories(at, ec);
      if (ec) return fail(LauncherError::io(ec));
    } else if (kind == "file") {
      if (auto r = install_file(client, *it, rel, at); !r) return fail(r.error());
    } else if (kind == "link") {
      if (const json* target = member(*it, "target"); target && target->is_string()) {
        make_link(dir, at, target->get<std::string>());
        // Recorded even when make_link refused it, which is harmless because the later pass acts
        // only on links that exist.
        links.emplace_back(at, target->get<std::string>());
      }
    }
    // Entries of an unknown kind count as well, so the last report reaches the total: 20 entries
    // report at 8, 16 and 20.
    ++handled;
    if (handled % 8 == 0 || handled == total) report("java", handled, total);
  }
  // A link made early can be redirected by one made later: drop any that now leads out of the folder.
  for (const auto& [at, target] : links) {
    // The parent is checked first so that the removal itself cannot act through an outward link.
    // symlink_status looks at the link rather than at what it points to, so dangling links are
    // found too.
    if (inside(dir, at.parent_path()) && fs::is_symlink(fs::symlink_status(at, ec)) &&
        !resolves_inside(dir, at, target))
      fs::remove(at, ec);
  }

  auto major = probe(exe);
  return JavaInstall{exe, major.value_or(21)};
}

}  // namespace morva::java
