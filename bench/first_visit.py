#!/usr/bin/env python3
"""First visit of a page against later visits, in the real window.

For each of the Modpacks page (`library`) and the Discover page (`discover`), the launcher's test build starts
under Xvfb on a data root whose instances.json holds 50 instances; the Discover page's catalogue is the loopback
fake of the window tests. About 5 s after the page has come up, the page's sidebar entry is clicked and the time
until its rows are drawn (performance.now(), then a frame after the DOM changed) is the first visit; then the page
is left for the Home page and visited again several times, whose median is the later visit. A fresh launcher is
started for each page and each repetition, so no first visit is warmed by another page's; the figure of a page is
the median of its first visits against the median of its later visits.

"Rows drawn" is eight rows of the instance list on the Modpacks page and eight rows of the "Installieren in" list
on the Discover page. The catalogue's hits come a fixed search delay (250 ms) after the page is drawn, on every
visit; they are printed for information.

The GL shaders the window's drawing needs are kept in a shader cache from one start to the next, as the user's
cache folder keeps them: each page gets one cache (MESA_SHADER_CACHE_DIR) that an unmeasured start fills first.
BENCH_FIRST_VISIT_SHADERS=fresh gives every launcher an empty one, as on the very first start after an install:
with the software renderer under Xvfb, llvmpipe's LLVM then compiles every shader a new page's drawing needs.

usage: bench/first_visit.py [build dir]     (last line: "ratio: <the larger of the two pages' ratios>")
       BENCH_NO_BUILD=1 uses the executable already in the build dir; BENCH_FIRST_VISIT_STARTS=<n> launchers per
       page (5); BENCH_FIRST_VISIT_PAGES=library,discover; BENCH_FIRST_VISIT_SHADERS=fresh (see above);
       BENCH_SHOTS=<dir> saves a screenshot of each page
"""
import base64
import json
import os
import statistics
import shutil
import sys
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window", "pages"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from library import MEASURE, instances, setup  # noqa: E402
from loopback import HEAD_PNG, Loopback  # noqa: E402
from window_test import Env  # noqa: E402

STARTS = int(os.environ.get("BENCH_FIRST_VISIT_STARTS", "5"))
LATER = 7
SETTLE_S = 5.0
# the Home page's own work after a switch back (its data, images) is over before the next visit is measured
HOME_S = 1.0
COUNT = 50
ROWS = 8

# clicks the sidebar entry whose label is arguments[0]
CLICK = """[...document.querySelectorAll('.nav-btn')].find((b) => b.textContent.includes(%s)).click(); return true;"""
DRAWN = "return document.querySelectorAll('.page[data-page=%s] %s').length >= %d"
PAGES = {
    # page id: (sidebar label, rows a user sees)
    "library": ("Modpacks", ".instance-list .instance-row"),
    "discover": ("Entdecken", ".discover-aside .instance-row"),
}
HITS = "return document.querySelectorAll('.page[data-page=discover] .mods-grid .mod-card').length > 0"

# Like MEASURE, with a second condition: resolves with [ms until the first holds, ms until the second holds].
MEASURE_TWO = """
const [startSrc, firstSrc, secondSrc, done] = arguments;
const start = new Function(startSrc), conds = [new Function(firstSrc), new Function(secondSrc)];
const afterFrame = (fn) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = fn; ch.port2.postMessage(0); });
const times = [null, null], seen = [false, false];
const observer = new MutationObserver(() => check());
const limit = setTimeout(() => { observer.disconnect(); done([-1, -1]); }, 60000);
const t0 = performance.now();
function check() {
  conds.forEach((c, i) => {
    if (seen[i] || !c()) return;
    seen[i] = true;
    afterFrame(() => {
      times[i] = performance.now() - t0;
      if (times.every((t) => t !== null)) { observer.disconnect(); clearTimeout(limit); done(times); }
    });
  });
}
observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
start();
check();
"""


class Catalogue(Loopback):
    """The few catalogue answers the Discover page asks for when it opens."""

    def route(self, path):
        if path.startswith("/icons/"):
            return HEAD_PNG, "image/png"
        if path == "/v2/tag/category":
            return [{"name": n, "project_type": "mod", "header": "categories"}
                    for n in ("adventure", "optimization", "storage", "technology", "utility")]
        if path == "/v2/search":
            return {"hits": [
                {"project_id": f"P{i:07d}", "slug": f"mod-{i}", "title": f"Mod {i}",
                 "description": "Eine Beschreibung der Mod", "icon_url": f"{self.base}/icons/{i}.png",
                 "downloads": 1_000_000 - i, "follows": 1000 - i, "author": "jemand"} for i in range(20)]}
        return None


