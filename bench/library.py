#!/usr/bin/env python3
"""Library benchmark: the Modpacks page with 5,000 instances against the same page with 50.

For each size the launcher's test build starts under Xvfb on a data root whose instances.json holds that many
instances; it is measured alone, then closed. Two figures are taken in the page (performance.now(), then a frame
after the DOM changed), each the median of several repetitions:
  - switch: from pressing the page's number key until the list shows its rows;
  - filter: from one keystroke in the list's filter field until the list shows the filtered rows.
Also printed, for information: the page's own list_instances call, and the Tuning page's instance picker.

usage: bench/library.py [build dir]     (last line: "ratio: <the larger of the two 5000/50 ratios>")
       BENCH_NO_BUILD=1 uses the executable already in the build dir; BENCH_SHOTS=<dir> saves screenshots
"""
import base64
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))
from window_test import INVOKE, Env  # noqa: E402

SIZES = (5000, 50)
REPEAT = int(os.environ.get("BENCH_LIBRARY_REPEAT", "25"))
WORDS = ("Abenteuer", "Burg", "Creeper", "Drache", "Eisen", "Hexe", "Kreativ", "Lava", "Ozean", "Turm")
LOADERS = ("fabric", "vanilla", "forge", "quilt", "neoforge")

# Resolves with the milliseconds from `start()` until `ready()` holds, measured a frame after the DOM changed
# (a message posted from requestAnimationFrame runs once that frame's style, layout and paint are done).
MEASURE = """
const [startSrc, readySrc, done] = arguments;
const start = new Function(startSrc), ready = new Function(readySrc);
const afterFrame = (fn) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = fn; ch.port2.postMessage(0); });
let finished = false;
const observer = new MutationObserver(() => check());
const limit = setTimeout(() => { observer.disconnect(); if (!finished) { finished = true; done(-1); } }, 60000);
const t0 = performance.now();
function check() {
  if (finished || !ready()) return;
  finished = true;
  observer.disconnect();
  afterFrame(() => { clearTimeout(limit); done(performance.now() - t0); });
}
observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
start();
check();
"""

PRESS = "window.dispatchEvent(new KeyboardEvent('keydown', { key: '%s', bubbles: true }));"
SHOWN = "return document.querySelector('.content .page')?.getAttribute('data-page') === '%s'"
ROWS_SHOWN = "return document.querySelectorAll('.page[data-page=library] .instance-list .instance-row').length > 0"
# The filter field is a React input: set its value through the native setter, then send the input event.
TYPE = """
const el = document.querySelector('.library-search');
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, %s);
el.dispatchEvent(new Event('input', { bubbles: true }));
"""
FIRST_ROW = "return document.querySelector('.instance-list .instance-row .instance-name')?.textContent ?? ''"
PICKER_SHOWN = "return document.querySelectorAll('.page[data-page=tuning] select.tuning-select option').length > 0"


def instances(n):
    out = []
    for i in range(n):
        out.append({
            "id": f"bench-{i:05d}", "name": f"{WORDS[i % len(WORDS)]} {i:05d}", "version_id": "1.20.1",
            "loader": LOADERS[i % len(LOADERS)], "min_ram_mb": 1024, "max_ram_mb": 4096,
            "created_at": "2026-01-01T00:00:00Z", "last_played": None, "modpack": None,
            "pvp_boost_enabled": False, "pvp_settings_enabled": False,
        })
    return {"instances": out}

# The page's own view of list_instances: from the call until its answer is parsed.
LIST_IN_PAGE = """
const done = arguments[0];
const t0 = performance.now();
window.morvaIpc.invoke('list_instances', {}).then((v) => done(Array.isArray(v) ? performance.now() - t0 : -1),
                                                  () => done(-1));
"""


def measure(s, start, ready):
    ms = s.execute_async(MEASURE, start, ready)
    if ms is None or ms < 0:
        raise RuntimeError(f"the page did not get ready: {ready}")
    return ms


def goto(s, key, page):
    s.execute(PRESS % key)
    s.wait_for(SHOWN % page, f"the page {page}", 60)


def shot(s, path):
    s.execute_async("const d = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => d(true)))")
    time.sleep(0.8)
    with open(path, "wb") as f:
        f.write(base64.b64decode(s.call("GET", "/screenshot")))
    print(f"     screenshot {path}", flush=True)


