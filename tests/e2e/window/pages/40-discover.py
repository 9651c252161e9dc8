"""The discover page in the real window, against a catalogue served on 127.0.0.1.

The page reads the catalogue itself (not through the backend), so MORVA_TEST_ENDPOINTS does not reach it: the
window is loaded with `?e2e&catalogue=<loopback address>`, which the page's catalogue client honours for a loopback
address only. The mod file's address points at the same loopback server, so the backend's install downloads it
from there.
"""
import hashlib
import json
import os
import time
import urllib.parse

from loopback import CLICK_NAV, CLICK_TEXT, DISCOVER_CODE, FOCUSED_FIELD, HEAD_PNG, Loopback

JAR = b"PK fake lithium mod"
MANY = 1000

# creates arguments[0] instances at once; resolves with their ids, or with the failure's text
CREATE_MANY = """
const [n, done] = arguments;
const made = Array.from({ length: n }, (_, i) =>
  window.morvaIpc.invoke('create_instance', { name: 'Viele ' + String(i).padStart(4, '0'), versionId: '1.21.4' }));
Promise.all(made).then((list) => done(list.map((i) => i.id)), (e) => done(String(e)));
"""
DELETE_MANY = """
const [ids, done] = arguments;
Promise.all(ids.map((id) => window.morvaIpc.invoke('delete_instance', { id }))).then(() => done(true), (e) => done(String(e)));
"""
ASIDE_ROWS = "return document.querySelectorAll('.discover-aside .instance-row').length"


class Catalogue(Loopback):
    def route(self, path):
        b = self.base
        if path == "/files/lithium-0.14.3.jar":
            return JAR, "application/java-archive"
        if path.startswith("/icons/"):
            return HEAD_PNG, "image/png"
        if path == "/v2/tag/category":
            return [{"name": "optimization", "project_type": "mod", "header": "categories"},
                    {"name": "fabric", "project_type": "mod", "header": "loaders"}]
        if path == "/v2/search":
            return {"hits": [
                {"project_id": "gvQqBUqZ", "slug": "lithium", "title": "Lithium", "description": "Schneller Server-Tick",
                 "icon_url": b + "/icons/lithium.png", "downloads": 31_400_000, "follows": 12_100, "author": "caffeine"},
                {"project_id": "EVIL0001", "slug": "evil", "title": "<img src=x onerror=\"window.__pwned=1\">",
                 "description": "<b>fett</b>", "downloads": 12, "follows": 3, "author": "x"},
            ]}
        if path == "/v2/project/lithium/version":
            return [{"id": "LITH-1", "project_id": "gvQqBUqZ", "name": "Lithium 0.14", "version_number": "0.14.3",
                     "version_type": "release", "loaders": ["fabric"], "game_versions": ["1.21.4"],
                     "files": [{"url": b + "/files/lithium-0.14.3.jar", "filename": "lithium-0.14.3.jar",
                                "primary": True, "hashes": {"sha1": hashlib.sha1(JAR).hexdigest()}}],
                     "dependencies": []}]
        if path == "/v2/projects":
            return [{"id": "gvQqBUqZ", "title": "Lithium", "icon_url": b + "/icons/lithium.png"}]
        return None


