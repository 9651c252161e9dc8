"""A page's code that failed in the real window (WebKitGTK), its shared chunk with it, fetched again.

The Discover and the Modpacks page share a chunk. The test build fails every request of a page file whose path
begins with a line of the file "page-faults" beside the MORVA_TEST_ENDPOINTS file. With the Discover page's chunk
and the shared chunk listed, a launcher of its own starts, its window is loaded with the loopback catalogue, and
Discover is opened at once: its message shows in its frame, and stays through the work after the start (which asks
for every page's code). Then the files are served again: "Erneut versuchen" fetches the code again and the page
shows its catalogue; Modpacks, sharing the chunk, opens too.
"""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.parse
import urllib.request

from loopback import CLICK_NAV, CLICK_TEXT, HEAD_PNG, Loopback

FAULTS = ["/assets/DiscoverPage-", "/assets/useVirtualRows-"]
MESSAGE = ("return document.querySelector('.content .page.page-load-failed[data-page=discover] .error-box strong')"
           "?.textContent ?? null")
CARDS = "return document.querySelectorAll('.content .page[data-page=discover] .mods-grid .mod-card').length"
AFTER_START = "return !!document.querySelector('link[rel=modulepreload][href*=\"/assets/SettingsPage-\"]')"
LIBRARY = ("const p = document.querySelector('.content .page[data-page=library]');"
           "return !!p && !p.classList.contains('page-load-failed') && !!p.querySelector('.page-header')")


class Catalogue(Loopback):
    def route(self, path):
        if path.startswith("/icons/"):
            return HEAD_PNG, "image/png"
        if path == "/v2/tag/category":
            return []
        if path == "/v2/search":
            return {"hits": [{"project_id": f"P{i}", "slug": f"mod-{i}", "title": f"Mod {i}", "description": "Eine Mod",
                              "icon_url": f"{self.base}/icons/{i}.png", "downloads": 100 - i, "follows": 1,
                              "author": "jemand"} for i in range(3)]}
        return None


def ready(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2) as r:
            return json.loads(r.read())["value"]["ready"]
    except OSError:
        return False


def run(ctx):
    eq, check = ctx.eq, ctx.check
    cat = Catalogue()
    faults = os.path.join(ctx.env.tmp, "page-faults")
    with open(faults, "w") as f:
        f.write("".join(p + "\n" for p in FAULTS))
    # a launcher of its own, under a WebDriver of its own (one session each): the window keeps the code it has
    # fetched before, whatever is loaded anew, and this launcher fetches the listed files only while they fail
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
    launchers = len(ctx.env.launcher_pids())
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=ctx.env.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    s = None

    def shot(name):
        """ctx.shot for this launcher's window."""
        s.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        time.sleep(0.8)
        folder = os.path.join(ctx.env.build, "window-shots")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(s.call("GET", "/screenshot")))
        print(f"     screenshot {path}", flush=True)

    try:
        ctx.wait_until(lambda: ready(port), "the second WebKitWebDriver")
        s = type(ctx.s)(f"http://127.0.0.1:{port}",
                        {"webkitgtk:browserOptions": {"binary": ctx.env.binary, "args": ["--automation"]}})
        app = s.call("GET", "/url").split("?")[0].split("#")[0]

        @check("page code: a page whose chunk and shared chunk failed shows its message; the retry draws the page")
        def _():
            query = urllib.parse.urlencode({"catalogue": cat.base + "/v2"})
            s.call("POST", "/url", {"url": f"{app}?e2e&{query}"})
            s.wait_for("return !!document.querySelector('.content .page[data-page=home]')", "the Home page")
            s.execute(CLICK_NAV, "Entdecken")
            eq(s.wait_for(MESSAGE, "the message in the Discover page's frame"),
               "Diese Seite konnte nicht geladen werden.", "the message")
            # the work after the start has asked for every page's code (the last page's link is there)
            s.wait_for(AFTER_START, "the work after the start", 20)
            eq(s.wait_for(MESSAGE, "the message after the work after the start"),
               "Diese Seite konnte nicht geladen werden.", "the message")
            shot("page-code-failed")
            os.remove(faults)
            eq(s.execute(CLICK_TEXT, ".page-load-failed button", "Erneut versuchen"), True, "the retry button")
            s.wait_for(CARDS, "the Discover page's catalogue after the retry", 15)
            eq(s.execute(MESSAGE), None, "the message after the retry")
            shot("page-code-retried")
            s.execute(CLICK_NAV, "Modpacks")
            s.wait_for(LIBRARY, "the Modpacks page, which shares the chunk", 15)

    finally:
        if os.path.exists(faults):
            os.remove(faults)
        if s:
            s.quit()
        driver.terminate()
        driver.wait(timeout=10)
        ctx.wait_until(lambda: len(ctx.env.launcher_pids()) <= launchers, "the second launcher to end")
        cat.close()
