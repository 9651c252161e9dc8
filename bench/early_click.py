#!/usr/bin/env python3
"""A page chosen right after the start, with 5,000 instances: from the click until its rows are seen.

The launcher's test build starts under Xvfb on a data root whose instances.json holds 5,000 instances (the
Discover page's catalogue is the loopback fake). A given time after the Home page's first frame (0.5 to 3 s, while
the start's own work after the start runs), the sidebar entry of the Modpacks or the Discover page is pressed once
as a user presses it (pointerdown, pointerup and the click; the work after the start waits for such input), and the
time until eight of its rows are seen (bench/visits.py: rows of the shown page on screen, in the list's scroll box,
the fade-in past 0.9, timed when that frame is drawn) is taken. The press is planned in the page, which is watched
from before the Home page is drawn: its time is the planned one, so a press that waits behind the page's own work
counts that wait. A start whose Home page was drawn before the watch began is taken again. A fresh launcher is
started for each page, delay and repetition; the shader cache is kept from an unmeasured start per page, as in
first_visit.py. Target: every page listed within 1.5 s of the click.

usage: bench/early_click.py [build dir]     (last line: "ratio: <the worst time / 1500 ms>")
       BENCH_NO_BUILD=1 uses the executable already in the build dir; BENCH_EARLY_CLICK_DELAYS=<s,...> after the
       Home page (0.5,1,1.5,2,3); BENCH_EARLY_CLICK_STARTS=<n> launchers per page and delay (2);
       BENCH_FIRST_VISIT_PAGES=library,discover
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from library import setup  # noqa: E402
from visits import HomeAlreadyShown, launcher, shader_cache, visit  # noqa: E402

COUNT = 5000
TARGET_MS = 1500.0
DELAYS = [float(d) for d in os.environ.get("BENCH_EARLY_CLICK_DELAYS", "0.5,1,1.5,2,3").split(",") if d]
STARTS = int(os.environ.get("BENCH_EARLY_CLICK_STARTS", "2"))


# a start whose Home page was drawn before the watch began (about one in three) is taken again, up to this often
TRIES = 10


def one_start(build, page, delay_s):
    """A fresh launcher: the page pressed `delay_s` after the Home page's first frame; the SEEN answer."""
    for _ in range(TRIES - 1):
        try:
            with launcher(build, COUNT) as s:
                return visit(s, page, delay=delay_s * 1000)
        except HomeAlreadyShown as e:
            print(f"   {e}; a fresh launcher again", flush=True)
    with launcher(build, COUNT) as s:
        return visit(s, page, delay=delay_s * 1000)


def main():
    build, _ = setup()
    pages = [p for p in os.environ.get("BENCH_FIRST_VISIT_PAGES", "library,discover").split(",") if p]
    worst = 0.0
    for page in pages:
        with shader_cache(lambda: one_start(build, page, DELAYS[-1])):
            for delay in DELAYS:
                times = []
                for _ in range(STARTS):
                    got = one_start(build, page, delay)
                    times.append(got["seen"])
                    worst = max(worst, got["seen"])
                    print(f"   {page} pressed {delay:.1f} s after Home: seen {got['seen']:7.1f} ms   fully opaque "
                          f"{got['opaque']:7.1f} ms   (Home shown {got['home']:.0f} ms after the page's load began; the press "
                          f"waited {got['late']:.1f} ms for the page)",
                          flush=True)
                print(f"{page:9s} at {delay:.1f} s: {', '.join(f'{t:.0f}' for t in times)} ms", flush=True)
    print(f"worst: {worst:.1f} ms (target {TARGET_MS:.0f} ms)")
    print(f"ratio: {worst / TARGET_MS:.3f}")


if __name__ == "__main__":
    main()
