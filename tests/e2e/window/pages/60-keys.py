"""Number keys in the real window (WebKitGTK): a key switches nothing behind a dialog or the mini-game, the keys typed
right after Ctrl+K land in the palette, and a held key switches once.

A key behind a layer is pressed through WebDriver's key actions. The typing right after Ctrl+K and the held key go
through the X server (XTest), as a keyboard's keys do: WebDriver's key actions reach the page one by one, slower than
a typist, and a second keyDown of a held key sends the page nothing.

The window is loaded with `?e2e&catalogue=<loopback address>` so that the Discover page's searches, which the held
key must not feed, are seen here.
"""
import ctypes
import ctypes.util
import json
import time
import urllib.parse

from loopback import CLICK_NAV, CLICK_TEXT, DISCOVER_CODE, FOCUSED_FIELD, Loopback

ACTIVE = "return document.querySelector('.nav-btn.active .nav-label')?.textContent ?? null"
# notes the focused element's class right after the page's own handling of each Ctrl+K (its work in the same task
# included), before any timer or further event
FOCUS_AFTER_CTRL_K = """
window.__focusAfterCtrlK = [];
window.addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key.toLowerCase() === 'k') {
    queueMicrotask(() => window.__focusAfterCtrlK.push(document.activeElement?.className ?? null));
  }
});
"""


class XKeys:
    """Key events made by the X server for the window that has the keyboard focus (libXtst comes with GTK's X
    libraries). A key pressed again before its release comes as the repeat of a held key."""

    def __init__(self, display):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        t = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x, self.t = x, t
        self.d = x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError(f"cannot open display {display}")

    def focus(self, window):
        self.x.XSetInputFocus(self.d, window, 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.d, 0)

    def send(self, *steps):
        """("down", keysym name) and ("up", keysym name) steps, sent at once."""
        for step, name in steps:
            code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
            self.t.XTestFakeKeyEvent(self.d, code, step == "down", 0)
        self.x.XSync(self.d, 0)

    def close(self):
        self.x.XCloseDisplay(self.d)


class Catalogue(Loopback):
    def route(self, path):
        if path == "/v2/tag/category":
            return []
        if path == "/v2/search":
            return {"hits": []}
        return None


