#!/usr/bin/env python3
"""The Debian package, installed for real: usage: package_test.py <build dir>

Builds the package (scripts/package.sh), installs it with apt, starts /usr/bin/morva-launcher under Xvfb, waits
for its window and its first answered bridge call, closes the window, removes the package and runs lintian on it.
Also checks that an installed font holds every symbol that the page's texts use. Closes with "N passed, N failed".
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))

from xvfb import start_xvfb  # noqa: E402
from window_test import XDisplay  # noqa: E402

results = []


def check(name, fn):
    try:
        fn()
        results.append((name, None))
        print(f"ok   - {name}", flush=True)
    except Exception as e:  # noqa: BLE001 - every failure is reported by name
        results.append((name, str(e)))
        print(f"FAIL - {name}: {e}", flush=True)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def installed():
    r = run(["dpkg-query", "-W", "-f=${Status}", "morva-launcher"])
    return r.returncode == 0 and "install ok installed" in r.stdout


def page_symbols():
    """Every character outside ASCII in the page's sources, but the German letters every font has."""
    chars = set()
    for path in glob.glob(os.path.join(ROOT, "ui", "src", "**", "*.ts*"), recursive=True):
        with open(path, encoding="utf-8") as f:
            chars.update(ch for ch in f.read() if ord(ch) > 0x7F)
    # variation selectors and joiners are not drawn on their own
    return sorted(ch for ch in chars if ord(ch) not in (0xFE0F, 0xFE0E, 0x200D))


def desktop_entry_key(path, key):
    """The value of `key` in the [Desktop Entry] group of a desktop file."""
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and line.split("=", 1)[0].strip() == key:
                return line.split("=", 1)[1].strip()
    return None


def check_window_class(window, display):
    """Docks match a running window to its desktop entry by StartupWMClass: it must name the window's class."""
    entry = "/usr/share/applications/art.morva.launcher.desktop"
    wanted = desktop_entry_key(entry, "StartupWMClass")
    if not wanted:
        raise AssertionError(f"{entry} names no StartupWMClass")
    out = run(["xprop", "-display", display, "-id", str(window), "WM_CLASS"]).stdout
    # WM_CLASS(STRING) = "<instance>", "<class>"
    names = re.findall(r'"([^"]*)"', out)
    if len(names) != 2:
        raise AssertionError(f"no WM_CLASS on the window: {out!r}")
    if names[1] != wanted:
        raise AssertionError(f"window class {names[1]!r} (instance {names[0]!r}) is not StartupWMClass {wanted!r}")
    print(f"     window class {names[1]!r} matches the desktop entry")


def main():
    build = os.path.abspath(sys.argv[1])
    deb = {}

    def build_package():
        r = run(["bash", os.path.join(ROOT, "scripts", "package.sh"), build])
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)
        print("     " + r.stdout.strip().replace("\n", "\n     "))
        deb["path"] = re.search(r"package: (\S+\.deb)", r.stdout).group(1)
        fields = run(["dpkg-deb", "-f", deb["path"], "Package", "Version", "Description"]).stdout
        for want in ("Package: morva-launcher", "Version: 0.17.3", "Description: Morva Minecraft Launcher"):
            if want not in fields:
                raise AssertionError(f"control lacks {want!r}: {fields}")
        listing = run(["dpkg-deb", "-c", deb["path"]]).stdout
        for path in ("./usr/bin/morva-launcher", "./usr/share/applications/art.morva.launcher.desktop",
                     "./usr/share/icons/hicolor/32x32/apps/morva-launcher.png",
                     "./usr/share/icons/hicolor/128x128/apps/morva-launcher.png",
                     "./usr/share/icons/hicolor/256x256/apps/morva-launcher.png"):
            if path not in listing:
                raise AssertionError(f"{path} is not in the package")

    check("make package builds morva-launcher 0.17.3 with its files", build_package)
    if "path" not in deb:
        return finish()

    def lintian():
        r = run(["lintian", "--no-tag-display-limit", deb["path"]])
        errors = [l for l in r.stdout.splitlines() if l.startswith("E:")]
        for line in r.stdout.splitlines():
            print("     lintian " + line)
        if errors:
            raise AssertionError("lintian errors: " + "; ".join(errors))

    check("lintian reports no error", lintian)

    def install():
        if installed():
            run(["apt-get", "remove", "-y", "-qq", "morva-launcher"])
        r = run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", deb["path"]],
                env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
        if r.returncode != 0 or not installed():
            raise AssertionError(r.stdout[-2000:] + r.stderr[-2000:])
        if not os.access("/usr/bin/morva-launcher", os.X_OK):
            raise AssertionError("/usr/bin/morva-launcher is not there")

    check("apt installs the package", install)

    def start_and_close():
        tmp = tempfile.mkdtemp(prefix="morva-package-")
        runtime = os.path.join(tmp, "run")
        os.makedirs(runtime, mode=0o700)
        xvfb, display = start_xvfb()
        x = XDisplay(display)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "MORVA_", "WAYLAND_"))
               and k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        # outside requests (the update check) find no proxy and no network: they fail at once
        env.update({"HOME": os.path.join(tmp, "home"), "DISPLAY": display, "XDG_RUNTIME_DIR": runtime,
                    "MORVA_LOG": "debug", "https_proxy": "http://127.0.0.1:9", "http_proxy": "http://127.0.0.1:9"})
        os.makedirs(env["HOME"])
        log_path = os.path.join(tmp, "launcher.log")
        proc = None
        try:
            with open(log_path, "w") as log:
                proc = subprocess.Popen(["/usr/bin/morva-launcher"], env=env, stdout=log, stderr=subprocess.STDOUT)
                end = time.monotonic() + 90
                answered = None
                while time.monotonic() < end and proc.poll() is None:
                    with open(log_path, errors="replace") as f:
                        m = re.search(r"bridge: (\w+) answered \(ok\)", f.read())
                    if m and x.windows("Morva Launcher"):
                        answered = m.group(1)
                        break
                    time.sleep(0.2)
                if not answered:
                    with open(log_path, errors="replace") as f:
                        raise AssertionError("no window with an answered bridge call; log:\n" + f.read()[-3000:])
                print(f"     first answered call: {answered}")
                window = x.windows("Morva Launcher")[0]
                check_window_class(window, display)
                x.close(window)
                code = proc.wait(timeout=30)
                if code != 0:
                    raise AssertionError(f"exit status {code}")
        finally:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
            xvfb.terminate()
            xvfb.wait()
            shutil.rmtree(tmp, ignore_errors=True)

    if installed():
        check("/usr/bin/morva-launcher opens its window of the desktop entry's class, answers the page, ends when closed", start_and_close)

    def remove():
        r = run(["apt-get", "remove", "-y", "-qq", "morva-launcher"], env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
        if r.returncode != 0 or installed():
            raise AssertionError(r.stdout + r.stderr)
        for path in ("/usr/bin/morva-launcher", "/usr/share/applications/art.morva.launcher.desktop",
                     "/usr/share/icons/hicolor/32x32/apps/morva-launcher.png"):
            if os.path.exists(path):
                raise AssertionError(f"{path} is left after removal")

    check("apt removes the package and its files", remove)

    def fonts():
        missing = []
        for ch in page_symbols():
            r = run(["fc-list", f":charset={ord(ch):x}", "family"])
            if not r.stdout.strip():
                missing.append(f"{ch} U+{ord(ch):04X}")
        if missing:
            raise AssertionError("no installed font holds: " + ", ".join(missing))

    check("an installed font holds every symbol of the page", fonts)
    return finish()


def finish():
    failed = sum(1 for _, d in results if d)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
