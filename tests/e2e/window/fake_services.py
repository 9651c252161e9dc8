"""Loopback fakes of every outside service the launcher talks to, for the real-window tests.

One threading HTTP server on 127.0.0.1 serves each service below its own path prefix:

  /ms        Microsoft account sign-in host: authorization page, token endpoint (code and refresh grants)
  /msdev     identity platform (device code; not served)
  /xbl       Xbox Live user authentication       /xsts   XSTS authorization
  /mcs       game services (login, profile)      /session session service (not served)
  /meta      launcher metadata: version manifest, version file, asset index, client jar
  /libraries game libraries                      /assets asset objects
  /fabric-meta, /fabric-maven                    Fabric metadata and Maven repository
  /maker     the maker's download server (morva-client.jar; everything else 404)

Every request is recorded; a request that breaks the protocol the fakes expect is answered with an error and
noted in `problems`, so a test can show what went wrong. `fake_java` writes the `java` that plays the game.
"""
import base64
import hashlib
import http.server
import json
import os
import threading
import time
import urllib.parse

# Values the backend derives from the real host names, never from a test address.
REDIRECT = "https://login.live.com/oauth20_desktop.srf"
SCOPE = "service::user.auth.xboxlive.com::MBI_SSL"
XBL_SITE = "user.auth.xboxlive.com"
XBL_PARTY = "http://auth.xboxlive.com"
XSTS_PARTY = "rp://api.minecraftservices.com/"
SIGN_IN_AGENT = "MorvaLauncher/0.1"

PROFILE_ID = "5f3c9a1e2b7d4c8e9a0b1c2d3e4f5a6b"
PROFILE_UUID = "5f3c9a1e-2b7d-4c8e-9a0b-1c2d3e4f5a6b"
PROFILE_NAME = "Morva_Tester"
USER_HASH = "2535412345678901"

GAME_VERSION = "1.21.4"
FABRIC_LOADER = "0.16.9"
FABRIC_MAIN = "net.fabricmc.loader.impl.launch.knot.KnotClient"


def sha1(data):
    return hashlib.sha1(data).hexdigest()


def compact(value):
    """JSON as the launcher sends it: no blanks, keys in byte order."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


class SignInPages:
    """The authorization page the sign-in window opens. Modes: "error" reports what the page can reach and goes
    to the redirect address with an error; "hold" stays; "code" signs in: the page posts to /ms/approve, which
    answers with a server redirect to the redirect address carrying a code, as the real host does."""

    def __init__(self):
        self.mode = "error"
        self.reports = []
        self.authorize_queries = []  # the query of every authorization address opened

    hold_page = "<!doctype html><meta charset='utf-8'><title>Anmelden</title><p>Bitte anmelden"
    error_page = """<!doctype html><meta charset="utf-8"><title>Anmelden</title><script>
const h = window.webkit && window.webkit.messageHandlers;
const q = 'ipc=' + typeof window.morvaIpc + '&handler=' + typeof (h && h.morvaIpc);
fetch('/report?' + q).finally(() => {
  location.href = 'https://login.live.com/oauth20_desktop.srf?error=access_denied&error_description=denied';
});
</script>"""
    code_page = """<!doctype html><meta charset="utf-8"><title>Anmelden</title>
