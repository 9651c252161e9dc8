"""Home, Server, Team, Stats, Settings and Tuning in the real window (WebKitGTK).

The page asks the server-status service and the rank list itself, so the window is loaded with
`?e2e&status=<loopback>&ranks=<loopback>/ranks.json`, which the page honours for a loopback address only; a
small server here answers both. Each page is opened from the sidebar, checked and photographed.
"""
import base64
import json
import urllib.parse

from loopback import CLICK_NAV, CLICK_TEXT, HEAD_PNG, Loopback

ICON = "data:image/png;base64," + base64.b64encode(HEAD_PNG).decode()

STATUS = {
    "online": True, "host": "evil.example", "port": 1234, "icon": ICON,
    "motd": {"clean": ["Willkommen auf <b>Morva</b>", "Zeile zwei"]},
    "version": {"name_clean": "1.21.4"},
    "players": {"online": 3, "max": 50, "list": [
        {"uuid": "p-1", "name_clean": "Steve"}, {"uuid": "p-2", "name_clean": "<i>Alex</i>"},
        {"uuid": "p-3", "name_clean": "Notch"}]},
}
RANKS = {"ranks": {}, "players": [
    {"uuid": "u-1", "username": "zora", "rank": "mod"},
    {"uuid": "u-2", "username": "Anna", "rank": "admin"},
    {"uuid": "u-3", "username": "bo", "rank": "owner"},
]}


class Services(Loopback):
    def route(self, path):
        if path.startswith("/v2/status/java/"):
            return STATUS
        if path == "/ranks.json":
            return RANKS
        return None


TEXTS = "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)"

# the page fades in when shown; a screenshot waits for the end of it
FADED_IN = "const p = document.querySelector('.content .page'); return !!p && getComputedStyle(p).opacity === '1'"


def run(ctx):
    s, eq, check = ctx.s, ctx.eq, ctx.check
    svc = Services()
    start = s.call("GET", "/url")
    app = start.split("?")[0].split("#")[0]
    made = {}

    def texts(selector):
        return s.execute(TEXTS, selector)

    def shot(name):
        s.wait_for(FADED_IN, "the page to fade in")
        ctx.shot(name)

    def played():
        """The play target (newest played, else the first instance) and the recently played names, as the page
        picks them; other page checks may have created and played instances before these run."""
        insts = ctx.invoke("list_instances")["value"]
        recent = sorted((i for i in insts if i.get("last_played")), key=lambda i: i["last_played"], reverse=True)
        return (recent[0] if recent else insts[0])["name"], [i["name"] for i in recent[:4]]

    def show(label, selector):
        s.execute(CLICK_NAV, label)
        s.wait_for(f"return document.querySelector({json.dumps(selector)})", f"{label} to show")

    try:
        @check("pages: home greets, shows the live status and the play button on the own server")
        def _():
            inst = ctx.invoke("create_instance", {"name": "Seiten-Test", "versionId": "1.21.4"})
            if not inst["ok"]:
                raise AssertionError(f"create_instance: {inst}")
            made["id"] = inst["value"]["id"]
            query = urllib.parse.urlencode({"status": svc.base, "ranks": svc.base + "/ranks.json"})
            s.call("POST", "/url", {"url": f"{app}?e2e&{query}"})
            s.wait_for("return document.querySelector('.server-widget .sw-info')", "the server widget")
            eq(texts(".sw-name, .sw-info"), ["play.morva.art", "3 Spieler online"], "widget")
            eq(s.execute("return document.querySelector('.hero-xl-sub').textContent"),
               "play.morva.art ist online — 3 Spieler warten auf dich!", "subtitle")
            target, recent = played()
            eq(s.execute("return document.querySelector('.hero-play').title"),
               f'Startet "{target}" und joint direkt auf play.morva.art', "play button")
            eq(texts(".recent-card-name, .empty-state .hint"), recent or ["Noch nichts gespielt."], "recently played")
            if not svc.gets("/v2/status/java/play.morva.art?query=false"):
                raise AssertionError(f"status requests: {svc.requests}")
            shot("pages-home")

        @check("pages: server shows status, MOTD as text, players and the join area")
        def _():
            show("Server", ".status-pill.online")
            eq(s.execute("return document.querySelector('.server-motd').innerText"),
               "Willkommen auf <b>Morva</b>\nZeile zwei", "MOTD")
            eq(texts(".online-chip span"), ["Steve", "<i>Alex</i>", "Notch"], "players")
            eq(s.execute("return document.querySelector('.online-chip').getAttribute('href')"),
               "https://namemc.com/profile/p-1", "profile link")
            eq(texts(".join-picker-name"), [played()[0]], "selected instance")
            eq(s.execute("return document.querySelector('.join-btn').disabled"), False, "join enabled")
            shot("pages-server")

        @check("pages: team groups the rank list")
        def _():
            show("Team", ".rank-group")
            eq(texts(".rank-pill"), ["Owner", "Mod"], "groups")
            eq(texts(".player-chip-name"), ["Anna", "bo", "zora"], "members")
            shot("pages-team")

        @check("pages: stats counts the instances")
        def _():
            show("Statistik", ".stat-tile")
            nums = texts(".stat-num")
            eq(nums[0], str(len(ctx.invoke("list_instances")["value"])), "instance tile")
            shot("pages-stats")

        @check("pages: settings saves a preset through the backend")
        def _():
            show("Einstellungen", ".preset-card")
            before = ctx.invoke("get_settings")["value"]
            eq(s.execute(CLICK_TEXT, ".preset-card", "Viel"), True, "preset clicked")
            s.wait_for("return document.querySelector('.saved-pill')", "the saved pill")
            after = ctx.invoke("get_settings")["value"]
            eq(after["default_max_ram_mb"], 12288, "saved maximum")
            eq({k: v for k, v in after.items() if k not in ("default_max_ram_mb", "default_min_ram_mb")},
               {k: v for k, v in before.items() if k not in ("default_max_ram_mb", "default_min_ram_mb")},
               "other fields kept")
            eq(texts(".about-grid .mono")[1], "linux-x64", "build")
            shot("pages-settings")
            ctx.invoke("save_settings", {"settings": before})

        @check("pages: tuning lists its sections for the chosen instance")
        def _():
            show("Tuning", ".tuning-section")
            eq(len(texts(".tuning-section-title")), 9, "sections")
            s.wait_for("return document.querySelector('.tuning-select') && document.querySelector('.tuning-select').value",
                       "an instance to be chosen")
            s.wait_for("return [...document.querySelectorAll('[data-section=packs] .hint')]"
                       ".some((e) => e.textContent === 'Keine Resource Packs gefunden.')", "the empty pack list")
            eq(texts(".ram-zone-badge"), ["✅ OPTIMAL"], "RAM zone of a new instance")
            shot("pages-tuning")
    finally:
        if "id" in made:
            ctx.invoke("delete_instance", {"id": made["id"]})
        s.call("POST", "/url", {"url": app})
        svc.close()
