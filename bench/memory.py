#!/usr/bin/env python3
"""Memory benchmark: idle memory of the launcher on the Library page with 50 instances.

Figure: the PSS (/proc/<pid>/smaps_rollup) of the launcher's test build and every process below it (the WebKit
web and network processes), once the Library page has settled, against a bare GTK + WebKitGTK window showing the
same embedded page with the same data (bench/memory/bare_window.cpp answers the page's calls from the answers
recorded from the launcher). Both are driven by WebKitWebDriver under one Xvfb; each figure is the median of
several samples taken while idle.

usage: bench/memory.py [build dir]      (last line: "ratio: <launcher / bare>")
       BENCH_NO_BUILD=1 uses the executables already in the build dir
"""
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))
from window_test import INVOKE, Env, Session  # noqa: E402

INSTANCES = 50
SETTLE_S = float(os.environ.get("BENCH_MEMORY_SETTLE", "15"))
SAMPLES = 5

# Opens the Library page the way a user does (its number key) until it is shown.
OPEN_LIBRARY = """
if (document.querySelector('[data-page="library"]')) return true;
window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', bubbles: true }));
return false;
"""

ROWS = 8
ROWS_SHOWN = f"""
const rows = document.querySelectorAll('.content .page[data-page=library] .instance-list .instance-row .instance-name');
return [...rows].filter((r) => r.textContent.startsWith('Bench ')).length >= {ROWS};
"""


def children_map():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        kids.setdefault(ppid, []).append(int(entry))
    return kids


def tree(pid):
    kids, out, todo = children_map(), [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def idle_pss(pid):
    """Median over a few samples of the summed PSS of `pid` and its descendants, in KiB."""
    samples, parts = [], {}
    for _ in range(SAMPLES):
        pids = tree(pid)
        per = {p: pss_kib(p) for p in pids}
        samples.append(sum(per.values()))
        parts = per
        time.sleep(1.0)
    return statistics.median(samples), {f"{comm(p)}[{p}]": kib for p, kib in parts.items() if kib}


def pid_of(exe_name, home):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(f"/proc/{entry}/exe")) != exe_name:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={home}".encode() in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    raise RuntimeError(f"{exe_name} is not running")


def settle_on_library(s):
    s.wait_for("return !!window.morvaIpc && !!document.querySelector('#root *')", "the page", 60)
    s.wait_for(OPEN_LIBRARY, "the Library page", 30)
    # the list draws only the rows in view: a screen of them, named as created
    s.wait_for(ROWS_SHOWN, "the instance rows", 60)
    time.sleep(SETTLE_S)


def invoke(s, command, args=None):
    return s.execute_async(INVOKE, command, args or {})


def record_answers(s, ids):
    """The answers the page may ask for, keyed as the bare window looks them up."""
    answers = {}

    def keep(command, args=None):
        r = invoke(s, command, args)
        if r.get("ok"):
            answers[command + " " + json.dumps(args or {}, sort_keys=True, separators=(",", ":"))] = r["value"]
            answers.setdefault(command, r["value"])

    for command in ("list_accounts", "list_instances", "get_settings", "check_update", "skin_current",
                    "tuning_detect_gpu"):
        keep(command)
    keep("list_versions", {"includeSnapshots": False})
    for i in ids:
        keep("list_instance_mods", {"instanceId": i})
        keep("analyze_crash", {"instanceId": i})
        for sub in ("resourcepacks", "shaderpacks"):
            keep("list_instance_resources", {"instanceId": i, "subdir": sub})
    return answers


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not os.environ.get("BENCH_NO_BUILD"):
        subprocess.run(["cmake", "--build", build, "--target", "morva-launcher-e2e", "bench_memory_bare"],
                       check=True, stdout=subprocess.DEVNULL)
    bare = os.path.join(build, "bench", "bench_memory_bare")
    env = Env(build)
    try:
        s = env.session()
        ids = []
        for i in range(1, INSTANCES + 1):
            r = invoke(s, "create_instance", {"name": f"Bench {i:02d}", "versionId": "1.20.1"})
            if not r.get("ok"):
                raise RuntimeError(f"create_instance: {r}")
            ids.append(r["value"]["id"])
        # A fresh start on the data root that now holds the instances.
        s.quit()
        time.sleep(1.0)
        s = env.session()
        settle_on_library(s)
        launcher_kib, launcher_parts = idle_pss(pid_of("morva-launcher-e2e", env.home))
        answers = record_answers(s, ids)
        s.quit()
        time.sleep(1.0)

        answers_file = os.path.join(env.tmp, "answers.json")
        with open(answers_file, "w") as f:
            json.dump(answers, f)
        b = Session(env.base, {"webkitgtk:browserOptions": {"binary": bare, "args": ["--automation", answers_file]}})
        settle_on_library(b)
        bare_kib, bare_parts = idle_pss(pid_of("bench_memory_bare", env.home))
        b.quit()
    finally:
        env.close()

    for name, kib, parts in (("launcher", launcher_kib, launcher_parts), ("bare", bare_kib, bare_parts)):
        detail = ", ".join(f"{k} {v / 1024:.1f}" for k, v in sorted(parts.items()))
        print(f"{name:8s} PSS {kib / 1024:7.1f} MiB   ({detail})")
    print(f"ratio: {launcher_kib / bare_kib:.3f}")


if __name__ == "__main__":
    main()