<form method="post" action="/ms/approve"><input type="hidden" name="state" value="%s"></form>
<script>document.forms[0].submit();</script>"""


class FakeServices:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []   # (method, path, headers dict, body bytes)
        self.problems = []   # protocol mismatches the fakes found
        self.files = {}      # path -> bytes
        self.delays = {}     # path -> seconds an answer waits
        self.sign_in = SignInPages()
        # Sign-in state: the codes handed out, with the code challenge of their authorization address.
        self.codes = {}
        self.counter = 0
        self.refresh_tokens = set()  # Microsoft refresh tokens that are still valid
        self.ms_tokens = set()
        self.user_tokens = set()
        self.xsts_tokens = set()
        self.mc_tokens = []          # every game token issued, in order
        self.login_lifetimes = []    # expires_in of the coming game logins (then 86400)
        self.issued = []             # every secret handed out (for "never shown to the page" checks)
        self.skin_changes = []       # skin uploads and resets: (method, content type, body)
        self.skin_refusal = None     # (status, body) for the next skin change

        handler = type("Handler", (_Handler,), {"services": self})
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.server.server_port}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def endpoints(self, jvm_root):
        b = self.base
        return {
            "ms_login": b + "/ms", "ms_device": b + "/msdev", "xbox_user_auth": b + "/xbl", "xsts": b + "/xsts",
            "game_services": b + "/mcs", "session": b + "/session", "launcher_meta": b + "/meta",
            "assets": b + "/assets", "fabric_meta": b + "/fabric-meta", "fabric_maven": b + "/fabric-maven",
            "quilt_meta": b + "/quilt-meta", "quilt_maven": b + "/quilt-maven", "forge_files": b + "/forge-files",
            "forge_maven": b + "/forge-maven", "neoforge_api": b + "/neoforge-api",
            "neoforge_maven": b + "/neoforge-maven", "modrinth_api": b + "/modrinth",
            "maker_download_base": b + "/maker", "jvm_root": jvm_root,
        }

    # -- what the tests look at ------------------------------------------------------------------------------

    def seen(self, prefix=""):
        with self.lock:
            return [(m, p) for m, p, _, _ in self.requests if p.startswith(prefix)]

    def problem(self, text):
        with self.lock:
            self.problems.append(text)

    def next_id(self, stem):
        with self.lock:
            self.counter += 1
            value = f"{stem}-{self.counter}"
            self.issued.append(value)
            return value

    # -- the game's files ------------------------------------------------------------------------------------

    def slow(self, path, seconds):
        """Answers `path` only after `seconds`; 0 answers it at once again."""
        with self.lock:
            if seconds:
                self.delays[path] = seconds
            else:
                self.delays.pop(path, None)

    def put(self, path, data):
        self.files[path] = data if isinstance(data, bytes) else data.encode()
        return self.base + path

    def serve_game(self):
        """Version manifest v2 with one release, its version file, two libraries (and one for another system),
        the client jar, and an asset index with three objects (two of them the same bytes)."""
        b = self.base
        libs = []
        self.game_libraries = []
        for coords, rel, data in [
            ("org.lwjgl:lwjgl:3.3.3", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar", b"PK lwjgl 3.3.3"),
            ("com.mojang:brigadier:1.3.10", "com/mojang/brigadier/1.3.10/brigadier-1.3.10.jar", b"PK brigadier"),
        ]:
            url = self.put("/libraries/" + rel, data)
            libs.append({"downloads": {"artifact": {"path": rel, "sha1": sha1(data), "size": len(data),
                                                    "url": url}}, "name": coords})
            self.game_libraries.append((rel, data))
        mac = b"PK lwjgl natives macos"
        libs.append({"downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar",
                                                "sha1": sha1(mac), "size": len(mac),
                                                "url": b + "/libraries/not-for-linux.jar"}},
                     "name": "org.lwjgl:lwjgl:3.3.3:natives-macos",
                     "rules": [{"action": "allow", "os": {"name": "osx"}}]})

        self.asset_objects = {}
        objects = {}
        for name, data in [("minecraft/sounds/ambient/cave/cave1.ogg", b"OggS cave"),
                           ("minecraft/lang/de_de.json", '{"menu.singleplayer":"Einzelspieler"}'.encode()),
                           ("minecraft/sounds/ambient/cave/cave2.ogg", b"OggS cave")]:
            h = sha1(data)
            objects[name] = {"hash": h, "size": len(data)}
            self.asset_objects[h] = data
            self.put(f"/assets/{h[:2]}/{h}", data)
        index = json.dumps({"objects": objects}).encode()
        index_url = self.put("/meta/v1/packages/index/19.json", index)

        self.client_jar = b"PK client 1.21.4"
        client_url = self.put("/meta/v1/objects/client.jar", self.client_jar)
        version = {
            "arguments": {
                "game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                         "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}",
                         "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}", "--userType",
                         "${user_type}", "--versionType", "${version_type}",
                         {"rules": [{"action": "allow", "features": {"is_demo_user": True}}], "value": "--demo"}],
                "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
                        "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
            },
            "assetIndex": {"id": "19", "sha1": sha1(index), "size": len(index),
                           "totalSize": sum(len(d) for d in self.asset_objects.values()), "url": index_url},
            "assets": "19",
            "complianceLevel": 1,
            "downloads": {"client": {"sha1": sha1(self.client_jar), "size": len(self.client_jar), "url": client_url}},
            "id": GAME_VERSION,
            "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21},
            "libraries": libs,
            "mainClass": "net.minecraft.client.main.Main",
            "minimumLauncherVersion": 21,
            "releaseTime": "2024-12-03T10:12:57+00:00",
            "time": "2024-12-03T10:12:57+00:00",
            "type": "release",
        }
        version_text = json.dumps(version, indent=2).encode()
        version_url = self.put(f"/meta/v1/packages/{sha1(version_text)}/{GAME_VERSION}.json", version_text)
        manifest = {"latest": {"release": GAME_VERSION, "snapshot": GAME_VERSION},
                    "versions": [{"id": GAME_VERSION, "type": "release", "url": version_url,
                                  "time": "2024-12-03T10:24:48+00:00", "releaseTime": "2024-12-03T10:12:57+00:00",
                                  "sha1": sha1(version_text), "complianceLevel": 1}]}
        self.put("/meta/mc/game/version_manifest_v2.json", json.dumps(manifest))

    def serve_fabric(self):
        """The loader list (an unstable newer entry first), the launch profile of the stable one for the game
        version, its libraries in the Maven repository (one with a repository base, one without, one with a
        SHA-1), and the maker's client jar."""
        b = self.base
        loaders = [{"separator": ".", "build": 10, "maven": "net.fabricmc:fabric-loader:0.17.0-beta.1",
                    "version": "0.17.0-beta.1", "stable": False},
                   {"separator": ".", "build": 9, "maven": f"net.fabricmc:fabric-loader:{FABRIC_LOADER}",
                    "version": FABRIC_LOADER, "stable": True}]
        self.put("/fabric-meta/v2/versions/loader", json.dumps(loaders))
        jars = [("net.fabricmc:fabric-loader:" + FABRIC_LOADER,
                 f"net/fabricmc/fabric-loader/{FABRIC_LOADER}/fabric-loader-{FABRIC_LOADER}.jar", b"PK fabric-loader",
                 True, True),
                ("net.fabricmc:intermediary:" + GAME_VERSION,
                 f"net/fabricmc/intermediary/{GAME_VERSION}/intermediary-{GAME_VERSION}.jar", b"PK intermediary",
                 False, False),
                ("org.ow2.asm:asm:9.7.1", "org/ow2/asm/asm/9.7.1/asm-9.7.1.jar", b"PK asm", True, True)]
        libraries = []
        self.fabric_libraries = []
        for coords, rel, data, with_url, with_sha1 in jars:
            self.put("/fabric-maven/" + rel, data)
            entry = {"name": coords}
            if with_url:
                entry["url"] = b + "/fabric-maven/"
            if with_sha1:
                entry.update({"md5": hashlib.md5(data).hexdigest(), "sha1": sha1(data), "size": len(data)})
            libraries.append(entry)
            self.fabric_libraries.append((rel, data))
        profile = {"id": f"fabric-loader-{FABRIC_LOADER}-{GAME_VERSION}", "inheritsFrom": GAME_VERSION,
                   "releaseTime": "2024-12-05T12:00:00+0000", "time": "2024-12-05T12:00:00+0000", "type": "release",
                   "mainClass": FABRIC_MAIN,
                   "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
                   "libraries": libraries}
        self.put(f"/fabric-meta/v2/versions/loader/{GAME_VERSION}/{FABRIC_LOADER}/profile/json", json.dumps(profile))
        self.maker_client = b"PK morva client mod"
        self.put("/maker/morva-client.jar", self.maker_client)

    # -- the sign-in services --------------------------------------------------------------------------------

    def authorize(self, query):
        q = dict(urllib.parse.parse_qsl(query))
        self.sign_in.authorize_queries.append(q)
        mode = self.sign_in.mode
        if mode == "hold":
            return 200, SignInPages.hold_page.encode(), "text/html; charset=utf-8", {}
        if mode == "error":
            return 200, SignInPages.error_page.encode(), "text/html; charset=utf-8", {}
        for key, want in [("response_type", "code"), ("redirect_uri", REDIRECT), ("scope", SCOPE),
                          ("code_challenge_method", "S256"), ("prompt", "select_account")]:
            if q.get(key) != want:
                self.problem(f"authorization address: {key}={q.get(key)!r}, expected {want!r}")
        state = self.next_id("state")
        with self.lock:
            self.codes[state] = q
        return 200, (SignInPages.code_page % state).encode(), "text/html; charset=utf-8", {}

    def approve(self, body):
        state = dict(urllib.parse.parse_qsl(body.decode())).get("state")
        with self.lock:
            q = self.codes.pop(state, None)
        if q is None:
            return 400, b"unknown sign-in", "text/plain", {}
        code = self.next_id("M.C105_BAY.2.U.code")
        with self.lock:
            self.codes[code] = q
        target = q.get("redirect_uri", REDIRECT) + "?" + urllib.parse.urlencode({"code": code, "lc": "1033"})
        return 302, b"", "text/plain", {"Location": target}

    def check_request(self, headers, what, wanted):
        for name, value in wanted.items():
            if headers.get(name.lower()) != value:
                self.problem(f"{what}: header {name}: {headers.get(name.lower())!r}, expected {value!r}")

    def token(self, headers, body):
        self.check_request(headers, "token endpoint", {"Content-Type": "application/x-www-form-urlencoded",
                                                       "User-Agent": SIGN_IN_AGENT})
        fields = urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)
        names = [k for k, _ in fields]
        form = dict(fields)
        grant = form.get("grant_type")
        refused = (400, json.dumps({"error": "invalid_grant", "error_description": "refused by the fake"}).encode(),
                   "application/json", {})
        if grant == "authorization_code":
            if names not in (["client_id", "scope", "code", "redirect_uri", "grant_type", "code_verifier"],
                             ["client_id", "scope", "code", "redirect_uri", "grant_type"]):
                self.problem(f"code exchange: fields {names}")
            with self.lock:
                q = self.codes.pop(form.get("code"), None)
            if q is None:
                self.problem(f"code exchange: unknown code {form.get('code')!r}")
                return refused
            for key, want in [("client_id", q.get("client_id")), ("scope", SCOPE), ("redirect_uri", REDIRECT)]:
                if form.get(key) != want:
                    self.problem(f"code exchange: {key}={form.get(key)!r}, expected {want!r}")
            if "code_challenge" in q:
                verifier = form.get("code_verifier", "")
                digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                if digest != q["code_challenge"]:
                    self.problem("code exchange: the verifier does not match the code challenge")
                    return refused
        elif grant == "refresh_token":
            if names != ["grant_type", "client_id", "scope", "refresh_token"]:
                self.problem(f"refresh: fields {names}")
            if form.get("scope") != SCOPE:
                self.problem(f"refresh: scope {form.get('scope')!r}")
            with self.lock:
                known = form.get("refresh_token") in self.refresh_tokens
                self.refresh_tokens.discard(form.get("refresh_token"))
            if not known:
                self.problem("refresh: unknown refresh token")
                return refused
        else:
            self.problem(f"token endpoint: grant_type {grant!r}")
            return refused
        access, refresh = self.next_id("EwB4A8l6BAAU.ms-access"), self.next_id("M.C105_BAY.0.U.refresh")
        with self.lock:
            self.ms_tokens.add(access)
            self.refresh_tokens.add(refresh)
        answer = {"token_type": "bearer", "expires_in": 86400, "scope": SCOPE, "access_token": access,
                  "refresh_token": refresh, "user_id": "a1b2c3d4e5f60718"}
        return 200, json.dumps(answer).encode(), "application/json", {}

    def xbl(self, headers, body):
        self.check_request(headers, "user authentication", {"Content-Type": "application/json",
                                                            "Accept": "application/json",
                                                            "x-xbl-contract-version": "1"})
        try:
            ticket = json.loads(body)["Properties"]["RpsTicket"]
        except (ValueError, KeyError, TypeError):
            self.problem(f"user authentication: body {body!r}")
            return 400, b"", "text/plain", {}
        want = compact({"Properties": {"AuthMethod": "RPS", "SiteName": XBL_SITE, "RpsTicket": ticket},
                        "RelyingParty": XBL_PARTY, "TokenType": "JWT"})
        if body.decode() != want:
            self.problem(f"user authentication: body {body.decode()}, expected {want}")
        with self.lock:
            known = ticket in self.ms_tokens
        if not known:
            self.problem("user authentication: unknown Microsoft access token")
            return 401, b"", "text/plain", {}
        token = self.next_id("xbl-user-token")
        with self.lock:
            self.user_tokens.add(token)
        answer = {"IssueInstant": "2026-01-01T00:00:00.0000000Z", "NotAfter": "2026-01-15T00:00:00.0000000Z",
                  "Token": token, "DisplayClaims": {"xui": [{"uhs": USER_HASH}]}}
        return 200, json.dumps(answer).encode(), "application/json", {}

    def xsts(self, headers, body):
        self.check_request(headers, "XSTS", {"Content-Type": "application/json", "Accept": "application/json"})
        if "x-xbl-contract-version" in headers:
            self.problem("XSTS: contract-version header sent")
        try:
            user_token = json.loads(body)["Properties"]["UserTokens"][0]
        except (ValueError, KeyError, TypeError, IndexError):
            self.problem(f"XSTS: body {body!r}")
            return 400, b"", "text/plain", {}
        want = compact({"Properties": {"SandboxId": "RETAIL", "UserTokens": [user_token]},
                        "RelyingParty": XSTS_PARTY, "TokenType": "JWT"})
        if body.decode() != want:
            self.problem(f"XSTS: body {body.decode()}, expected {want}")
        with self.lock:
            known = user_token in self.user_tokens
        if not known:
            self.problem("XSTS: unknown user token")
            return 401, json.dumps({"XErr": 2148916234}).encode(), "application/json", {}
        token = self.next_id("xsts-token")
        with self.lock:
            self.xsts_tokens.add(token)
        answer = {"IssueInstant": "2026-01-01T00:00:00.0000000Z", "NotAfter": "2026-01-02T00:00:00.0000000Z",
                  "Token": token, "DisplayClaims": {"xui": [{"uhs": USER_HASH}]}}
        return 200, json.dumps(answer).encode(), "application/json", {}

    def mc_login(self, headers, body):
        self.check_request(headers, "game login", {"Content-Type": "application/json"})
        try:
            identity = json.loads(body)["identityToken"]
        except (ValueError, KeyError, TypeError):
            self.problem(f"game login: body {body!r}")
            return 400, b"", "text/plain", {}
        prefix = f"XBL3.0 x={USER_HASH};"
        with self.lock:
            known = identity.startswith(prefix) and identity[len(prefix):] in self.xsts_tokens
        if not known or list(json.loads(body)) != ["identityToken"]:
            self.problem(f"game login: identity {identity!r}")
            return 401, b"", "text/plain", {}
        token = self.next_id("eyJraWQiOiJhYzg0YSJ9.mc-token")
        with self.lock:
            lifetime = self.login_lifetimes.pop(0) if self.login_lifetimes else 86400
            self.mc_tokens.append(token)
        answer = {"username": "c4f8a2e0-0000-4000-8000-000000000000", "roles": [], "metadata": {},
                  "access_token": token, "expires_in": lifetime, "token_type": "Bearer"}
        return 200, json.dumps(answer).encode(), "application/json", {}

    def mc_profile(self, headers):
        auth = headers.get("authorization", "")
        with self.lock:
            known = auth.startswith("Bearer ") and auth[len("Bearer "):] in self.mc_tokens
        if not known:
            self.problem(f"profile: authorization {auth[:20]!r}...")
            return 401, b"", "text/plain", {}
        answer = {"id": PROFILE_ID, "name": PROFILE_NAME,
                  "skins": [{"id": "6a6e65e5-76dd-4c3c-a625-162924514568", "state": "ACTIVE",
                             "url": "http://textures.minecraft.net/texture/abc", "variant": "CLASSIC"}],
                  "capes": []}
        return 200, json.dumps(answer).encode(), "application/json", {}

    def skin_change(self, method, route, headers, body):
        """Skin upload (POST .../skins) and reset (DELETE .../skins/active): recorded in `skin_changes` as
        (method, content type, body); a refusal from `skin_refusal` (status, text) is answered once."""
        auth = headers.get("authorization", "")
        with self.lock:
            known = auth.startswith("Bearer ") and auth[len("Bearer "):] in self.mc_tokens
            self.skin_changes.append((method, headers.get("content-type", ""), body))
            refusal, self.skin_refusal = self.skin_refusal, None
        if not known:
            self.problem(f"skin change: authorization {auth[:20]!r}...")
            return 401, b"", "text/plain", {}
        if (method, route) not in (("POST", "/mcs/minecraft/profile/skins"),
                                   ("DELETE", "/mcs/minecraft/profile/skins/active")):
            return 405, b"", "text/plain", {}
        if refusal:
            return refusal[0], refusal[1].encode(), "application/json", {}
        return 200, b"{}", "application/json", {}

    def answer(self, method, path, headers, body):
        route = path.split("?", 1)[0]
        query = path.split("?", 1)[1] if "?" in path else ""
        if method == "GET" and route == "/ms/oauth20_authorize.srf":
            return self.authorize(query)
        if method == "GET" and route == "/report":
            self.sign_in.reports.append(query)
            return 204, b"", "text/plain", {}
        if method == "POST" and route == "/ms/approve":
            return self.approve(body)
        if method == "POST" and route == "/ms/oauth20_token.srf":
            return self.token(headers, body)
        if method == "POST" and route == "/xbl/user/authenticate":
            return self.xbl(headers, body)
        if method == "POST" and route == "/xsts/xsts/authorize":
            return self.xsts(headers, body)
        if method == "POST" and route == "/mcs/authentication/login_with_xbox":
            return self.mc_login(headers, body)
        if method == "GET" and route == "/mcs/minecraft/profile":
            return self.mc_profile(headers)
        if route in ("/mcs/minecraft/profile/skins", "/mcs/minecraft/profile/skins/active"):
            return self.skin_change(method, route, headers, body)
        if method == "GET" and route in self.files:
            return 200, self.files[route], "application/octet-stream", {}
        return 404, b"Not Found", "text/plain", {}


