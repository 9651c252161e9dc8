#include "mods/file_ops.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "util/crypto.hpp"
#include "util/fs.hpp"
#include "util/unicode.hpp"

namespace morva::mods {

namespace {

using fsx::Fd;
using fsx::write_all;

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string display(const fs::path& path) { return unicode::lossy_utf8(path.native()); }

fs::path part_path(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  return part;
}

Result<void> download_checked(const net::HttpClient& client, const std::string& url, const fs::path& target,
                              const DownloadChecks& checks) {
  const fs::path part = part_path(target);
  // The temporary name may itself be another install's target: hold it as well.
  PathLock part_lock(part);
  // A leftover from a crash is removed; the new file is made afresh and never through a link.
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return fail(LauncherError::io_errno(errno));
  Fd f;
  f.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (f.fd < 0) return fail(LauncherError::io_errno(errno));
  auto drop = [&](LauncherError e) -> Result<void> {
    (void)f.close();
    ::unlink(part.c_str());
    return fail(std::move(e));
  };
  crypto::Sha1 hasher;
  std::optional<LauncherError> write_error;
  std::optional<LauncherError> refused;
  net::HttpRequest req{.url = url, .max_body = checks.max_size, .refuse_error_status = !checks.status};
  auto on_head = [&](const net::HttpResponse& head) {
    if (checks.status) refused = checks.status(head.status);
  };
  auto r = client.stream(
      req,
      [&](std::string_view chunk) {
        if (refused) return false;
        // Hashed as written to this file, which nothing else writes: the digest is of the bytes renamed.
        if (auto w = write_all(f.fd, chunk); !w) {
          write_error = w.error();
          return false;
        }
        hasher.update(chunk);
        return true;
      },
      {}, on_head);
  if (refused) return drop(*refused);
  if (write_error) return drop(*write_error);
  if (!r) return drop(r.error());
  if (checks.status) {
    // An empty body never reaches on_head.
    if (auto e = checks.status(r->status)) return drop(*e);
  }
  if (::fsync(f.fd) != 0) return drop(LauncherError::io_errno(errno));
  if (auto c = f.close(); !c) return drop(c.error());
  if (checks.sha1 && hasher.hex_digest() != *checks.sha1) return drop(LauncherError::hash_mismatch(display(target)));
  if (::rename(part.c_str(), target.c_str()) != 0) return drop(LauncherError::io_errno(errno));
  return {};
}

Result<void> write_whole(const fs::path& path, std::string_view data) {
  Fd f;
  f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (f.fd < 0) return fail(LauncherError::io_errno(errno));
  if (auto w = write_all(f.fd, data); !w) return w;
  if (::fsync(f.fd) != 0) return fail(LauncherError::io_errno(errno));
  if (auto c = f.close(); !c) return c;
  return {};
}

PathLock::PathLock(const fs::path& path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  {
    std::lock_guard g(registry_mutex);
    for (auto it = registry.begin(); it != registry.end();) it = it->second.expired() ? registry.erase(it) : ++it;
    auto& slot = registry[path.lexically_normal().native()];
    mutex_ = slot.lock();
    if (!mutex_) {
      mutex_ = std::make_shared<std::mutex>();
      slot = mutex_;
    }
  }
  lock_ = std::unique_lock(*mutex_);
}

Result<void> switch_file(const fs::path& on, const fs::path& off, bool enabled, std::string_view filename) {
  const fs::path& from = enabled ? off : on;
  const fs::path& to = enabled ? on : off;
  if (!present(from)) return {};
  auto conflict = [&] {
    return fail(LauncherError::other(
        fmt::format("cannot switch {0}: both {0} and {0}.disabled exist", unicode::lossy_utf8(filename))));
  };
  // Never replace the other form: an existing target is a conflict, not something to overwrite.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) return conflict();
  if (err != EINVAL && err != ENOSYS) return fail(LauncherError::io_errno(err));
  // The file system cannot rename without replacing: check first.
  if (present(to)) return conflict();
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(LauncherError::io_errno(errno));
  return {};
}

Result<void> remove_if_present(const fs::path& path) {
  if (!present(path)) return {};
  if (::unlink(path.c_str()) != 0) return fail(LauncherError::io_errno(errno));
  return {};
}

}  // namespace morva::mods
