/*
 * Replaces the running launcher with a downloaded build by handing the last steps to a shell
 * script that outlives it. apply_update picks the asset and target, tests that the target's folder
 * can be written, composes the script, downloads, checks the file, starts the script and schedules
 * the exit. What can be refused early is refused before the download, and the target is not
 * touched until the script moves the new file over it. The process id and start time in Host tie
 * the script to this one process. A Debian package leaves this path after the checks and is only
 * kept for manual installation.
 */
#include "updater/apply.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "util/crypto.hpp"
#include "util/fs.hpp"
#include "util/process.hpp"
#include "util/unicode.hpp"

namespace morva::updater {

namespace {

// A file of exactly this size passes; one byte less is refused.
constexpr std::uint64_t kMinimumSize = 1'000'000;

using fsx::Fd;
using fsx::write_all;

// A new file that nobody else holds: a leftover of ours is removed first, then the name must be free.
Result<Fd> create_new(const fs::path& path, mode_t mode) {
  ::unlink(path.c_str());
  // O_EXCL makes the call fail when something, even a link, has taken the name since the unlink,
  // so data never goes into a file prepared by someone else.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(LauncherError::io_errno(errno));
  return Fd(fd);
}


void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Zero stands for an unknown length and turns off the completeness test in check_download. A
// missing, empty or non-numeric value such as "12a" gives zero.
std::uint64_t content_length(const net::HttpResponse& r) {
  auto v = r.header("content-length");
  if (!v || v->empty()) return 0;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

void emit_progress(AppHandle& app, std::uint64_t count, std::uint64_t total) {
  app.emit("update:progress", nlohmann::ordered_json::array({"download", count, total}));
}

}  // namespace

Host this_process() {
  Host h;
  h.appimage = appimage_env();
  h.exe = executable_path();
  const char* tmp = std::getenv("TMPDIR");
  std::error_code ec;
  // update_script accepts only absolute paths, so a relative TMPDIR is resolved against the
  // current folder here.
  h.temp_dir = fs::absolute(tmp && *tmp ? fs::path(tmp) : fs::path("/tmp"), ec);
  if (ec) h.temp_dir = "/tmp";
  h.pid = ::getpid();
  // An empty start time does not fail here, but update_script later refuses it, so an update stops
  // before the download.
  h.start_time = process_start_time(h.pid).value_or("");
  h.start_script = [](const fs::path& script) -> Result<void> {
    proc::SpawnOptions o;
    o.argv = {"sh", script.string()};
    o.null_stdin = o.null_stdout = o.null_stderr = true;
    return proc::spawn_detached(o);
  };
  // _Exit skips static destructors and exit handlers, which could otherwise run while other
  // threads are still working.
  h.exit_process = [] { std::_Exit(0); };
  return h;
}

std::optional<std::string> process_start_time(pid_t pid) {
  std::ifstream f(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!f || !std::getline(f, line)) return std::nullopt;
  // The command name (field 2) may hold anything; the fields after its closing ") " are plain numbers.
  auto close = line.rfind(") ");
  // Searching from the end copes with a command name that holds ") " itself: in "7 (a) b) S 1" the
  // rest begins at "S 1".
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(line).substr(close + 2);
  // rest starts at field 3; field 22 is the 20th from here.
  for (int field = 3; field < 22; ++field) {
    // Each pass drops one field; the 19 passes for fields 3 to 21 leave field 22 in front.
    auto sp = rest.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(sp + 1);
  }
  std::string_view value = rest.substr(0, rest.find(' '));
  // The value is pasted into a shell script, so nothing but digits may leave this function.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return std::string(value);
}

Result<fs::path> choose_target(const std::optional<std::string>& appimage, const std::optional<fs::path>& exe) {
  std::error_code ec;
  // Inside an AppImage the executable path points into the temporary mount, so the image file
  // itself is preferred when it exists. When it is missing, the executable path is used.
  if (appimage) {
    fs::path p(*appimage);
    if (fs::exists(fs::status(p, ec)) && !ec) {
      // The script runs the target by its path: a bare name would be looked up on PATH.
      fs::path abs = fs::absolute(p, ec);
      if (!ec) return abs;
    }
  }
  if (exe && !exe->empty()) {
    fs::path abs = fs::absolute(*exe, ec);
    if (!ec) return abs;
  }
  return fail(LauncherError::other("could not resolve current launcher path"));
}

Result<void> write_test(const fs::path& target, pid_t pid) {
  auto refuse = [&] {
    return fail(LauncherError::other(fmt::format(
        "Update-Ziel nicht schreibbar: {} — bei AppImage $APPIMAGE prüfen; bei /usr/bin Paketmanager nutzen",
        unicode::lossy_utf8(target.native()))));
  };
  // A path without a parent, or the root, which is its own parent, has no folder in which a file
  // could be replaced.
  if (!target.has_parent_path() || target.parent_path() == target) return refuse();
  fs::path probe = target.parent_path() / fmt::format(".morva-write-test-{}", pid);
  {
    // The folder is tested rather than the target, because replacing a file by a move needs write
    // access to its folder. O_NOFOLLOW refuses a link that sits at the probe's name.
    Fd f(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.fd < 0) return refuse();
    bool ok = write_all(f.fd, "x").has_value();
    // close stands on the left so that it runs even when the write failed, and its own error
    // counts as well.
    ok = f.close().has_value() && ok;
    if (!ok) {
      remove_quietly(probe);
      return refuse();
    }
  }
  remove_quietly(probe);
  return {};
}

// Inside double quotes the shell still interprets these four characters, so each gets a backslash:
// /opt/a$b becomes /opt/a\$b. A path with a zero byte or a line break gives no result at all.
std::optional<std::string> escape_double_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0' || c == '\n') return std::nullopt;
    if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

Result<std::string> update_script(pid_t pid, std::string_view start_time, const fs::path& target,
                                  const fs::path& download) {
  // kill treats zero and negative numbers as process groups, so they must not reach the script.
  if (pid <= 0 || start_time.empty() || start_time.find_first_not_of("0123456789") != std::string_view::npos)
    return fail(LauncherError::other("could not identify the running launcher process"));
  // An absolute path starts with "/", so cp, mv and chmod cannot take it for an option.
  if (!target.is_absolute() || !download.is_absolute())
    return fail(LauncherError::other(fmt::format("Update-Pfad ist nicht absolut: {}", target.string())));
  auto t = escape_double_quoted(target.native());
  auto d = escape_double_quoted(download.native());
  // In the script below, doubled braces are fmt's form of single ones. After the cut at the last
  // ") ", $1 is the state (field 3) and ${20} is the start time (field 22). TERM comes after one
  // second and KILL after two, then the script waits for the process to end. It copies the old
  // program to ".bak" and tries the move up to 30 times, a second apart. The start follows even
  // when no move succeeded, so the old program comes back in that case.
  if (!t || !d)
    return fail(LauncherError::other(
        fmt::format("Update-Pfad enthält einen Zeilenumbruch oder ein Nullzeichen — abgebrochen, nichts geändert: {}",
                    unicode::lossy_utf8((!t ? target : download).native()))));
  // `alive` is true only while the launcher itself runs: same pid, same start time, not yet a zombie.
  // A pid that another program got after the launcher ended is never signalled.
  return fmt::format(
      "#!/bin/sh\n"
      "alive() {{ read -r s 2>/dev/null </proc/{0}/stat || return 1; set -- ${{s##*\") \"}}; "
      "[ \"$1\" != Z ] && [ \"$1\" != X ] && [ \"${{20}}\" = \"{1}\" ]; }}\n"
      "sleep 1\n"
      "alive && kill -TERM {0} 2>/dev/null\n"
      "sleep 1\n"
      "alive && kill -KILL {0} 2>/dev/null\n"
      "sleep 1\n"
      "while alive; do sleep 1; done\n"
      "cp -f \"{2}\" \"{2}.bak\" 2>/dev/null\n"
      "i=0\n"
      "while [ $i -lt 30 ]; do\n"
      "\tif mv -f \"{3}\" \"{2}\" 2>/dev/null; then break; fi\n"
      "\ti=$((i+1)); sleep 1\n"
      "done\n"
      "chmod +x \"{2}\" 2>/dev/null\n"
      "nohup \"{2}\" >/dev/null 2>&1 &\n"
      "rm -- \"$0\"\n",
      pid, start_time, *t, *d);
}

// The tests run from cheap to decisive: size, completeness, leading bytes, checksum. Each refusal
// deletes the download, so a file that failed here cannot be used later.
Result<void> check_download(const fs::path& file, std::uint64_t count, std::uint64_t total, const UpdateAsset& asset,
                            std::string_view digest) {
  auto refuse = [&](std::string text) {
    remove_quietly(file);
    return fail(LauncherError::other(std::move(text)));
  };
  std::error_code ec;
  std::uint64_t size = fs::file_size(file, ec);
  // A size that cannot be read counts as zero and is refused as too small.
  if (ec) size = 0;
  if (size < kMinimumSize)
    return refuse(fmt::format("Download zu klein ({} bytes) — abgebrochen, nichts geändert", size));
  // With total 5000000 and count 4999000 the transfer was cut short; a total of zero means no
  // length was announced.
  if (total != 0 && total != count) return refuse(fmt::format("Download unvollständig ({}/{} bytes)", count, total));
  std::string head(16, '\0');
  {
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A failed or short read leaves just the bytes that arrived, so the comparison never sees the
    // zero filling.
    head.resize(in ? head.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }
  if (!head.starts_with(magic_of(asset.kind)))
    return refuse("Download ist keine gültige Programmdatei (Magic-Bytes) — abgebrochen");
  // A manifest without a checksum stops the update; the test is not skipped.
  if (!asset.sha1)
    return refuse("Keine Prüfsumme im Update-Manifest für diesen Download — abgebrochen, nichts geändert");
  // Case and surrounding white space do not matter: " AB12 " in the manifest equals "ab12".
  if (unicode::ascii_lower(unicode::trim(*asset.sha1)) != unicode::ascii_lower(digest))
    return refuse(fmt::format("Prüfsumme stimmt nicht (erwartet {}, bekommen {}) — abgebrochen, nichts geändert",
                              *asset.sha1, digest));
  return {};
}

namespace {

// Streams the asset into `download` (new, 0600), hashing on the way; nothing stays behind on failure.
struct Downloaded {
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  std::string digest;
};

Result<Downloaded> download_asset(const net::HttpClient& client, AppHandle& app, const std::string& url,
                                  const fs::path& download) {
  Downloaded d;
  crypto::Sha1 sha;
  std::optional<Fd> file;
  // A callback can only stop the transfer by returning false; the actual cause is kept here so
  // that it is reported instead of the client's own error.
  std::optional<LauncherError> local_error;
  // Safe to call repeatedly: once the file is open, further calls just return true.
  auto open_file = [&]() -> bool {
    if (file) return true;
    auto f = create_new(download, 0600);
    if (!f) {
      local_error = f.error();
      return false;
    }
    file.emplace(std::move(*f));
    return true;
  };
  // Only a success status is the asset; the transfer client itself refuses only 400-599.
  std::optional<long> refused_status;
  auto on_head = [&](const net::HttpResponse& head) {
    if (head.status < 200 || head.status > 299) {
      refused_status = head.status;
      return;
    }
    d.total = content_length(head);
    open_file();
  };
  auto on_data = [&](std::string_view chunk) -> bool {
    // on_head returns nothing and cannot stop the transfer, so a refused status takes effect at
    // the first chunk, before a byte is written.
    if (refused_status || !open_file()) return false;
    // The digest covers the bytes as received, in order, so the file need not be read again.
    sha.update(chunk);
    if (auto w = write_all(file->fd, chunk); !w) {
      local_error = w.error();
      return false;
    }
    d.count += chunk.size();
    emit_progress(app, d.count, d.total);
    return true;
  };
  // Bytes on the wire must be the file's bytes, or the count could never match Content-Length.
  net::HttpRequest req{.method = "GET", .url = url, .headers = {{"Accept-Encoding", "identity"}}};
  auto resp = client.stream(req, on_data, {}, on_head);
  auto give_up = [&](LauncherError e) -> Result<Downloaded> {
    file.reset();
    remove_quietly(download);
    return fail(std::move(e));
  };
  // The order matters: a local failure also makes the client's result fail, so it must be looked
  // at first.
  if (local_error) return give_up(*local_error);
  if (refused_status || (resp && (resp->status < 200 || resp->status > 299))) {
    net::HttpResponse refused;
    refused.status = refused_status.value_or(resp ? resp->status : 0);
    refused.url = resp && !resp->url.empty() ? resp->url : url;
    return give_up(net::check_success(refused).error());
  }
  if (!resp) return give_up(resp.error());
  if (!open_file()) return give_up(*local_error);  // empty body: the file still exists, empty
  // The length is taken again from the final response, which also covers a transfer where on_head
  // set none.
  d.total = content_length(*resp);
  // A delayed write error can surface at close, so the download counts as complete only after it.
  if (auto c = file->close(); !c) return give_up(c.error());
  d.digest = sha.hex_digest();
  return d;
}

}  // namespace

Result<void> apply_update(const UpdateParts& state, AppHandle& app, const Host& host) {
  auto manifest = fetch_manifest(*state.http_client, state.endpoints);
  if (!manifest) return fail(manifest.error());
  // The asset choice looks only at a UTF-8 path; the target may be any path.
  UpdateAsset asset = resolve(*manifest, host.appimage, utf8_path(host.exe));

  auto target = choose_target(host.appimage, host.exe);
  if (!target) return fail(target.error());
  if (auto w = write_test(*target, host.pid); !w) return w;

  fs::path download = host.temp_dir / fmt::format("morva-launcher-update-{}{}", host.pid, "");
  // The script is composed before anything is downloaded: a path it cannot carry stops the update here.
  std::string script;
  // A package is never moved over the target, so it needs no script.
  if (asset.kind == AssetKind::Elf) {
    auto s = update_script(host.pid, host.start_time, *target, download);
    if (!s) return fail(s.error());
    script = std::move(*s);
  }

  emit_progress(app, 0, 0);
  auto got = download_asset(*state.http_client, app, asset.url, download);
  if (!got) return fail(got.error());
  if (auto c = check_download(download, got->count, got->total, asset, got->digest); !c) return c;

  std::error_code ec;
  if (asset.kind == AssetKind::Deb) {
    // A package is for the package manager; it never replaces the executable.
    fs::path deb = download;
    deb += ".deb";
    // Both names are in the same folder, so this only adds the ending: "morva-launcher-update-42"
    // becomes "morva-launcher-update-42.deb".
    fs::rename(download, deb, ec);
    if (ec) {
      remove_quietly(download);
      return fail(LauncherError::io(ec));
    }
    fs::permissions(deb, fs::perms(0644), ec);
    // This is returned as an error although the package is in place: no script runs, no exit is
    // scheduled, and the message tells the user where the file is.
    return fail(LauncherError::other(fmt::format(
        "Update ist ein Debian-Paket und wird nicht automatisch installiert: {} — bitte mit dem Paketmanager "
        "installieren (sudo apt install {})",
        deb.string(), deb.string())));
  }

  // Created 0600 so nobody else could read or swap it; the installed program gets the usual mode.
  fs::permissions(download, fs::perms(0755), ec);

  fs::path script_path = host.temp_dir / fmt::format("morva-update-{}.sh", host.pid);
  {
    auto f = create_new(script_path, 0600);
    if (!f) return fail(f.error());
    auto w = write_all(f->fd, script);
    // The shell reads the script from disk, so it must be written and closed without error before
    // it is started.
    if (w) w = f->close();
    if (!w) {
      remove_quietly(script_path);
      return fail(w.error());
    }
  }
  fs::permissions(script_path, fs::perms(0755), ec);

  // The exit is scheduled only once the script has started; if that fails, the launcher keeps
  // running with its program unchanged.
  if (auto s = host.start_script(script_path); !s) {
    const auto& e = s.error();
    return fail(LauncherError::other(fmt::format("spawn updater: {}", e.detail().empty() ? e.message() : e.detail())));
  }
  // With free locks the exit comes after about half a second, before the script sends its first
  // signal at one second.
  schedule_exit(state, host.exit_process);
  return {};
}

void schedule_exit(UpdateParts state, std::function<void()> exit_process) {
  // The thread is detached and outlives this call, so the state and the callback are moved into
  // it.
  try {
    std::thread([state = std::move(state), exit_process = std::move(exit_process)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // Held until the end: a save in progress finishes, none starts.
      auto accounts = state.accounts->lock();
      // Other code that holds several of these locks at once must take them in this same order, or
      // the two could wait for each other forever.
      auto instances = state.instances->lock();
      auto settings = state.settings->lock();
      exit_process();
    }).detach();
  } catch (const std::system_error& e) {
    // Without the thread this function does not end the process; the script already running then
    // does it by signal.
    spdlog::error("could not start the exit thread: {}", e.what());
  }
}

}  // namespace morva::updater