class _Handler(http.server.BaseHTTPRequestHandler):
    services = None  # set by FakeServices

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        headers = {k.lower(): v for k, v in self.headers.items()}
        s = self.services
        with s.lock:
            s.requests.append((self.command, self.path, headers, body))
            delay = s.delays.get(self.path.split("?")[0], 0)
        if delay:
            time.sleep(delay)
        try:
            status, data, ctype, extra = s.answer(self.command, self.path, headers, body)
        except Exception as e:  # noqa: BLE001 - a fault in a fake shows as a problem, not as a hang
            s.problem(f"fake failed on {self.command} {self.path}: {e!r}")
            status, data, ctype, extra = 500, b"", "text/plain", {}
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for k, v in extra.items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = _serve

    def log_message(self, *args):
        pass


FAKE_JAVA = r"""#!/bin/sh
# A fake Java: answers the version probe; as the game it records its arguments and working folder (per instance
# folder), prints to both streams, then exits with the code in <record>/<instance>.mode or keeps running ("stay").
R='@RECORD@'
if [ "$1" = -version ]; then
  echo 'openjdk version "21.0.5" 2024-10-15 LTS' >&2
  echo 'OpenJDK Runtime Environment Temurin-21.0.5+11 (build 21.0.5+11-LTS)' >&2
  exit 0
fi
id=$(basename "$PWD")
echo "$$" >> "$R/pids"
pwd > "$R/$id.cwd"
printf '%s\n' "$@" > "$R/$id.args"
echo '[main/INFO]: Loading the fake game'
printf '[Render thread/WARN]: Gr\303\274\303\237e \377 aus dem Spiel\n' >&2
echo '[Render thread/INFO]: Stopping!'
# <record>/<instance>.log: further output lines, also left as the game's logs/latest.log
if [ -f "$R/$id.log" ]; then mkdir -p logs && cp "$R/$id.log" logs/latest.log && cat "$R/$id.log"; fi
mode=$(cat "$R/$id.mode" 2>/dev/null)
if [ "$mode" = stay ]; then exec sleep 600; fi
exit "${mode:-0}"
"""


def fake_java(path, record_dir):
    """Writes the fake `java` to `path` (executable); it records into `record_dir`."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.makedirs(record_dir, exist_ok=True)
    with open(path, "w") as f:
        f.write(FAKE_JAVA.replace("@RECORD@", record_dir))
    os.chmod(path, 0o755)
