/*
 * Does file work mostly on plain POSIX calls and reports errno as a LauncherError. An atomic write
 * goes to a temporary file beside the target, is synced and then renamed over it; the fixed naming
 * pattern lets leftovers be recognised later. Descriptors are owned by Fd, so early returns close
 * them. The checks on names and relative paths look only at the text and do not touch the disk.
 */
#include "util/fs.hpp"

#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "util/time.hpp"

namespace morva::fsx {

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

Result<void> Fd::close() {
  // Cleared before the call, so the destructor does not close the number again even when close
  // fails; by then it may belong to another file.
  int f = std::exchange(fd, -1);
  if (f >= 0 && ::close(f) != 0) return fail(LauncherError::io_errno(errno));
  return {};
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(LauncherError::io_errno(errno));
    }
    // Counted as a failure, as retrying could loop for ever; a short write just goes on with the
    // rest.
    if (n == 0) return fail(LauncherError::io("failed to write whole buffer"));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool is_transient_name(std::string_view name) {
  if (name.ends_with(".part")) return true;
  auto at = name.rfind(".tmp-");
  // Must match the names create_temp_beside makes: ".a.json.tmp-42-0123abcd" passes, while
  // ".tmp-42-0123abcd" has nothing before the marker and does not.
  if (!name.starts_with('.') || at == std::string_view::npos || at == 0) return false;
  std::string_view rest = name.substr(at + 5);  // <pid>-<8 hex>
  auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 8) return false;
  for (char c : rest.substr(0, dash))
    if (c < '0' || c > '9') return false;
  for (char c : rest.substr(dash + 1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

Result<TempFile> create_temp_beside(const fs::path& path, unsigned mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // The name keeps as much of the target's name as fits in the file system's 255 bytes, cut before a UTF-8
  // sequence rather than inside one.
  const std::string suffix_pid = fmt::format(".tmp-{}-", ::getpid());
  std::string kept = path.filename().string();
  // The 1 is the leading dot and the 8 the hex digits: with pid 1234 the suffix takes 10 bytes,
  // leaving 236 for the kept name.
  const std::size_t room = 255 - 1 - suffix_pid.size() - 8;
  if (kept.size() > room) {
    // `kept[cut]` is the first byte dropped; while it continues a sequence, the cut moves back
    // towards that sequence's start.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    TempFile t;
    t.path = dir / fmt::format(".{}{}{:08x}", kept, suffix_pid, rd());
    t.fd.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (t.fd.fd >= 0) return t;
    // Only a name already taken, which O_EXCL reports as EEXIST, is worth another draw. The 17th
    // failure in a row gives up.
    if (errno != EEXIST || attempt == 16) return fail(LauncherError::io_errno(errno));
  }
}

Result<void> write_atomic(const fs::path& path, std::string_view data, unsigned mode) {
  auto temp = create_temp_beside(path, mode);
  if (!temp) return fail(temp.error());
  Fd& f = temp->fd;
  const fs::path& tmp = temp->path;
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  auto cleanup_fail = [&](LauncherError e) {
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  if (auto w = write_all(f.fd, data); !w) return cleanup_fail(w.error());
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(f.fd) != 0) return cleanup_fail(LauncherError::io_errno(errno));
  if (auto c = f.close(); !c) return cleanup_fail(c.error());
  // Replaces the target in one step, which works since both lie in one directory. The result has
  // the new file's mode, not the old one's, and a symlink at `path` is itself replaced.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return cleanup_fail(LauncherError::io_errno(errno));
  Fd d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Makes the rename itself durable. The new content is in place by now, so a failure here is not
  // reported.
  if (d.fd >= 0) ::fsync(d.fd);
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(LauncherError::io_errno(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(LauncherError::io_errno(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> read_tail(const fs::path& path, std::uint64_t max_bytes, std::uint64_t* offset) {
  Fd f;
  // Non-blocking so that opening a FIFO cannot hang; regular files read the same either way.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f.fd < 0) return fail(LauncherError::io_errno(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(LauncherError::io_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(LauncherError::io_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(LauncherError::io("not a regular file"));
  auto size = static_cast<std::uint64_t>(st.st_size);
  // A 1000-byte file with a limit of 300 is read from offset 700, a file within the limit from 0.
  std::uint64_t start = size > max_bytes ? size - max_bytes : 0;
  std::string out(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(f.fd, out.data() + got, out.size() - got, static_cast<off_t>(start + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(LauncherError::io_errno(errno));
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  if (offset) *offset = start;
  return out;
}

fs::path keep_aside(const fs::path& path) {
  std::string stamp = timeutil::format_rfc3339(timeutil::now());
  for (char& c : stamp)
    if (c == ':') c = '-';
  fs::path target = path;
  target += ".corrupt-" + stamp;
  std::error_code ec;
  // On failure the file keeps its old name, and the empty path returned tells the caller so.
  fs::rename(path, target, ec);
  return ec ? fs::path{} : target;
}

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool is_safe_relative(std::string_view path, bool allow_backslash) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  if (!allow_backslash && path.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The `<=` gives a trailing slash its empty last part, so "a/" is refused just like "a//b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

Result<void> ensure_parent(const fs::path& file) {
  fs::path parent = file.parent_path();
  if (parent.empty() || parent == file) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(LauncherError::io(ec));
  if (!fs::is_directory(parent, ec)) return fail(LauncherError::io_errno(ENOTDIR));
  return {};
}

}  // namespace morva::fsx
