#!/usr/bin/env python3
"""Start-up benchmark: time from exec to the first answered bridge call.

Compares the launcher (its test build, whose MORVA_STARTUP_PROBE makes the page call `list_instances` once its
scripts have run) with a bare GTK + WebKitGTK window on the same embedded page that answers one message
(bench/startup/minimal_window.cpp). Both print "startup-probe answered <CLOCK_MONOTONIC ns>" and end. Runs under
its own Xvfb, alternating the two programs; the figure is the ratio of the medians.

usage: bench/startup.py [build dir] [runs]      (last line: "ratio: <number>")
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))
from xvfb import start_xvfb  # noqa: E402


def one_run(argv, env):
    t0 = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        out, _ = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise RuntimeError(f"{argv[0]} did not answer within 120 s")
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "startup-probe":
            if parts[1] != "answered":
                raise RuntimeError(f"{argv[0]}: the probe call failed: {line}")
            return (int(parts[2]) - t0) / 1e6
    raise RuntimeError(f"{argv[0]} ended (status {proc.returncode}) without the probe line")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    subprocess.run(["cmake", "--build", build, "--target", "morva-launcher-e2e", "bench_startup_minimal"],
                   check=True, stdout=subprocess.DEVNULL)
    launcher = os.path.join(build, "morva-launcher-e2e")
    minimal = os.path.join(build, "bench", "bench_startup_minimal")

    xvfb, display = start_xvfb()
    homes = [tempfile.mkdtemp(prefix="morva-bench-"), tempfile.mkdtemp(prefix="morva-bench-")]
    try:
        def env_for(home, extra):
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith(("XDG_", "MORVA_", "WAYLAND_")) and k not in ("DBUS_SESSION_BUS_ADDRESS",)}
            runtime = os.path.join(home, "run")
            os.makedirs(runtime, mode=0o700, exist_ok=True)
            env.update({"HOME": home, "DISPLAY": display, "XDG_RUNTIME_DIR": runtime, "MORVA_LOG": "warn"}, **extra)
            return env

        programs = [
            ("launcher", [launcher], env_for(homes[0], {"MORVA_STARTUP_PROBE": "1"})),
            ("minimal", [minimal], env_for(homes[1], {})),
        ]
        times = {name: [] for name, _, _ in programs}
        for name, argv, env in programs:  # warm-up: first start creates the web view's folders
            one_run(argv, env)
        for i in range(runs):
            order = programs if i % 2 == 0 else list(reversed(programs))
            for name, argv, env in order:
                times[name].append(one_run(argv, env))
        for name, _, _ in programs:
            t = times[name]
            print(f"{name:9s} median {statistics.median(t):7.1f} ms   runs: " + " ".join(f"{x:.0f}" for x in t))
        ratio = statistics.median(times["launcher"]) / statistics.median(times["minimal"])
        print(f"ratio: {ratio:.3f}")
    finally:
        xvfb.terminate()
        xvfb.wait()
        for h in homes:
            shutil.rmtree(h, ignore_errors=True)


if __name__ == "__main__":
    main()
