"""The library page in the real window, driven by clicks and typing only: create an instance, launch it and follow
its progress and log, stop it; a game that exits 1 after an out-of-memory line opens the crash dialog, whose repair
raises the stored RAM."""
import os
import time

# Every text the action area of the detail pane shows, and whether a progress bar was there, as it changes.
WATCH_ACTIONS = """
window.__libSeen = [];
const note = () => {
  const a = document.querySelector('.instance-detail .actions');
  const text = a ? a.innerText.trim() : '';
  const bar = !!document.querySelector('.instance-detail .progress-bar');
  const last = window.__libSeen[window.__libSeen.length - 1];
  if (!last || last[0] !== text || last[1] !== bar) window.__libSeen.push([text, bar]);
};
if (window.__libObserver) window.__libObserver.disconnect();
window.__libObserver = new MutationObserver(note);
window.__libObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
note();
"""

LOG_LINES = "return [...document.querySelectorAll('.log-pane .log-line')].map((e) => [e.className, e.textContent])"
ACTIONS = "const a = document.querySelector('.instance-detail .actions'); return a ? a.innerText.trim() : null"


def run(ctx):
    s, env, eq, wait_until = ctx.s, ctx.env, ctx.eq, ctx.wait_until
    fake = ctx.fake_services
    created = {}

    def find_ref(xpath, what, limit=15.0):
        """The WebDriver reference of the first element at `xpath`, waiting for it to appear."""
        end = time.monotonic() + limit
        while True:
            try:
                return s.call("POST", "/element", {"using": "xpath", "value": xpath})
            except Exception as e:  # noqa: BLE001 - not there yet
                if time.monotonic() > end:
                    raise AssertionError(f"gave up waiting for {what}: {e}") from None
                time.sleep(0.1)

    def find(xpath, what, limit=15.0):
        return next(iter(find_ref(xpath, what, limit).values()))

    def click(xpath, what):
        s.call("POST", f"/element/{find(xpath, what)}/click", {})

    def type_into(xpath, text, what):
        s.call("POST", f"/element/{find(xpath, what)}/value", {"text": text})

    def button(text):
        return f"//button[normalize-space(.)='{text}']"

    def instances():
        data = env.instances_file()
        return data["instances"] if isinstance(data, dict) else data

    def stored(inst_id):
        return next(i for i in instances() if i["id"] == inst_id)

    def shot(name):
        # the window's frame reaches the screenshot a little after the page changed
        s.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        time.sleep(0.8)
        ctx.shot(name)

    def created_id():
        """The instance the create check made."""
        inst = created.get("id")
        if inst is None:
            raise AssertionError("no instance was created")
        return inst

    def fake_game(inst, name, text):
        """What the fake game does for `inst`: its exit `mode`, the `log` it prints."""
        with open(os.path.join(env.games, f"{inst}.{name}"), "w") as f:
            f.write(text)

    def wait_actions(text, what, limit=30.0):
        wait_until(lambda: s.execute(ACTIONS) == text, what, limit=limit)

    def idle():
        lines = (s.execute(ACTIONS) or "").split("\n")
        return len(lines) == 3 and lines[0].startswith("🚀 Auf ") and lines[1:] == ["▶ Spielen", "🗑 Löschen"]

    @ctx.check("library: an account is active for the page's launches")
    def _():
        accounts = ctx.invoke("list_accounts")["value"]
        if not accounts["active_uuid"]:
            env.services.sign_in.mode = "code"
            eq(ctx.invoke("auth_open_window"), {"ok": True, "value": None}, "auth_open_window")
            wait_until(lambda: ctx.invoke("list_accounts")["value"]["active_uuid"], "the signed-in account")
        # the page reloads its accounts view on auth:success; give it the moment it needs
        time.sleep(0.5)

    @ctx.check("library: a new vanilla instance is created from the dialog by clicks and typing")
    def _():
        click("//button[contains(@class,'nav-btn')][.//span[normalize-space(.)='Modpacks']]", "the Modpacks button")
        s.wait_for("return document.querySelector('.page[data-page=library]')", "the library page")
        click(button("+ Neues Modpack"), "the create button")
        type_into("//input[@id='create-name']", "Fensterwelt", "the name field")
        # the centred dialog grows when the version list arrives: choose the loader once it stands
        find(f"//div[contains(@class,'version-row') and contains(@class,'active')]"
             f"[.//span[normalize-space(.)='{fake.GAME_VERSION}']]", "the selected game version")
        chosen = "//button[@data-loader='vanilla' and contains(@class,'active')]"
        for attempt in range(3):
            click("//button[@data-loader='vanilla']", "the Vanilla loader")
            try:
                find(chosen, "the Vanilla loader chosen", limit=2.0)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        click(button("Erstellen"), "Erstellen")
        find("//div[contains(@class,'instance-row')][.//div[contains(@class,'instance-name')]"
             "[normalize-space(.)='Fensterwelt']]", "the new row")
        made = [i for i in instances() if i["name"] == "Fensterwelt"]
        eq([(i["version_id"], i["loader"]) for i in made], [(fake.GAME_VERSION, "vanilla")], "stored instance")
        created["id"] = made[0]["id"]

    @ctx.check("library: ▶ Spielen shows the install stages, then the running game's log; ⏹ Stoppen ends it")
    def _():
        inst = created_id()
        fake_game(inst, "mode", "stay")
        # an earlier launch may have installed the version: without its marker and client jar it is checked
        # again and its stages are counted
        for name in (".installed-v1", f"{fake.GAME_VERSION}.jar"):
            path = env.root("versions", fake.GAME_VERSION, name)
            if os.path.exists(path):
                os.remove(path)
        click(f"//div[@data-instance='{inst}' and contains(@class,'instance-row')]", "the new row")
        wait_until(idle, "the idle buttons")
        s.execute(WATCH_ACTIONS)
        # on loopback every stage can pass within one frame: the client jar comes late, so that a counted stage
        # stands long enough to be drawn
        client_jar = "/meta/v1/objects/client.jar"
        env.services.slow(client_jar, 1.0)
        try:
            click(button("▶ Spielen"), "▶ Spielen")
            wait_actions("⏹ Stoppen", "the running game")
        finally:
            env.services.slow(client_jar, 0)
        seen = s.execute("return window.__libSeen")
        texts = [t for t, _ in seen]
        if "starting" not in texts:
            raise AssertionError(f"no first stage among {seen}")
        stages = [(t, bar) for t, bar in seen if "/" in t]
        if not stages or not all(bar for _, bar in stages):
            raise AssertionError(f"no counted install stage with a progress bar among {seen}")
        wait_until(lambda: len(s.execute(LOG_LINES)) >= 3, "three log lines")
        # stdout and stderr are read side by side: their lines may interleave either way
        eq(sorted(s.execute(LOG_LINES), key=lambda e: e[1]),
           [["log-line stdout", "[Render thread/INFO]: Stopping!"],
            ["log-line stderr", "[Render thread/WARN]: Grüße \ufffd aus dem Spiel"],
            ["log-line stdout", "[main/INFO]: Loading the fake game"]], "log lines with their streams")
        eq(s.execute(f"return document.querySelector(\"[data-instance='{inst}'] .dot\")?.title"), "Läuft", "row dot")
        wait_until(lambda: env.game_pids(), "the game process")
        s.execute("document.querySelector('[data-card=log]').scrollIntoView()")
        shot("library-running")
        click(button("⏹ Stoppen"), "⏹ Stoppen")
        wait_until(idle, "the idle buttons after the stop")
        wait_until(lambda: not env.game_pids(), "the game process to end")
        eq(s.execute("return document.querySelector('.crash-modal') === null"), True, "no crash dialog after a stop")

    @ctx.check("library: a game that exits 1 after an out-of-memory line opens the crash dialog; its repair raises the RAM")
    def _():
        inst = created_id()
        fake_game(inst, "mode", "1")
        fake_game(inst, "log", "[Render thread/ERROR]: Crashed\njava.lang.OutOfMemoryError: Java heap space\n")
        before = stored(inst)["max_ram_mb"]
        click(button("▶ Spielen"), "▶ Spielen")
        find("//div[contains(@class,'crash-modal')]", "the crash dialog", limit=40)
        desc = find("//div[contains(@class,'crash-issue')][.//div[normalize-space(.)='Nicht genug RAM']]"
                    "//div[contains(@class,'crash-issue-desc')]", "the out-of-memory finding")
        eq(s.call("GET", f"/element/{desc}/text"),
           f"Erhöht max RAM von {before / 1024:.1f} GB auf {min(32768, before + 2048) / 1024:.1f} GB",
           "the finding's description")
        shot("library-crash")
        click(button("RAM erhöhen"), "RAM erhöhen")
        find("//div[contains(@class,'crash-issue') and contains(@class,'fixed')]"
             "[.//div[normalize-space(.)='Nicht genug RAM']]", "the repaired finding")
        eq(stored(inst)["max_ram_mb"], min(32768, before + 2048), "stored maximum RAM")
        click(button("Schließen"), "Schließen")
        wait_until(lambda: s.execute("return document.querySelector('.crash-modal') === null"), "the dialog to close")

    @ctx.check("library: dragging the Max RAM slider stores the value when the pointer is released")
    def _():
        inst = created_id()
        before = stored(inst)
        origin = find_ref("//div[@data-ram='max']//input", "the Max slider")
        s.execute("arguments[0].scrollIntoView({ block: 'center' })", origin)
        # from the slider's left end to its middle: about 16 GB on a 1 to 32 GB scale
        width = s.execute("return arguments[0].getBoundingClientRect().width", origin)
        s.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                                 "actions": [
            {"type": "pointerMove", "origin": origin, "x": int(-width / 2) + 8, "y": 0},
            {"type": "pointerDown", "button": 0},
            {"type": "pointerMove", "origin": origin, "x": 0, "y": 0, "duration": 200},
            {"type": "pointerUp", "button": 0}]}]})
        s.call("DELETE", "/actions")
        wait_until(lambda: stored(inst)["max_ram_mb"] != before["max_ram_mb"], "the stored maximum to change")
        after = stored(inst)
        shown = s.execute("return document.querySelector(\"[data-ram='max'] .ram-value-num\").textContent")
        eq((after["min_ram_mb"], shown), (before["min_ram_mb"], format(after["max_ram_mb"] / 1024, "g")
                                                                 if after["max_ram_mb"] % 1024 == 0
                                                                 else f"{after['max_ram_mb'] / 1024:.1f}"),
           "stored minimum and shown maximum")
        if not 12288 <= after["max_ram_mb"] <= 20480:
            raise AssertionError(f"maximum after a drag to the middle: {after['max_ram_mb']}")