def measure(s, start, ready):
    ms = s.execute_async(MEASURE, start, ready)
    if ms is None or ms < 0:
        raise RuntimeError(f"the page did not get ready: {ready}")
    return ms


def click(label):
    return CLICK % json.dumps(label)


def shot(s, path):
    s.execute_async("const d = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => d(true)))")
    time.sleep(0.8)
    with open(path, "wb") as f:
        f.write(base64.b64decode(s.call("GET", "/screenshot")))
    print(f"     screenshot {path}", flush=True)


def one_start(build, page, shots):
    """A fresh launcher: the page's first visit, then its later visits; (first, [later...], hits first)."""
    label, rows = PAGES[page]
    drawn = DRAWN % (page, rows, ROWS)
    env = Env(build)
    cat = Catalogue()
    s = None
    try:
        root = os.path.join(env.data, "MorvaLauncher")
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(root, "instances.json"), "w") as f:
            json.dump(instances(COUNT), f)
        s = env.session()
        # the page's catalogue is the loopback fake; a page load with that address, for every page alike
        app = s.call("GET", "/url").split("?")[0].split("#")[0]
        s.call("POST", "/url", {"url": f"{app}?e2e&catalogue={urllib.parse.quote(cat.base + '/v2', safe='')}"})
        s.wait_for("return !!window.morvaIpc && document.querySelector('.content .page')?.getAttribute('data-page')"
                   " === 'home'", "the Home page", 60)
        time.sleep(SETTLE_S)
        if page == "discover":
            first, hits = s.execute_async(MEASURE_TWO, click(label), drawn, HITS)
            if first < 0:
                raise RuntimeError("the Discover page did not get ready")
        else:
            first, hits = measure(s, click(label), drawn), None
        if shots:
            shot(s, os.path.join(shots, f"first-visit-{page}.png"))
        later = []
        for _ in range(LATER):
            s.execute(click("Home"))
            s.wait_for("return document.querySelector('.content .page')?.getAttribute('data-page') === 'home'",
                       "the Home page", 30)
            time.sleep(HOME_S)
            if page == "discover":
                ms, _ = s.execute_async(MEASURE_TWO, click(label), drawn, HITS)
                if ms < 0:
                    raise RuntimeError("the Discover page did not get ready")
                later.append(ms)
            else:
                later.append(measure(s, click(label), drawn))
            time.sleep(0.2)
        return first, later, hits
    finally:
        if s:
            s.quit()
        env.close()
        cat.close()


def main():
    build, shots = setup()
    pages = [p for p in os.environ.get("BENCH_FIRST_VISIT_PAGES", "library,discover").split(",") if p]
    kept = os.environ.get("BENCH_FIRST_VISIT_SHADERS") != "fresh"
    print("shader cache: " + ("kept from an earlier start" if kept else "fresh per start"), flush=True)
    ratios = []
    for page in pages:
        firsts, laters, hits = [], [], []
        shaders = None
        if kept:
            # Env hands this process's environment on to the launcher
            shaders = tempfile.mkdtemp(prefix="morva-shaders-")
            os.environ["MESA_SHADER_CACHE_DIR"] = shaders
            one_start(build, page, None)
        for i in range(STARTS):
            first, later, hit = one_start(build, page, shots if i == 0 else None)
            firsts.append(first)
            laters.extend(later)
            if hit is not None:
                hits.append(hit)
            print(f"   {page} start {i + 1}: first {first:7.1f} ms   later {[round(x, 1) for x in later]}",
                  flush=True)
        if shaders:
            del os.environ["MESA_SHADER_CACHE_DIR"]
            shutil.rmtree(shaders, ignore_errors=True)
        first, later = statistics.median(firsts), statistics.median(laters)
        ratio = first / later
        ratios.append(ratio)
        extra = f"   (catalogue hits on the first visit {statistics.median(hits):.1f} ms)" if hits else ""
        print(f"{page:9s}: first {first:7.1f} ms   later {later:6.1f} ms   ratio {ratio:.3f}{extra}", flush=True)
    print(f"ratio: {max(ratios):.3f}")


if __name__ == "__main__":
    main()