def run(ctx):
    s, eq, check = ctx.s, ctx.eq, ctx.check
    cat = Catalogue()
    app = s.call("GET", "/url").split("?")[0].split("#")[0]
    url = f"{app}?e2e&catalogue={urllib.parse.quote(cat.base + '/v2', safe='')}"
    made = {}
    xkeys = XKeys(ctx.env.display)
    xkeys.focus(ctx.env.x.windows("Morva Launcher")[0])

    def press(key):
        s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
        s.call("DELETE", "/actions")

    def settle():
        s.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")

    def home():
        s.call("POST", "/url", {"url": url})
        s.wait_for("return window.morvaIpc && document.querySelector('.page[data-page=home]')", "the home page")
        settle()  # the page's key listener is set up after its first frame

    def queries():
        return [urllib.parse.parse_qs(urllib.parse.urlsplit(r[1]).query).get("query", [""])[0]
                for r in cat.gets("/v2/search")]

    def open_delete():
        s.execute(CLICK_NAV, "Modpacks")
        s.wait_for("return document.querySelector('.instance-row')", "the instance list")
        eq(s.execute(CLICK_TEXT, ".instance-row", "Tasten-Test"), True, "row clicked")
        s.wait_for("return document.querySelector('.instance-detail h2')?.textContent.includes('Tasten-Test')",
                   "the instance's detail")
        eq(s.execute(CLICK_TEXT, ".instance-detail button", "🗑 Löschen"), True, "delete clicked")
        s.wait_for("return document.querySelector('.confirm-delete')", "the confirmation")
        s.execute("document.querySelector('.confirm-delete').focus()")

    def open_game():
        for _ in range(7):
            s.execute("document.querySelector('.brand').click()")

    # each layer: how it opens (the focus left on a button of it), its key, the page behind it, how it closes
    layers = [
        ("the delete confirmation with the focus on \"Löschen\"", "5", "Modpacks", ".confirm-modal", open_delete,
         ".confirm-cancel"),
        ("the mini-game", "4", "Home", ".creeper-game", open_game, ".creeper-game button[aria-label='Schließen']"),
    ]

    try:
        for name, key, shown, layer, open_layer, close in layers:
            @check(f"keys: \"{key}\" switches nothing behind {name}")
            def _():
                if "id" not in made:
                    inst = ctx.invoke("create_instance", {"name": "Tasten-Test", "versionId": "1.21.4"})
                    if not inst["ok"]:
                        raise AssertionError(f"create_instance: {inst}")
                    made["id"] = inst["value"]["id"]
                home()
                open_layer()
                s.wait_for(f"return document.querySelector({json.dumps(layer)})", name)
                press(key)
                settle()
                eq(s.execute(ACTIVE), shown, f"the page after {key}")
                eq(s.execute(f"return !!document.querySelector({json.dumps(layer)})"), True, f"{name} after {key}")
                ctx.shot(f"keys-{key}-behind")
                s.execute(f"document.querySelector({json.dumps(close)}).click()")
                s.wait_for(f"return !document.querySelector({json.dumps(layer)})", f"{name} to close")
                eq(made["id"] in [i["id"] for i in ctx.invoke("list_instances")["value"]], True, "the instance kept")

        @check("keys: Ctrl+K and \"1.21\" typed at once give the palette the query \"1.21\" and switch no page")
        def _():
            home()
            press("4")
            s.wait_for("return document.querySelector('.content .page[data-page=server]')", "the server page")
            # the engine may hand the page a key only once it has drawn the one before, so the focus is also read
            # as soon as Ctrl+K has been handled, before anything else runs
            s.execute(FOCUS_AFTER_CTRL_K)
            xkeys.send(("down", "Control_L"), ("down", "k"), ("up", "k"), ("up", "Control_L"),
                       *[(step, c) for c in ("1", "period", "2", "1") for step in ("down", "up")])
            s.wait_for("return document.querySelector('.palette-input')", "the palette")
            time.sleep(0.5)  # the keys sent at once have all arrived
            eq(s.execute("return document.querySelector('.palette-input').value"), "1.21", "the query")
            eq(s.execute(ACTIVE), "Server", "the page")
            eq(s.execute("return window.__focusAfterCtrlK"), ["palette-input"], "the focus once Ctrl+K was handled")
            ctx.shot("keys-palette")
            press("\ue00c")  # Escape
            s.wait_for("return !document.querySelector('.palette')", "the palette to close")

        @check("keys: a held \"3\" opens Discover once; its repeats type nothing into the search field until it is "
               "released")
        def _():
            home()
            ctx.wait_until(lambda: s.execute_async(DISCOVER_CODE), "the Discover page's code fetched after the start")
            xkeys.send(("down", "3"))
            s.wait_for("return document.querySelector('.content .page[data-page=discover]')", "the discover page")
            s.wait_for("return document.activeElement?.className === 'search-input'", "the search field's focus")
            xkeys.send(*[("down", "3")] * 5)
            time.sleep(0.6)  # a search follows its field within this delay
            held = s.execute(FOCUSED_FIELD)
            searched = [q for q in queries() if q]
            xkeys.send(("up", "3"))
            eq(held, ["search-input", ""], "the search field while 3 is held")
            eq(searched, [], "queries searched while 3 is held")
            eq(s.execute(ACTIVE), "Entdecken", "the page")
            xkeys.send(("down", "3"), ("up", "3"))
            s.wait_for("return document.activeElement?.value === '3'", "the digit typed after the release")
            ctx.shot("keys-held")
    finally:
        s.call("DELETE", "/actions")
        xkeys.send(("up", "3"))
        if "id" in made:
            ctx.invoke("delete_instance", {"id": made["id"]})
        s.call("POST", "/url", {"url": app})
        s.wait_for("return window.morvaIpc && document.readyState === 'complete'", "the page back without parameters")
        cat.close()
        xkeys.close()