class Launcher:
    """One running launcher whose instances.json holds n instances."""

    def __init__(self, build, n):
        self.n = n
        self.env = Env(build)
        self.s = None
        root = os.path.join(self.env.data, "MorvaLauncher")
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(root, "instances.json"), "w") as f:
            json.dump(instances(n), f)

    def start(self):
        s = self.s = self.env.session()
        s.wait_for("return !!window.morvaIpc && !!document.querySelector('.content .page')", "the page", 60)
        got = s.execute_async(INVOKE, "list_instances", {})
        if not got.get("ok") or len(got["value"]) != self.n:
            raise RuntimeError(f"list_instances does not list {self.n} instances")
        # the pages' code arrives once; the figures are taken afterwards
        goto(s, "9", "tuning")
        s.wait_for(PICKER_SHOWN, "the Tuning page's picker", 120)
        goto(s, "2", "library")
        s.wait_for(ROWS_SHOWN, "the rows", 120)

    def listing(self):
        ms = self.s.execute_async(LIST_IN_PAGE)
        if ms is None or ms < 0:
            raise RuntimeError("list_instances failed in the page")
        return ms

    def switch(self):
        goto(self.s, "1", "home")
        time.sleep(0.3)
        return measure(self.s, PRESS % "2", ROWS_SHOWN)

    def keystroke(self):
        # "x" keeps the Hexe rows (a tenth of them); each measured keystroke starts from an empty field
        s = self.s
        before = s.execute(FIRST_ROW)
        ms = measure(s, TYPE % json.dumps("x"), f"return ({FIRST_ROW[len('return '):]}) !== {json.dumps(before)}")
        return ms, before

    def clear(self, before):
        s = self.s
        s.execute(TYPE % json.dumps(""))
        s.wait_for(f"return ({FIRST_ROW[len('return '):]}) === {json.dumps(before)}", "the unfiltered list", 60)

    def tuning(self):
        goto(self.s, "1", "home")
        time.sleep(0.3)
        ms = measure(self.s, PRESS % "9", PICKER_SHOWN)
        goto(self.s, "2", "library")
        self.s.wait_for(ROWS_SHOWN, "the rows", 60)
        return ms

    def close(self):
        if self.s:
            self.s.quit()
        self.env.close()


def samples_of(take, rounds):
    out = []
    for _ in range(rounds):
        out.append(take())
        time.sleep(0.2)
    return out


def run_one(build, n, shots):
    """Every figure of one launcher, running alone, whose instances.json holds n instances."""
    l = Launcher(build, n)
    try:
        l.start()
        listing = samples_of(l.listing, REPEAT)
        switch = samples_of(l.switch, REPEAT)
        if shots:
            shot(l.s, os.path.join(shots, f"library-{n}.png"))

        def keystroke():
            ms, before = l.keystroke()
            if shots and not getattr(l, "shot_filtered", False):
                l.shot_filtered = True
                shot(l.s, os.path.join(shots, f"library-{n}-filtered.png"))
            l.clear(before)
            return ms

        filt = samples_of(keystroke, REPEAT)
        tuning = samples_of(l.tuning, max(5, REPEAT // 2))
        if shots:
            goto(l.s, "9", "tuning")
            l.s.wait_for(PICKER_SHOWN, "the picker", 60)
            shot(l.s, os.path.join(shots, f"tuning-{n}.png"))
        return {"switch": switch, "filter": filt, "list": listing, "tuning": tuning}
    finally:
        l.close()


def run(build, shots):
    # one launcher at a time, as a user runs it: two at once took each other's processor caches, the larger list
    # more than the smaller
    return {n: run_one(build, n, shots) for n in SIZES}


def setup():
    """The build folder named on the command line (the test build made in it unless BENCH_NO_BUILD) and the
    screenshot folder of BENCH_SHOTS, made (or None)."""
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not os.environ.get("BENCH_NO_BUILD"):
        subprocess.run(["cmake", "--build", build, "--target", "morva-launcher-e2e"], check=True,
                       stdout=subprocess.DEVNULL)
    shots = os.environ.get("BENCH_SHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
    return build, shots


def main():
    build, shots = setup()
    samples = run(build, shots)
    med = {n: {k: statistics.median(v) for k, v in samples[n].items()} for n in SIZES}
    for n in SIZES:
        f = med[n]
        print(f"{n:5d} instances: switch {f['switch']:8.1f} ms   filter {f['filter']:8.1f} ms   "
              f"(list_instances in the page {f['list']:.1f} ms, Tuning page {f['tuning']:.1f} ms)")
        print(f"      samples: " + json.dumps({k: [round(x, 1) for x in v] for k, v in samples[n].items()}))
    big, small = med[SIZES[0]], med[SIZES[1]]
    switch = big["switch"] / small["switch"]
    filt = big["filter"] / small["filter"]
    print(f"switch ratio: {switch:.3f}")
    print(f"filter ratio: {filt:.3f}")
    print(f"Tuning page ratio: {big['tuning'] / small['tuning']:.3f} (information, not part of the figure)")
    print(f"ratio: {max(switch, filt):.3f}")


if __name__ == "__main__":
    main()
