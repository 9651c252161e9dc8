"""The seconds after the start in the real window: the first instance has three mods from the catalogue and the
user stays on Home. The work after the start asks the catalogue nothing and opens no dialog; the Modpacks page,
once opened, checks its mods for updates itself.
"""
import hashlib
import time
import urllib.parse

from loopback import CLICK_NAV, HEAD_PNG, Loopback

MODS = ["sodium", "lithium", "iris"]
JAR = b"PK a mod from the catalogue"
# the start's own work begins 1.5 s after the page; a few seconds later it is over
SETTLED_S = 8.0


class Catalogue(Loopback):
    def route(self, path):
        if path.startswith("/files/"):
            return JAR, "application/java-archive"
        if path.startswith("/icons/"):
            return HEAD_PNG, "image/png"
        if path.startswith("/v2/project/") and path.endswith("/version"):
            return []
        if path == "/v2/tag/category":
            return []
        if path == "/v2/search":
            return {"hits": []}
        return None


def paths(cat, since):
    """The GET paths the catalogue was asked for since request number `since`, without their queries."""
    return [urllib.parse.urlsplit(r[1]).path for r in cat.requests[since:] if r[0] == "GET"]


def run(ctx):
    s, eq, check = ctx.s, ctx.eq, ctx.check
    cat = Catalogue()
    app = s.call("GET", "/url").split("?")[0].split("#")[0]
    made = {}

    try:
        @check("start: a library whose first instance has catalogue mods; on Home, no page out of sight asks the "
               "catalogue or opens a dialog")
        def _():
            inst = ctx.invoke("create_instance", {"name": "!Start-Test", "versionId": "1.21.4"})
            if not inst["ok"]:
                raise AssertionError(f"create_instance: {inst}")
            made["id"] = inst["value"]["id"]
            eq(ctx.invoke("set_instance_loader", {"id": made["id"], "loader": "fabric"})["ok"], True, "loader")
            for slug in MODS:
                args = {"instance_id": made["id"], "url": f"{cat.base}/files/{slug}.jar", "filename": f"{slug}.jar",
                        "sha1": hashlib.sha1(JAR).hexdigest(), "project_id": f"P-{slug}", "version_id": f"V-{slug}",
                        "version_number": "1.0.0", "project_title": slug, "icon_url": f"{cat.base}/icons/{slug}.png"}
                got = ctx.invoke("install_mod", {"args": args})
                if not got["ok"]:
                    raise AssertionError(f"install_mod {slug}: {got}")
            mods = ctx.invoke("list_instance_mods", {"instanceId": made["id"]})["value"]
            eq(sorted(m["project_id"] for m in mods), sorted(f"P-{m}" for m in MODS), "catalogue ids of the mods")

            before = len(cat.requests)
            s.call("POST", "/url", {"url": f"{app}?e2e&catalogue={urllib.parse.quote(cat.base + '/v2', safe='')}"})
            s.wait_for("return !!window.morvaIpc && document.querySelector('.content .page')?.getAttribute("
                       "'data-page') === 'home'", "the Home page")
            s.execute("window.__dialogs = 0; new MutationObserver(() => { if (document.querySelector("
                      "'.modal-backdrop')) window.__dialogs += 1; }).observe(document.body, "
                      "{ childList: true, subtree: true });")
            time.sleep(SETTLED_S)
            eq([p for p in paths(cat, before) if p.startswith("/v2/project/")], [], "catalogue lookups while on Home")
            eq(s.execute("return window.__dialogs"), 0, "dialogs drawn")
            eq(s.execute("return document.querySelector('.content .page').getAttribute('data-page')"), "home",
               "the shown page")
            eq(s.execute("return [...document.querySelectorAll('.page')].filter((p) => !p.closest('.content'))"
                         ".length"), 0, "pages drawn outside the content area")
            ctx.shot("start-home-settled")

        @check("start: the Modpacks page, opened, checks its three catalogue mods itself")
        def _():
            before = len(cat.requests)
            s.execute(CLICK_NAV, "Modpacks")
            s.wait_for("return [...document.querySelectorAll('.content .instance-row .instance-name')]"
                       ".some((n) => n.textContent === '!Start-Test')", "the instance's row")
            s.execute("[...document.querySelectorAll('.content .instance-row')].find((r) => r.textContent"
                      ".includes('!Start-Test')).click()")
            s.wait_for("return document.querySelectorAll('.content .installed-mod-row').length === 3", "its mods")
            ctx.wait_until(lambda: len([p for p in paths(cat, before) if p.endswith("/version")]) == 3,
                           "one version lookup per catalogue mod")
            ctx.shot("start-library-mods")
    finally:
        if made.get("id"):
            ctx.invoke("delete_instance", {"id": made["id"]})
        s.call("POST", "/url", {"url": app})
        cat.close()
