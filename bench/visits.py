"""Visits of a page in the real window, timed to what the user sees: shared by first_visit.py and early_click.py.

A page's rows count as seen in the first frame in which enough of them are on screen: in the shown page, laid out,
at least half of each row inside the window and inside every box that clips it (the list's scroll box), not
`visibility: hidden`, and the page's fade-in past SEEN_OPACITY. The time is taken when
that frame's style, layout and paint are done (a message posted from its requestAnimationFrame). The time until
the rows are fully opaque (the end of the page's fade-in) is kept for information.

A sidebar entry is pressed as a user presses it: pointerdown and mousedown, pointerup and mouseup, then the click,
at the middle of the entry. The launcher's page is loaded without waiting for the load to end, so a visit planned
after the Home page can watch for the Home page's first frame.
"""
import contextlib
import json
import os
import shutil
import sys
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))
from library import instances  # noqa: E402
from loopback import HEAD_PNG, Loopback  # noqa: E402
from window_test import Env, Session, WebDriverError  # noqa: E402

ROWS = 8
# the page fades in from 0 over 250 ms on every visit; at 0.9 its text is read as shown, 1 comes only at the end
SEEN_OPACITY = float(os.environ.get("BENCH_SEEN_OPACITY", "0.9"))

PAGES = {
    # page id: (sidebar label, rows a user sees)
    "library": ("Modpacks", ".instance-list .instance-row"),
    "discover": ("Entdecken", ".discover-aside .instance-row"),
}
HITS = "return document.querySelectorAll('.content .page[data-page=discover] .mods-grid .mod-card').length > 0"
HOME = ("return !!window.morvaIpc && document.querySelector('.content .page')?.getAttribute('data-page')"
        " === 'home'")

# presses the sidebar entry whose label is given, as a user's click does
PRESS = """
const entry = [...document.querySelectorAll('.nav-btn')].find((b) => b.textContent.includes(%s));
const box = entry.getBoundingClientRect();
const at = { bubbles: true, cancelable: true, composed: true, view: window, button: 0, pointerId: 1,
             pointerType: 'mouse', isPrimary: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
entry.dispatchEvent(new PointerEvent('pointerdown', { ...at, buttons: 1 }));
entry.dispatchEvent(new MouseEvent('mousedown', { ...at, buttons: 1 }));
entry.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0 }));
entry.dispatchEvent(new MouseEvent('mouseup', { ...at, buttons: 0 }));
entry.dispatchEvent(new MouseEvent('click', { ...at, buttons: 0 }));
return true;
"""

# Resolves with {seen, opaque, extra, late, home, early} in ms from the click (-1: not within the limit), or with
# {stale: true} while the document is not yet that of the launcher's last load (`address`). With a
# delay, waits for the first frame that shows the Home page, then clicks `delay` ms later; the click's time is the
# one planned, so a click that waits behind the page's own work counts that wait. A Home page already in the
# document when the script starts has no known first frame: `early` is true and nothing is clicked. `extra` is a
# further condition's time.
SEEN = """
const [clickSrc, page, rowsSel, want, least, delay, extraSrc, address, done] = arguments;
// still the page before the load of `address`: asked again at once
if (location.href !== address) return done({ stale: true });
const click = new Function(clickSrc), extra = extraSrc ? new Function(extraSrc) : () => true;
const afterFrame = (fn) => { const ch = new MessageChannel(); ch.port1.onmessage = fn; ch.port2.postMessage(0); };
const out = { seen: -1, opaque: -1, extra: extraSrc ? -1 : 0, late: 0, home: null, early: false };
let t0 = null, finished = false;
const finish = () => { if (!finished) { finished = true; clearTimeout(limit); done(out); } };
const limit = setTimeout(finish, 25000);
// the part of el's height inside the window and every box around it that clips
function shownHeight(el) {
  const b = el.getBoundingClientRect();
  let top = Math.max(b.top, 0), bottom = Math.min(b.bottom, innerHeight);
  for (let e = el.parentElement; e && bottom > top; e = e.parentElement) {
    const cs = getComputedStyle(e);
    if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
    const c = e.getBoundingClientRect();
    top = Math.max(top, c.top + e.clientTop);
    bottom = Math.min(bottom, c.top + e.clientTop + e.clientHeight);
  }
  return [bottom - top, b.height];
}
function opacityOf(el) {
  let o = 1;
  for (let e = el; e; e = e.parentElement) o *= parseFloat(getComputedStyle(e).opacity);
  return o;
}
// [rows seen, the least opacity among them]
function rowsSeen() {
  const shown = document.querySelector(`.content .page[data-page="${page}"]`);
  if (!shown) return [0, 0];
  let n = 0, op = 1;
  for (const row of shown.querySelectorAll(rowsSel)) {
    if (getComputedStyle(row).visibility !== 'visible') continue;
    const [part, height] = shownHeight(row);
    if (height <= 0 || part < height / 2) continue;
    n++;
    op = Math.min(op, opacityOf(row));
  }
  return [n, op];
}
function frame() {
  if (finished) return;
  const [n, op] = rowsSeen();
  const at = (key) => afterFrame(() => {
    if (out[key] < 0) out[key] = performance.now() - t0;
    if (out.seen >= 0 && out.opaque >= 0 && out.extra >= 0) finish();
  });
  if (n >= want && op >= least && out.seen < 0) at('seen');
  if (n >= want && op >= 0.999 && out.opaque < 0) at('opaque');
  if (out.extra < 0 && extra()) at('extra');
  requestAnimationFrame(frame);
}
function go() {
  t0 = t0 ?? performance.now();
  click();
  requestAnimationFrame(frame);
}
if (delay === null) go();
else {
  const home = () => !!document.querySelector('.content .page[data-page="home"]');
  const planned = (shownAt) => {
    out.home = shownAt;
    t0 = shownAt + delay;
    setTimeout(() => { out.late = performance.now() - t0; go(); }, Math.max(0, t0 - performance.now()));
  };
  if (home()) {
    out.early = true;
    finish();
  } else {
    const wait = () => (home() ? afterFrame(() => planned(performance.now())) : requestAnimationFrame(wait));
    requestAnimationFrame(wait);
  }
}
"""


