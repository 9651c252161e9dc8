#!/usr/bin/env python3
"""The launcher's real window under Xvfb, driven through WebKitWebDriver.

usage: window_test.py <build dir>

Starts Xvfb and WebKitWebDriver, which starts <build dir>/morva-launcher-e2e with a temporary HOME and data
directory, a fake xdg-open and a fake java first on PATH and MORVA_TEST_ENDPOINTS pointing every outside service
at the loopback fakes of fake_services.py. Prints one line per check and closes with "N passed, N failed".
The page checks live in pages/*.py, one module per page, each with run(ctx) (see PageContext); they run in
file-name order after the core checks. WINDOW_PAGES=<name part,...> runs only the matching page modules after the
first check (for quick runs while a page is built).
"""
import base64
import calendar
import ctypes
import ctypes.util
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))

sys.path.insert(0, HERE)

from xvfb import start_xvfb  # noqa: E402
import fake_services  # noqa: E402
import importlib.util  # noqa: E402

# ---------------------------------------------------------------------------------------------------------------
# A small W3C WebDriver client.


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, base, capabilities):
        self.base = base
        value = self._request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        self.id = value["sessionId"]
        self.call("POST", "/timeouts", {"script": 30000, "pageLoad": 30000})

    def _request(self, method, path, body=None, timeout=90):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                answer = json.loads(r.read().decode() or "{}")
        except urllib.error.HTTPError as e:
            answer = json.loads(e.read().decode() or "{}")
            v = answer.get("value", {})
            raise WebDriverError(f"{method} {path}: {v.get('error')}: {v.get('message')}") from None
        return answer.get("value")

    def call(self, method, path, body=None):
        return self._request(method, f"/session/{self.id}{path}", body)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, script, what, limit=30.0):
        end = time.monotonic() + limit
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError(f"gave up waiting for {what}")
            time.sleep(0.1)

    def quit(self):
        try:
            self._request("DELETE", f"/session/{self.id}")
        except (WebDriverError, OSError):
            pass


INVOKE = """
const [command, args, done] = arguments;
window.morvaIpc.invoke(command, args).then(
  (value) => done({ ok: true, value }),
  (error) => done({ ok: false, type: typeof error, error: typeof error === 'string' ? error : String(error) }));
"""

# The key order as the page sees it (WebDriver's own serialisation does not keep it).
INVOKE_KEYS = """
const [command, args, done] = arguments;
window.morvaIpc.invoke(command, args).then((value) => done(Object.keys(Array.isArray(value) ? value[0] : value)),
                                           (error) => done(String(error)));
"""

INVOKE_ALL_KEYS = """
const [command, args, done] = arguments;
window.morvaIpc.invoke(command, args).then((value) => done(value.map((v) => Object.keys(v))), (error) => done(String(error)));
"""

OPEN_URL = """
const [url, done] = arguments;
window.morvaIpc.openUrl(url).then(
  (value) => done({ ok: true, value }),
  (error) => done({ ok: false, type: typeof error, error: typeof error === 'string' ? error : String(error) }));
"""

FETCH = """
const [path, done] = arguments;
fetch(path).then(async (r) => done({ status: r.status, type: r.headers.get('content-type'), text: await r.text() }),
                 (e) => done({ status: -1, type: null, text: String(e) }));
"""