def run(ctx):
    s, eq, check = ctx.s, ctx.eq, ctx.check
    cat = Catalogue()
    start = s.call("GET", "/url")
    app = start.split("?")[0].split("#")[0]
    made = {}

    try:
        @check("discover: the page searches the catalogue and shows its cards in the window")
        def _():
            inst = ctx.invoke("create_instance", {"name": "Entdecken-Test", "versionId": "1.21.4"})
            if not inst["ok"]:
                raise AssertionError(f"create_instance: {inst}")
            made["id"] = inst["value"]["id"]
            eq(ctx.invoke("set_instance_loader", {"id": made["id"], "loader": "fabric"})["ok"], True, "loader")
            made["url"] = f"{app}?e2e&catalogue={urllib.parse.quote(cat.base + '/v2', safe='')}"
            s.call("POST", "/url", {"url": made["url"]})
            s.wait_for("return window.morvaIpc && document.querySelector('.nav-btn')", "the page after loading")
            s.execute(CLICK_NAV, "Entdecken")
            s.wait_for("return document.querySelectorAll('.instance-row').length > 0", "the instance list")
            # earlier checks may have left instances before this one: choose it as the target
            eq(s.execute(CLICK_TEXT, ".instance-row", "Entdecken-Test"), True, "target clicked")
            s.wait_for("return document.querySelectorAll('.mod-card').length === 2", "the catalogue's cards")
            time.sleep(0.5)  # the search for the chosen target has gone out
            eq(s.execute("return [...document.querySelectorAll('.mod-card-title')].map((e) => e.textContent)"),
               ["Lithium", "<img src=x onerror=\"window.__pwned=1\">"], "card titles, markup as text")
            eq(s.execute("return window.__pwned === undefined"), True, "catalogue markup ran")
            eq(s.execute("return document.querySelector('.instance-row.active .instance-name').textContent"),
               "Entdecken-Test", "target")
            searches = cat.gets("/v2/search")
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(searches[-1][1]).query)
            eq(json.loads(query["facets"][0]),
               [["project_type:mod"], ["categories:fabric"], ["versions:1.21.4"]], "facets")
            maker = os.environ.get("MORVA_MAKER_DOWNLOAD_BASE") or "https://dl.morva.art"
            eq({r[2] for r in cat.gets("/v2/")}, {f"art.morva.launcher/0.5 ({urllib.parse.urlsplit(maker).netloc})"},
               "User-Agent of the catalogue requests")
            s.wait_for("return [...document.querySelectorAll('.mod-card img')].every((i) => i.complete)", "icons")
            time.sleep(0.3)
            ctx.shot("discover")

        @check("discover: a mod installed from the detail dialog lands in the instance's mods")
        def _():
            if "id" not in made:
                raise AssertionError("no instance from the check before")
            eq(s.execute(CLICK_TEXT, ".mod-card", "Lithium"), True, "card clicked")
            s.wait_for("return document.querySelectorAll('.modal .mod-version-row').length === 1", "the versions")
            ctx.shot("discover-detail")
            eq(s.execute(CLICK_TEXT, ".modal .mod-version-row button", "Installieren"), True, "install clicked")
            s.wait_for("""const b = document.querySelector('.modal .mod-version-row button');
                return (b && b.textContent === '✓ Installiert') ||
                  (document.querySelector('.modal .error-box') || {}).textContent""", "the install to end")
            eq(s.execute("return document.querySelector('.modal .mod-version-row button').textContent"),
               "✓ Installiert", "button after the install")
            mods = ctx.invoke("list_instance_mods", {"instanceId": made["id"]})
            eq([(m["filename"], m["project_id"], m["version_id"], m["project_title"]) for m in mods["value"]],
               [("lithium-0.14.3.jar", "gvQqBUqZ", "LITH-1", "Lithium")], "installed mods")
            with open(ctx.env.root("instances", made["id"], "mods", "lithium-0.14.3.jar"), "rb") as f:
                eq(f.read(), JAR, "the mod file")
            s.execute(CLICK_TEXT, ".modal button", "Schließen")
            s.wait_for("return document.querySelector('.mod-card.is-installed') !== null", "the installed badge")
            ctx.shot("discover-installed")

        @check("discover: the key 3 opens the page with an empty search field and no search for 3, on a first and a "
               "later visit; a digit typed there stays in the field")
        def _():
            s.call("POST", "/url", {"url": made["url"]})
            s.wait_for("return window.morvaIpc && document.querySelector('.page[data-page=home]')", "the home page")
            ctx.wait_until(lambda: s.execute_async(DISCOVER_CODE), "the Discover page's code fetched after the start")

            def press(key):
                s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
                    {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
                s.call("DELETE", "/actions")

            def queries():
                return [urllib.parse.parse_qs(urllib.parse.urlsplit(r[1]).query).get("query", [""])[0]
                        for r in cat.gets("/v2/search")]

            for visit in ("first visit", "later visit"):
                if visit == "later visit":
                    s.execute(CLICK_NAV, "Home")
                    s.wait_for("return document.querySelector('.page[data-page=home]') !== null", "the home page")
                before = len(queries())
                press("3")
                s.wait_for("return document.querySelector('.content .page[data-page=discover]') !== null",
                           f"the discover page ({visit})")
                s.wait_for("return document.activeElement?.className === 'search-input'",
                           f"the search field's focus ({visit})")
                eq(s.execute(FOCUSED_FIELD), ["search-input", ""], f"focused field ({visit})")
                ctx.wait_until(lambda: len(queries()) > before, f"the page's search ({visit})")
                time.sleep(0.6)  # a search for a chosen target would follow within its delay
                eq(queries()[before:], [""] * (len(queries()) - before), f"queries searched ({visit})")

            before = len(queries())
            press("7")
            s.wait_for("return document.activeElement?.value === '7'", "the digit in the search field")
            ctx.wait_until(lambda: len(queries()) > before, "the search for the typed digit")
            eq((s.execute("return document.querySelector('.content .page').dataset.page"), queries()[-1]),
               ("discover", "7"), "page and last query after typing 7")
            ctx.shot("discover-key")

        @check(f"discover: with {MANY} more instances the side column draws only the rows in view")
        def _():
            ids = s.execute_async(CREATE_MANY, MANY)
            if not isinstance(ids, list):
                raise AssertionError(f"create_instance: {ids}")
            made["many"] = ids
            s.execute(CLICK_NAV, "Home")
            s.wait_for("return document.querySelector('.page[data-page=home]') !== null", "the home page")
            s.execute(CLICK_NAV, "Entdecken")
            s.wait_for(ASIDE_ROWS + " > 0", "the side column's rows", 60)
            drawn = s.execute(ASIDE_ROWS)
            if not 3 < drawn < 40:
                raise AssertionError(f"rows in the document: {drawn}")
            eq(s.execute("return document.querySelectorAll('.discover-aside .instance-row.active').length"), 1,
               "the target's row")
            eq(s.execute("return document.querySelector('.discover-aside').scrollTop"), 0, "the side column at its top")
            ctx.shot("discover-many")
            # at the end of the list: other rows, still a few, and a click there chooses the target
            s.execute("const a = document.querySelector('.discover-aside'); a.scrollTop = a.scrollHeight;")
            s.wait_for(f"return +document.querySelector('.discover-aside .instance-row').dataset.index > {MANY - 40}",
                       "the rows at the end")
            last = s.execute("const rows = document.querySelectorAll('.discover-aside .instance-row');"
                             "const row = rows[rows.length - 1]; row.click();"
                             "return row.querySelector('.instance-name').textContent")
            s.wait_for("return document.querySelector('.discover-aside .instance-row.active .instance-name')"
                       f"?.textContent === {json.dumps(last)}", "the chosen row")
            drawn = s.execute(ASIDE_ROWS)
            if not 3 < drawn < 40:
                raise AssertionError(f"rows in the document at the end: {drawn}")
    finally:
        if "id" in made:
            ctx.invoke("delete_instance", {"id": made["id"]})
        if "many" in made:
            s.execute_async(DELETE_MANY, made["many"])
        s.call("POST", "/url", {"url": app})
        s.wait_for("return window.morvaIpc && document.readyState === 'complete'", "the page back without parameters")
        cat.close()