def click(label):
    return PRESS % json.dumps(label)


class HomeAlreadyShown(Exception):
    """The Home page was in the document before the visit's script began: its first frame is not known."""


def current(s, script, *args):
    """Runs `script` (which answers {stale: true} in a document before the launcher's last load) in the document of
    that load, asked again without pause until the load is there: a script run so begins before the new page's own
    scripts have drawn anything, unless the load came first."""
    end = time.monotonic() + 30
    while True:
        try:
            got = s.execute_async(script, *args, s.address)
            if not (got and got.get("stale")):
                return got
        except WebDriverError as e:
            if "before the unload event" not in str(e):  # run while the page before went
                raise
        if time.monotonic() > end:
            raise RuntimeError("the page was not loaded again")


def loaded(s):
    """Waits for the document of the launcher's last load."""
    current(s, "const [address, done] = arguments; done(location.href === address ? {} : { stale: true });")


def visit(s, page, delay=None, extra=None):
    """One visit of `page`: clicked now, or `delay` ms after the Home page first shows; the SEEN answer."""
    label, rows = PAGES[page]
    got = current(s, SEEN, click(label), page, rows, ROWS, SEEN_OPACITY, delay, extra)
    if got and got.get("early"):
        raise HomeAlreadyShown(f"the Home page was shown before the visit of {page} was planned")
    if not got or got["seen"] < 0:
        raise RuntimeError(f"the rows of {page} were not seen: {got}")
    return got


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


@contextlib.contextmanager
def launcher(build, count):
    """A fresh launcher whose instances.json holds `count` instances, its page loaded again with the loopback
    catalogue (the page's start begins with that load); yields the session at once, with the address loaded as
    `address` (the session does not wait for loads: see `current` and `loaded`)."""
    env = Env(build)
    cat = Catalogue()
    s = None
    try:
        root = os.path.join(env.data, "MorvaLauncher")
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(root, "instances.json"), "w") as f:
            json.dump(instances(count), f)
        s = Session(env.base, {"pageLoadStrategy": "none",
                               "webkitgtk:browserOptions": {"binary": env.binary, "args": ["--automation"]}})
        s.wait_for("return document.readyState === 'complete'", "the first page", 60)
        app = s.call("GET", "/url").split("?")[0].split("#")[0]
        url = f"{app}?e2e&catalogue={urllib.parse.quote(cat.base + '/v2', safe='')}"
        s.call("POST", "/url", {"url": url})
        s.address = url
        yield s
    finally:
        if s:
            s.quit()
        env.close()
        cat.close()


@contextlib.contextmanager
def shader_cache(fill):
    """A shader cache (MESA_SHADER_CACHE_DIR, which Env hands on to the launcher) kept from one start to the next,
    as the user's cache folder keeps it, filled first by `fill()`."""
    shaders = tempfile.mkdtemp(prefix="morva-shaders-")
    os.environ["MESA_SHADER_CACHE_DIR"] = shaders
    try:
        fill()
        yield
    finally:
        del os.environ["MESA_SHADER_CACHE_DIR"]
        shutil.rmtree(shaders, ignore_errors=True)