# ---------------------------------------------------------------------------------------------------------------
# Fixtures: Xvfb, the fake sign-in host, the fake xdg-open, WebKitWebDriver.


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class XDisplay:
    """The few libX11 calls the checks need: top-level windows by title, and closing one as a window manager
    does (WM_DELETE_WINDOW). libX11 comes with GTK, so no further package is needed."""

    def __init__(self, name):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(XEvent)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A window can go between listing and asking for its name (BadWindow); Xlib's default handler would end
        # this process, so errors are ignored and such a window simply has no name.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [handler_type]
        self._ignore_errors = handler_type(lambda display, event: 0)
        x.XSetErrorHandler(self._ignore_errors)
        self.x = x
        self.d = x.XOpenDisplay(name.encode())
        if not self.d:
            raise RuntimeError(f"cannot open display {name}")

    def windows(self, title):
        x, d = self.x, self.d
        x.XSync(d, 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return []
        found = []
        for i in range(count.value):
            name = ctypes.c_char_p()
            if x.XFetchName(d, children[i], ctypes.byref(name)) and name.value is not None:
                if name.value.decode(errors="replace") == title:
                    found.append(children[i])
                x.XFree(name)
        if children:
            x.XFree(children)
        return found

    def close(self, window):
        x, d = self.x, self.d
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
        x.XSync(d, 0)




class Env:
    def __init__(self, build):
        self.build = build
        self.binary = os.path.join(build, "morva-launcher-e2e")
        self.tmp = tempfile.mkdtemp(prefix="morva-window-")
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.tmp, "data")
        self.xdg_log = os.path.join(self.tmp, "xdg-open.log")
        fake_bin = os.path.join(self.tmp, "bin")
        runtime = os.path.join(self.tmp, "run")
        for d in (self.home, self.data, fake_bin):
            os.makedirs(d)
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(fake_bin, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.xdg_log}"\n')
        os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)
        # The game's java: in the Java folder and first on PATH, so no installed Java is ever chosen.
        self.games = os.path.join(self.tmp, "games")
        jvm_root = os.path.join(self.tmp, "jvm")
        java = os.path.join(jvm_root, "fake-jdk-21", "bin", "java")
        fake_services.fake_java(java, self.games)
        os.symlink(java, os.path.join(fake_bin, "java"))

        self.services = fake_services.FakeServices()
        self.services.serve_game()
        self.services.serve_fabric()
        endpoints = os.path.join(self.tmp, "endpoints.json")
        with open(endpoints, "w") as f:
            json.dump(self.services.endpoints(jvm_root), f)

        self.xvfb, self.display = start_xvfb()
        self.x = XDisplay(self.display)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "MORVA_", "WAYLAND_")) and k != "JAVA_HOME"
                    and k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        self.env.update({
            "HOME": self.home, "XDG_DATA_HOME": self.data, "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"), "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.display, "PATH": fake_bin + os.pathsep + os.environ.get("PATH", ""),
            "MORVA_TEST_ENDPOINTS": endpoints, "MORVA_LOG": "info",
        })
        self.driver_port = free_port()
        self.driver_log = open(os.path.join(self.tmp, "driver.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.driver_port}"], env=self.env,
                                       stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.driver_port}"
        end = time.monotonic() + 20
        while True:
            try:
                with urllib.request.urlopen(self.base + "/status", timeout=2) as r:
                    if json.loads(r.read())["value"]["ready"]:
                        break
            except OSError:
                pass
            if time.monotonic() > end:
                raise RuntimeError("WebKitWebDriver did not start")
            time.sleep(0.1)

    def session(self):
        return Session(self.base, {"webkitgtk:browserOptions": {"binary": self.binary, "args": ["--automation"]}})

    def xdg_calls(self):
        try:
            with open(self.xdg_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def launcher_pids(self):
        """The running launcher processes of this test (by executable and HOME)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.basename(os.readlink(f"/proc/{entry}/exe")) != "morva-launcher-e2e":
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if f"HOME={self.home}".encode() in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                continue
        return pids

    def game_pids(self):
        """The fake games of this test that still run (their pids as the fake java recorded them)."""
        try:
            with open(os.path.join(self.games, "pids")) as f:
                recorded = [int(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        alive = []
        for pid in recorded:
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"HOME={self.home}".encode() in f.read().split(b"\0"):
                        alive.append(pid)
            except OSError:
                continue
        return alive

    def root(self, *parts):
        """A path below the launcher's data root."""
        return os.path.join(self.data, "MorvaLauncher", *parts)

    def instances_file(self):
        with open(os.path.join(self.data, "MorvaLauncher", "instances.json")) as f:
            return json.load(f)

    def close(self):
        for proc in (self.driver, self.xvfb):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        for pid in self.game_pids():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        self.services.close()
        self.driver_log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


# ---------------------------------------------------------------------------------------------------------------
# The checks.

results = []


def check(name):
    def run(fn):
        try:
            fn()
            results.append((name, None))
            print(f"ok   - {name}", flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported by name
            detail = str(e) if isinstance(e, (AssertionError, WebDriverError)) else traceback.format_exc()
            results.append((name, detail))
            print(f"FAIL - {name}: {detail}", flush=True)
        return fn
    return run


def eq(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


def wait_until(predicate, what, limit=20.0):
    end = time.monotonic() + limit
    while not predicate():
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.1)


# ---------------------------------------------------------------------------------------------------------------
# Sign-in with a code, and games launched against the loopback services with the fake java.

LISTEN_ALL = """
const done = arguments[0];
window.__e2eGame = [];
Promise.all(['install:progress', 'game:log', 'game:exit', 'auth:success', 'auth:error'].map(
  (name) => window.morvaIpc.listen(name, (e) => window.__e2eGame.push(e)))).then(() => done(true));
"""

# The key order of the first payload of an event, as the page sees it.
PAYLOAD_KEYS = """
const e = (window.__e2eGame || []).find((e) => e.event === arguments[0]);
return e ? Object.keys(e.payload) : null;
"""

SIGN_IN_PATHS = ("/ms/", "/msdev/", "/xbl/", "/xsts/", "/mcs/", "/session/")


def sign_in_and_launch_checks(env, s):
    fake = fake_services
    services = env.services
    answers = []  # every answer the page got here, for the check that no secret reaches it
    launches = {}  # instance id -> recorded arguments of its first game

    def invoke(command, args=None):
        r = s.execute_async(INVOKE, command, {} if args is None else args)
        answers.append(r)
        return r

    def events(name=None, instance=None):
        def about(e):
            return isinstance(e["payload"], dict) and e["payload"].get("instance_id") == instance
        got = s.execute("return window.__e2eGame || []")
        return [e for e in got if (name is None or e["event"] == name) and (instance is None or about(e))]

    def progress(instance):
        return [(e["payload"]["stage"], e["payload"]["current"], e["payload"]["total"])
                for e in events("install:progress", instance)]

    def game_logs(instance):
        return [(e["payload"]["stream"], e["payload"]["line"]) for e in events("game:log", instance)]

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def recorded(instance, kind):
        return read(os.path.join(env.games, f"{instance}.{kind}")).decode().splitlines()

    def create(name, loader=None, mode=None):
        made = invoke("create_instance", {"name": name, "versionId": fake.GAME_VERSION})
        if not made["ok"]:
            raise AssertionError(f"create_instance failed: {made}")
        inst = made["value"]["id"]
        if loader:
            eq(invoke("set_instance_loader", {"id": inst, "loader": loader}), {"ok": True, "value": None},
               "set_instance_loader")
        if mode is not None:
            with open(os.path.join(env.games, f"{inst}.mode"), "w") as f:
                f.write(mode)
        return inst

    def launch(inst, exits=1):
        eq(invoke("launch_instance", {"instanceId": inst}), {"ok": True, "value": None}, "launch_instance")
        wait_until(lambda: len(events("game:exit", inst)) >= exits and len(game_logs(inst)) >= 3 * exits,
                   f"game:exit and three game:log lines of {inst}", limit=30)

    def requests_since(mark):
        with services.lock:
            return [(m, p.split("?", 1)[0]) for m, p, _, _ in services.requests[mark:]]

    def mark():
        with services.lock:
            return len(services.requests)

    def expected_tail(inst, token):
        root = env.root()
        return ["net.minecraft.client.main.Main", "--username", fake.PROFILE_NAME, "--version", fake.GAME_VERSION,
                "--gameDir", env.root("instances", inst), "--assetsDir", os.path.join(root, "assets"),
                "--assetIndex", "19", "--uuid", fake.PROFILE_UUID, "--accessToken", token, "--userType", "msa",
                "--versionType", "release"]

    game_jars = [env.root("libraries", rel) for rel, _ in services.game_libraries] + \
        [env.root("versions", fake.GAME_VERSION, fake.GAME_VERSION + ".jar")]
    game_lines = {("stdout", "[main/INFO]: Loading the fake game"),
                  ("stderr", "[Render thread/WARN]: Grüße \ufffd aus dem Spiel"),
                  ("stdout", "[Render thread/INFO]: Stopping!")}

    @check("sign-in window with a code: it closes, auth:success reaches the page, list_accounts shows the account")
    def _():
        eq(s.execute_async(LISTEN_ALL), True, "listeners")
        services.sign_in.mode = "code"
        services.login_lifetimes.append(30)  # this game token is out of date at once: the first launch renews it
        start = mark()
        eq(invoke("auth_open_window"), {"ok": True, "value": None}, "auth_open_window")
        wait_until(lambda: events("auth:success") or events("auth:error"), "auth:success or auth:error")
        eq(events("auth:success") + events("auth:error"),
           [{"event": "auth:success", "payload": {"uuid": fake.PROFILE_UUID, "username": fake.PROFILE_NAME}}],
           "sign-in events")
        eq(s.execute(PAYLOAD_KEYS, "auth:success"), ["uuid", "username"], "auth:success keys as the page sees them")
        wait_until(lambda: not env.x.windows("Microsoft Anmelden"), "the sign-in window to close")
        eq(services.problems, [], "protocol faults the fakes found")
        eq([r for r in requests_since(start) if r[1].startswith(SIGN_IN_PATHS)],
           [("GET", "/ms/oauth20_authorize.srf"), ("POST", "/ms/approve"), ("POST", "/ms/oauth20_token.srf"),
            ("POST", "/xbl/user/authenticate"), ("POST", "/xsts/xsts/authorize"),
            ("POST", "/mcs/authentication/login_with_xbox"), ("GET", "/mcs/minecraft/profile")], "sign-in requests")
        query = services.sign_in.authorize_queries[-1]
        if not query.get("code_challenge"):
            raise AssertionError(f"authorization address without a code challenge: {query}")
        eq(invoke("list_accounts"), {"ok": True, "value": {"accounts": [{"uuid": fake.PROFILE_UUID,
                                                                        "username": fake.PROFILE_NAME}],
                                                           "active_uuid": fake.PROFILE_UUID}}, "list_accounts")
        path = env.root("accounts.json")
        eq(oct(os.stat(path).st_mode & 0o777), oct(0o600), "accounts.json mode")
        stored = json.loads(read(path))
        account = (stored["accounts"] if isinstance(stored, dict) else stored)[0]
        eq((account["mc_access_token"], account["ms_refresh_token"] in services.refresh_tokens),
           (services.mc_tokens[-1], True), "tokens in accounts.json")
        expires = calendar.timegm(time.strptime(account["mc_expires_at"][:19], "%Y-%m-%dT%H:%M:%S"))
        if expires > time.time():
            raise AssertionError(f"a 30-second game token stored as valid until {account['mc_expires_at']}")

    @check("a vanilla instance launches: the expired token is renewed, install:progress, game:log, game:exit")
    def _():
        inst = create("Vanilla-Start", mode="3")
        first_token = services.mc_tokens[-1]
        start = mark()
        launch(inst)
        seen = requests_since(start)
        token_calls = [i for i, r in enumerate(seen) if r == ("POST", "/ms/oauth20_token.srf")]
        meta_calls = [i for i, r in enumerate(seen) if r[1].startswith("/meta/")]
        eq(len(token_calls), 1, "token renewals")
        if not meta_calls or token_calls[0] > meta_calls[0]:
            raise AssertionError(f"the token was not renewed before the install: {seen}")
        eq(services.problems, [], "protocol faults the fakes found")
        if services.mc_tokens[-1] == first_token:
            raise AssertionError("no new game token")

        eq(progress(inst), [("manifest", 1, 1), ("client", 1, 1), ("libraries", 2, 2), ("assets", 3, 3)],
           "install:progress (stage, current, total)")
        eq(s.execute(PAYLOAD_KEYS, "install:progress"), ["instance_id", "stage", "current", "total"],
           "install:progress keys")
        eq(set(game_logs(inst)), game_lines, "game:log lines")
        eq([line for stream, line in game_logs(inst) if stream == "stdout"],
           ["[main/INFO]: Loading the fake game", "[Render thread/INFO]: Stopping!"], "stdout order")
        eq(s.execute(PAYLOAD_KEYS, "game:log"), ["instance_id", "stream", "line"], "game:log keys")
        eq([e["payload"] for e in events("game:exit", inst)], [{"instance_id": inst, "code": 3}], "game:exit")
        eq(s.execute(PAYLOAD_KEYS, "game:exit"), ["instance_id", "code"], "game:exit keys")

        eq(recorded(inst, "cwd"), [os.path.realpath(env.root("instances", inst))], "the game's working folder")
        args = recorded(inst, "args")
        launches[inst] = args
        if "-cp" not in args or not args[0].startswith("-Xms"):
            raise AssertionError(f"command line {args}")
        cp = args.index("-cp")
        eq(args[cp + 1].split(":"), game_jars, "class path")
        eq(args[cp + 2:], expected_tail(inst, services.mc_tokens[-1]), "main class and game arguments")
        if "-Djava.library.path=" + env.root("natives") not in args[:cp]:
            raise AssertionError(f"no natives folder in {args[:cp]}")
        for rel, data in services.game_libraries:
            eq(read(env.root("libraries", rel)), data, rel)
        for h, data in services.asset_objects.items():
            eq(read(env.root("assets", "objects", h[:2], h)), data, f"asset object {h}")
        eq(read(game_jars[-1]), services.client_jar, "client jar")
        eq(services.seen("/meta/v1/products/java-runtime"), [], "Java runtime downloads")
        listed = invoke("list_instances")["value"]
        eq([bool(i["last_played"]) for i in listed if i["id"] == inst], [True], "last_played set")

    @check("a game that keeps running is stopped from the page: game:exit with code null")
    def _():
        inst = create("Dauerläufer", mode="stay")
        start = mark()
        eq(invoke("launch_instance", {"instanceId": inst}), {"ok": True, "value": None}, "launch_instance")
        wait_until(lambda: len(game_logs(inst)) >= 3, "the running game's output")
        eq(set(game_logs(inst)), game_lines, "game:log lines")
        wait_until(lambda: env.game_pids(), "the game process")
        time.sleep(0.3)
        eq(events("game:exit", inst), [], "game:exit while the game runs")
        eq(progress(inst), [("ready", 1, 1)], "install:progress of an installed version")
        eq([r for r in requests_since(start) if r[1].startswith(SIGN_IN_PATHS)], [], "sign-in requests (token valid)")
        eq(invoke("stop_instance", {"instanceId": inst}), {"ok": True, "value": None}, "stop_instance")
        wait_until(lambda: events("game:exit", inst), "game:exit after stop_instance")
        eq([e["payload"] for e in events("game:exit", inst)], [{"instance_id": inst, "code": None}], "game:exit")
        wait_until(lambda: not env.game_pids(), "the game process to end")
        eq(invoke("stop_instance", {"instanceId": inst}), {"ok": True, "value": None}, "stop_instance once more")

    @check("a Fabric instance launches with the Fabric main class, libraries and arguments on its command line")
    def _():
        inst = create("Fabric-Start", loader="fabric")
        mods = env.root("instances", inst, "mods")
        os.makedirs(mods, exist_ok=True)
        for name in ("morva-cosmetics.jar", "morva-cosmetics.jar.disabled", "morva-client-0.4.jar",
                     "morva-client-0.3.jar.disabled", "morva-client", "Morva-Client-1.jar", "sodium-0.6.jar"):
            with open(os.path.join(mods, name), "wb") as f:
                f.write(b"PK")
        start = mark()
        launch(inst)
        eq(services.problems, [], "protocol faults the fakes found")
        eq(progress(inst), [("ready", 1, 1), ("fabric-meta", 0, 1), ("fabric-meta", 1, 1), ("fabric-libs", 2, 3),
                            ("fabric-libs", 3, 3)], "install:progress (stage, current, total)")
        eq(set(game_logs(inst)), game_lines, "game:log lines")
        eq([e["payload"] for e in events("game:exit", inst)], [{"instance_id": inst, "code": 0}], "game:exit")
        fabric = [r for r in requests_since(start) if r[1].startswith("/fabric-") or r[1] == "/maker/morva-client.jar"]
        eq(sorted(fabric), sorted([("GET", "/maker/morva-client.jar"), ("GET", "/fabric-meta/v2/versions/loader"),
                                   ("GET", f"/fabric-meta/v2/versions/loader/{fake.GAME_VERSION}/{fake.FABRIC_LOADER}"
                                           "/profile/json")] +
                                  [("GET", "/fabric-maven/" + rel) for rel, _ in services.fabric_libraries]),
           "Fabric and maker requests")

        args = recorded(inst, "args")
        launches[inst] = args
        launches["fabric"] = inst
        cp = args.index("-cp")
        fabric_jars = [env.root("libraries", rel) for rel, _ in services.fabric_libraries]
        eq(args[cp + 1].split(":"), fabric_jars + game_jars, "class path: Fabric's libraries in metadata order first")
        eq(args[cp + 2], fake.FABRIC_MAIN, "main class")
        eq(args[cp + 3:], expected_tail(inst, services.mc_tokens[-1])[1:], "game arguments")
        jvm = args[:cp]
        for arg in ("-DFabricMcEmu= net.minecraft.client.main.Main ",
                    "-Dfabric.addMods=" + env.root("morva-client.jar")):
            if arg not in jvm:
                raise AssertionError(f"{arg!r} not among the Java options {jvm}")
        for rel, data in services.fabric_libraries:
            eq(read(env.root("libraries", rel)), data, rel)
        eq(read(env.root("morva-client.jar")), services.maker_client, "the maker's client jar in the data root")
        eq(sorted(os.listdir(mods)), ["Morva-Client-1.jar", "morva-client", "sodium-0.6.jar"],
           "mods left after the maker's adjustments")
        if not os.path.exists(env.root("versions", fake.GAME_VERSION + "-fabric", "fabric-version.json")):
            raise AssertionError("no stored Fabric profile")

    @check("a second Fabric launch uses the stored loader profile: no metadata request, the same command line")
    def _():
        inst = launches.get("fabric")
        if inst is None:
            raise AssertionError("no Fabric launch to repeat")
        before = len(progress(inst))
        start = mark()
        launch(inst, exits=2)
        eq(progress(inst)[before:], [("ready", 1, 1), ("fabric-ready", 1, 1)], "install:progress")
        eq([r for r in requests_since(start) if r[1].startswith(("/fabric-", "/meta/", "/libraries/", "/assets/"))],
           [], "metadata and library requests")
        eq([r for r in requests_since(start) if r[1] == "/maker/morva-client.jar"],
           [("GET", "/maker/morva-client.jar")], "the maker's client jar, fetched on every launch")
        eq(recorded(inst, "args"), launches[inst], "command line")

    @check("no token, code or refresh token in any event, page answer or log line")
    def _():
        page = json.dumps(s.execute("return window.__e2eGame || []")) + json.dumps(answers)
        env.driver_log.flush()
        with open(env.driver_log.name, errors="replace") as f:
            log = f.read()
        secrets = [x for x in services.issued if not x.startswith("state-")]
        if len(secrets) < 10:
            raise AssertionError(f"too few secrets handed out to judge: {secrets}")
        eq([x for x in secrets if x in page], [], "secrets the page received")
        eq([x for x in secrets if x in log], [], "secrets in the launcher's log")


class PageContext:
    """What a page module's run(ctx) gets: the environment, the WebDriver session and the check helpers."""

    def __init__(self, env, s):
        self.env = env
        self.s = s
        self.check = check
        self.eq = eq
        self.wait_until = wait_until
        self.fake_services = fake_services

    def invoke(self, command, args=None):
        return self.s.execute_async(INVOKE, command, {} if args is None else args)

    def shot(self, name):
        """Saves the web view as <build>/window-shots/<name>.png and returns the path."""
        # the window's frame reaches the screenshot a little after the page changed
        self.s.execute_async("const done = arguments[0];"
                             "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        time.sleep(0.8)
        folder = os.path.join(self.env.build, "window-shots")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.s.call("GET", "/screenshot")))
        print(f"     screenshot {path}", flush=True)
        return path


def page_modules():
    only = [o for o in os.environ.get("WINDOW_PAGES", "").split(",") if o]
    folder = os.path.join(HERE, "pages")
    if not os.path.isdir(folder):
        return []
    mods = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        if only and not any(o in name for o in only):
            continue
        spec = importlib.util.spec_from_file_location("page_" + name[:-3], os.path.join(folder, name))
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        mods.append(mod)
    return mods


def run_page_checks(env, s):
    ctx = PageContext(env, s)
    for mod in page_modules():
        try:
            mod.run(ctx)
        except Exception:  # noqa: BLE001 - a broken module counts as one failure, the others still run
            results.append((mod.__name__, traceback.format_exc()))
            print(f"FAIL - {mod.__name__}: {results[-1][1]}", flush=True)


def run_checks(env):
    s = env.session()
    sessions = []
    created = {}

    def invoke(command, args=None):
        return s.execute_async(INVOKE, command, {} if args is None else args)

    @check("the page is served from app:// and rendered")
    def _():
        url = s.call("GET", "/url")
        if not url.startswith("app://"):
            raise AssertionError(f"page address {url!r}")
        s.wait_for("return document.querySelector('#root') && document.querySelector('#root').children.length > 0",
                   "the page to render")
        eq(s.execute("return typeof window.morvaIpc"), "object", "window.morvaIpc")

    if os.environ.get("WINDOW_PAGES"):
        run_page_checks(env, s)
        s.quit()
        return

    @check("no demo badge in the launcher's window")
    def _():
        text = s.execute("return document.body.innerText")
        if "Demo" in text:
            raise AssertionError(f"the page shows demo mode: {text[:200]!r}")

    @check("a screenshot of the window is saved under the build folder")
    def _():
        shot = os.path.join(env.build, "window-screenshot.png")

        def painted():  # the first frame reaches the X server a while after the page has rendered
            subprocess.run(["/usr/bin/import", "-display", env.display, "-window", "root", shot], check=True,
                           env=env.env, capture_output=True)
            spread = subprocess.run(["/usr/bin/convert", shot, "-crop", "1200x760+0+0", "-format",
                                     "%[fx:standard_deviation]", "info:"], check=True, capture_output=True, text=True)
            return float(spread.stdout) > 0.01

        wait_until(painted, "the window to show the page in a screenshot", limit=60)
        size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", shot], check=True, capture_output=True,
                              text=True).stdout.split()
        eq(size, ["1600", "1000"], "screenshot size")
        png = base64.b64decode(s.call("GET", "/screenshot"))
        with open(os.path.join(env.build, "window-view.png"), "wb") as f:
            f.write(png)

    @check("the main window: title, 1200 x 760, not smaller than 960 x 600")
    def _():
        eq(s.call("GET", "/title"), "Launcher", "document title")
        rect = s.call("GET", "/window/rect")
        eq((rect["width"], rect["height"]), (1200, 760), "window size")
        eq(s.execute("return [window.innerWidth, window.innerHeight]"), [1200, 760], "web view size")
        small = s.call("POST", "/window/rect", {"width": 500, "height": 400})
        if small["width"] < 960 or small["height"] < 600:
            raise AssertionError(f"window shrank to {small['width']} x {small['height']}")
        s.call("POST", "/window/rect", {"width": 1200, "height": 760})
        eq(len(env.x.windows("Morva Launcher")), 1, "X windows titled Morva Launcher")

    @check("app:// serves the embedded files with their content types")
    def _():
        root = s.execute_async(FETCH, "/")
        eq((root["status"], root["type"]), (200, "text/html"), "/")
        if '<div id="root"></div>' not in root["text"]:
            raise AssertionError("/ is not index.html")
        unknown = s.execute_async(FETCH, "/no/such/page")
        eq((unknown["type"], unknown["text"]), ("text/html", root["text"]), "unknown path falls back to index.html")
        script = s.execute("return document.querySelector('script[type=module]').getAttribute('src')")
        eq(s.execute_async(FETCH, script)["type"], "text/javascript", script)
        style = s.execute("return document.querySelector('link[rel=stylesheet]').getAttribute('href')")
        eq(s.execute_async(FETCH, style)["type"], "text/css", style)
        logo = s.execute_async(FETCH, "/logo.svg")
        eq(logo["type"], "image/svg+xml", "/logo.svg")
        dist_logo = os.path.join(ROOT, "ui", "dist", "logo.svg")
        if os.path.exists(dist_logo):
            with open(dist_logo, encoding="utf-8") as f:
                eq(logo["text"], f.read(), "/logo.svg decompressed")

    @check("list_instances and create_instance round-trip; instances.json changes on disk")
    def _():
        first = invoke("list_instances")
        eq(first, {"ok": True, "value": []}, "list_instances on a fresh data root")
        made = invoke("create_instance", {"name": "Fenster-Test", "versionId": "1.21.4"})
        if not made["ok"]:
            raise AssertionError(f"create_instance failed: {made}")
        inst = made["value"]
        eq((inst["name"], inst["version_id"], inst["loader"]), ("Fenster-Test", "1.21.4", "vanilla"), "new instance")
        on_disk = env.instances_file()
        stored = on_disk["instances"] if isinstance(on_disk, dict) else on_disk
        eq([(i["id"], i["name"]) for i in stored], [(inst["id"], "Fenster-Test")], "instances.json")
        keys = s.execute_async(INVOKE_KEYS, "list_instances", {})
        eq(keys, list(stored[0]), "field order of an answer as the page sees it")
        listed = invoke("list_instances")
        eq(listed, {"ok": True, "value": [inst]}, "list_instances after create")
        created["instance"] = inst

    @check("a long list of records arrives whole: every record, every key in its order")
    def _():
        made = []
        for i in range(20):
            r = invoke("create_instance", {"name": f"Liste {i:02d} \"ä\"", "versionId": "1.20.1"})
            if not r["ok"]:
                raise AssertionError(f"create_instance failed: {r}")
            made.append(r["value"]["id"])
        try:
            on_disk = env.instances_file()
            stored = on_disk["instances"] if isinstance(on_disk, dict) else on_disk
            listed = invoke("list_instances")
            eq(listed, {"ok": True, "value": stored}, "list_instances of 21 instances")
            keys = s.execute_async(INVOKE_ALL_KEYS, "list_instances", {})
            eq(keys, [list(i) for i in stored], "field order of every record as the page sees it")
        finally:
            for inst_id in made:
                invoke("delete_instance", {"id": inst_id})
        eq(len(invoke("list_instances")["value"]), 1, "instances after deleting the list")

    @check("a failing command rejects with its plain message string")
    def _():
        eq(invoke("rename_instance", {"id": "x", "name": "y"}),
           {"ok": False, "type": "string", "error": "instance not found: x"}, "rename_instance of an unknown id")
        eq(invoke("no_such_command"), {"ok": False, "type": "string", "error": "Command no_such_command not found"},
           "unknown command")
        bad = invoke("create_instance", {"versionId": "1.21.4"})
        eq((bad["ok"], bad["type"]), (False, "string"), "argument error")
        if not bad["error"].startswith("invalid args `name` for command `create_instance`"):
            raise AssertionError(f"argument error text {bad['error']!r}")

    @check("openUrl: file: and other schemes refused, web and mail addresses go to xdg-open")
    def _():
        for url in ("file:///etc/passwd", "javascript:alert(1)", "app://localhost/", "ftp://example.org/x",
                    "not a url"):
            r = s.execute_async(OPEN_URL, url)
            eq((r["ok"], r["type"]), (False, "string"), f"openUrl({url!r})")
        for url in ("https://example.org/a?b=1", "http://example.org/", "mailto:someone@example.org",
                    "tel:+49301234567"):
            eq(s.execute_async(OPEN_URL, url), {"ok": True, "value": None}, f"openUrl({url!r})")
        wanted = ["https://example.org/a?b=1", "http://example.org/", "mailto:someone@example.org",
                  "tel:+49301234567"]
        wait_until(lambda: len(env.xdg_calls()) >= len(wanted), "xdg-open to be called")
        eq(sorted(env.xdg_calls()), sorted(wanted), "xdg-open calls")

    @check("a link with target=_blank goes to the browser; the main window stays on app://")
    def _():
        before = len(env.xdg_calls())
        s.execute("""const a = document.createElement('a');
            a.id = 'e2e-link'; a.href = 'https://example.org/new-tab'; a.target = '_blank'; a.textContent = 'link';
            a.style = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:30px;background:#fff';
            document.body.appendChild(a);""")
        link = s.call("POST", "/element", {"using": "css selector", "value": "#e2e-link"})
        s.call("POST", f"/element/{next(iter(link.values()))}/click", {})
        wait_until(lambda: len(env.xdg_calls()) > before, "xdg-open for the new-tab link")
        eq(env.xdg_calls()[-1], "https://example.org/new-tab", "new-tab link")
        s.execute("document.getElementById('e2e-link').remove()")
        handles = s.call("GET", "/window/handles")
        eq(len(handles), 1, "browsing contexts")

    @check("navigation of the main window and its frames away from app:// is refused")
    def _():
        s.execute("window.location.href = 'https://example.org/elsewhere'")
        time.sleep(1.5)
        url = s.call("GET", "/url")
        if not url.startswith("app://"):
            raise AssertionError(f"the main window went to {url!r}")
        eq(s.execute("return typeof window.morvaIpc"), "object", "bridge after the refused navigation")
        # an outside page in a frame could reach the bridge's message handler: frames stay on the app's pages
        s.execute("""const f = document.createElement('iframe');
            f.id = 'e2e-frame'; f.src = 'https://example.org/frame'; document.body.appendChild(f);""")
        time.sleep(1.5)
        eq(s.execute("return document.getElementById('e2e-frame').contentWindow.location.href"), "about:blank",
           "frame with an outside address")
        s.execute("document.getElementById('e2e-frame').remove()")

    @check("sign-in window: no bridge in it, navigation hook, event delivered to listen(); unlisten stops it")
    def _():
        opened = s.execute_async("""const done = arguments[0];
            window.__e2eEvents = [];
            window.morvaIpc.listen('auth:error', (e) => window.__e2eEvents.push(e)).then(async (unlisten) => {
              window.__e2eUnlisten = unlisten;
              done(await window.morvaIpc.invoke('auth_open_window', {}).then(
                (v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: e })));
            });""")
        if opened == {"ok": False, "error": "Command auth_open_window not found"}:
            print("     (auth_open_window is not in this build; sign-in window not checked)")
            return
        eq(opened, {"ok": True, "value": None}, "auth_open_window")
        events = s.wait_for("return window.__e2eEvents.length ? window.__e2eEvents : null", "the auth:error event")
        eq(events, [{"event": "auth:error", "payload": "access_denied"}], "events")
        eq(env.services.sign_in.reports, ["ipc=undefined&handler=undefined"], "what the sign-in page could reach")
        wait_until(lambda: not env.x.windows("Microsoft Anmelden"), "the sign-in window to close")
        # a second sign-in after unlisten: no further event reaches the handler
        again = s.execute_async("""const done = arguments[0];
            window.__e2eUnlisten();
            window.morvaIpc.listen('auth:error', (e) => done(e.payload)).then(() =>
              window.morvaIpc.invoke('auth_open_window', {}));""")
        eq(again, "access_denied", "second sign-in")
        eq(len(s.execute("return window.__e2eEvents")), 1, "events after unlisten")

    sign_in_and_launch_checks(env, s)
    run_page_checks(env, s)

    @check("closing the window ends the program; local storage, instances and accounts survive the restart")
    def _():
        s.execute("localStorage.setItem('morva-e2e', 'kept')")
        before = invoke("list_instances")
        accounts = invoke("list_accounts")
        if len(env.launcher_pids()) != 1:
            raise AssertionError(f"launcher processes: {env.launcher_pids()}")
        env.x.close(env.x.windows("Morva Launcher")[0])
        wait_until(lambda: not env.launcher_pids(), "the launcher to end after its window closed")
        s.quit()
        t = env.session()
        sessions.append(t)
        t.wait_for("return window.morvaIpc && document.readyState === 'complete'", "the page after restart")
        eq(t.execute("return localStorage.getItem('morva-e2e')"), "kept", "local storage after restart")
        listed = t.execute_async(INVOKE, "list_instances", {})
        if "instance" in created:
            eq(listed["ok"] and listed["value"][0], created["instance"], "the first instance after restart")
        eq(listed, before, "instances after restart")
        eq(t.execute_async(INVOKE, "list_accounts", {}), accounts, "accounts after restart")

    @check("an open sign-in window keeps the program running after the main window closed")
    def _():
        if not sessions:
            raise AssertionError("no restarted session")
        t = sessions[-1]
        env.services.sign_in.mode = "hold"
        opened = t.execute_async(INVOKE, "auth_open_window", {})
        if opened == {"ok": False, "type": "string", "error": "Command auth_open_window not found"}:
            print("     (auth_open_window is not in this build; not checked)")
            return
        eq(opened, {"ok": True, "value": None}, "auth_open_window")
        wait_until(lambda: env.x.windows("Microsoft Anmelden"), "the sign-in window")
        env.x.close(env.x.windows("Morva Launcher")[0])
        wait_until(lambda: not env.x.windows("Morva Launcher"), "the main window to close")
        time.sleep(1)
        if not env.launcher_pids():
            raise AssertionError("the launcher ended while the sign-in window was open")
        env.x.close(env.x.windows("Microsoft Anmelden")[0])
        wait_until(lambda: not env.launcher_pids(), "the launcher to end with its last window")

    for t in [s] + sessions:
        t.quit()

    @check("the shipped executable opens its window and ends with status 0 when it is closed")
    def _():
        shipped = os.path.join(env.build, "morva-launcher")
        proc = subprocess.Popen([shipped], env=env.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: env.x.windows("Morva Launcher"), "the shipped launcher's window", limit=60)
            env.x.close(env.x.windows("Morva Launcher")[0])
            eq(proc.wait(timeout=30), 0, "exit status")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: window_test.py <build dir>")
    build = os.path.abspath(sys.argv[1])
    if not os.access(os.path.join(build, "morva-launcher-e2e"), os.X_OK):
        sys.exit(f"no test build at {build}/morva-launcher-e2e")
    env = Env(build)
    try:
        run_checks(env)
    except Exception:  # noqa: BLE001 - a broken session ends the run, counted as a failure
        results.append(("session", traceback.format_exc()))
        print(f"FAIL - session: {results[-1][1]}", flush=True)
    finally:
        if any(d for _, d in results):
            env.driver_log.flush()
            with open(env.driver_log.name, errors="replace") as f:
                tail = f.read().splitlines()[-40:]
            print("--- WebKitWebDriver and launcher output (last lines) ---\n" + "\n".join(tail))
        env.close()
    failed = sum(1 for _, d in results if d)
    print(f"{len(results) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
