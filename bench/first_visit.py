#!/usr/bin/env python3
"""First visit of a page against later visits, in the real window.

For each of the Modpacks page (`library`) and the Discover page (`discover`), the launcher's test build starts
under Xvfb on a data root whose instances.json holds 50 instances; the Discover page's catalogue is the loopback
fake of the window tests. About 5 s after the page has come up, the page's sidebar entry is pressed as a user
presses it (bench/visits.py) and the time until its rows are seen is the first visit; then the page is left for the
Home page and visited again several times, whose median is the later visit. A fresh launcher is started for each
page and each repetition, so no first visit is warmed by another page's; the figure of a page is the median of its
first visits against the median of its later visits. A start with a figure not reached within its limit ends the
run; a start whose WebDriver session could not read a script's result is taken once more.

"Rows seen" is eight rows of the instance list on the Modpacks page and eight rows of the "Installieren in" list
on the Discover page as the window shows them (see bench/visits.py): rows of the shown page, on screen and inside
the list's scroll box, in the first frame in which the page's fade-in is past 0.9, timed when that frame is
drawn. Printed for information: the time until those rows are fully opaque (the fade-in's end, 250 ms after the
page's first frame on every visit), and the catalogue's hits, which come a fixed search delay (250 ms) after the
page is drawn.

The GL shaders the window's drawing needs are kept in a shader cache from one start to the next, as the user's
cache folder keeps them: each page gets one cache (MESA_SHADER_CACHE_DIR) that an unmeasured start fills first.
BENCH_FIRST_VISIT_SHADERS=fresh gives every launcher an empty one, as on the very first start after an install:
with the software renderer under Xvfb, llvmpipe's LLVM then compiles every shader a new page's drawing needs.

usage: bench/first_visit.py [build dir]     (last line: "ratio: <the larger of the two pages' ratios>")
       BENCH_NO_BUILD=1 uses the executable already in the build dir; BENCH_FIRST_VISIT_STARTS=<n> launchers per
       page (5); BENCH_FIRST_VISIT_PAGES=library,discover; BENCH_FIRST_VISIT_SHADERS=fresh (see above);
       BENCH_SHOTS=<dir> saves a screenshot of each page; BENCH_SEEN_OPACITY=<0..1> the fade-in's opacity at which
       rows count as seen (0.9)
"""
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from library import setup, shot  # noqa: E402
from visits import HITS, HOME, click, launcher, loaded, shader_cache, visit  # noqa: E402
from window_test import WebDriverError  # noqa: E402

STARTS = int(os.environ.get("BENCH_FIRST_VISIT_STARTS", "5"))
LATER = 7
SETTLE_S = 5.0
# the Home page's own work after a switch back (its data, images) is over before the next visit is measured
HOME_S = 1.0
COUNT = 50


def one_start(build, page, shots):
    """A fresh launcher: the page's first visit, then its later visits; ([first, later...] as SEEN answers)."""
    extra = HITS if page == "discover" else None
    with launcher(build, COUNT) as s:
        loaded(s)
        s.wait_for(HOME, "the Home page", 60)
        time.sleep(SETTLE_S)
        visits = [visit(s, page, extra=extra)]
        if shots:
            shot(s, os.path.join(shots, f"first-visit-{page}.png"))
        for _ in range(LATER):
            s.execute(click("Home"))
            s.wait_for(HOME, "the Home page", 30)
            time.sleep(HOME_S)
            visits.append(visit(s, page, extra=extra))
            time.sleep(0.2)
        return visits


# WebKitWebDriver now and then cannot read a script's result ("Could not retrieve script result from browsing
# context", "Could not parse script result"); the start's figures are not touched by that
UNREAD_RESULT = ("Could not retrieve script result", "Could not parse script result")


def checked(visits, page):
    """The visits of one start; a start with a figure that was not reached (-1) is refused."""
    missing = [(i, key) for i, v in enumerate(visits) for key in ("seen", "opaque", "extra") if v[key] < 0]
    if missing:
        raise RuntimeError(f"{page}: a start without all its figures (visit, figure): {missing}")
    return visits


def started(build, page, shots):
    """one_start, tried once more when the WebDriver session could not read a script's result."""
    try:
        return checked(one_start(build, page, shots), page)
    except WebDriverError as e:
        if not any(text in str(e) for text in UNREAD_RESULT):
            raise
        print(f"   {page}: the session failed ({e}); a fresh launcher again", flush=True)
        return checked(one_start(build, page, shots), page)


def main():
    build, shots = setup()
    pages = [p for p in os.environ.get("BENCH_FIRST_VISIT_PAGES", "library,discover").split(",") if p]
    kept = os.environ.get("BENCH_FIRST_VISIT_SHADERS") != "fresh"
    print("shader cache: " + ("kept from an earlier start" if kept else "fresh per start"), flush=True)
    ratios = []
    for page in pages:
        runs = []

        def take():
            for i in range(STARTS):
                visits = started(build, page, shots if i == 0 else None)
                runs.append(visits)
                print(f"   {page} start {i + 1}: first {visits[0]['seen']:7.1f} ms   "
                      f"later {[round(v['seen'], 1) for v in visits[1:]]}", flush=True)

        if kept:
            with shader_cache(lambda: started(build, page, None)):
                take()
        else:
            take()
        figure = {}
        for key in ("seen", "opaque", "extra"):
            figure[key] = (statistics.median(r[0][key] for r in runs),
                           statistics.median(v[key] for r in runs for v in r[1:]))
        first, later = figure["seen"]
        ratio = first / later
        ratios.append(ratio)
        print(f"{page:9s}: first {first:7.1f} ms   later {later:6.1f} ms   ratio {ratio:.3f}", flush=True)
        opaque = figure["opaque"]
        print(f"{'':9s}  fully opaque (end of the fade-in): first {opaque[0]:.1f} ms   later {opaque[1]:.1f} ms"
              f"   ratio {opaque[0] / opaque[1]:.3f}", flush=True)
        if page == "discover":
            hits = figure["extra"]
            print(f"{'':9s}  catalogue hits: first {hits[0]:.1f} ms   later {hits[1]:.1f} ms", flush=True)
    print(f"ratio: {max(ratios):.3f}")


if __name__ == "__main__":
    main()
