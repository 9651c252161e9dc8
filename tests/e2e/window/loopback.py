"""A small HTTP server on 127.0.0.1 standing in for an outside service the page asks itself, and the scripts the
page checks share."""
import http.server
import json
import os
import threading
import urllib.parse

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
with open(os.path.join(_ROOT, "ui", "tests", "e2e", "fixtures", "head.png"), "rb") as _f:
    HEAD_PNG = _f.read()

# clicks the sidebar button whose text holds arguments[0]
CLICK_NAV = """
const btn = [...document.querySelectorAll('.nav-btn')].find((b) => b.textContent.includes(arguments[0]));
btn.click();
"""

# clicks the first element at a selector whose text holds the given text; false when there is none
CLICK_TEXT = """
const [selector, text] = arguments;
const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
if (!el) return false;
el.click();
return true;
"""

# resolves with true once the Discover page's code, asked for after the start, has arrived: the engine keeps no
# resource timing for app://, but the page's module preload link shows the request, and importing the same module
# settles when it has run
DISCOVER_CODE = """
const done = arguments[0];
const chunk = /\\/assets\\/DiscoverPage-[^/]*\\.js$/;
const link = [...document.querySelectorAll('link[rel=modulepreload]')].find((l) => chunk.test(l.href));
if (!link) done(false);
else import(link.href).then(() => setTimeout(() => done(true), 100), () => done(false));
"""

# the class and value of the focused text field, null when no field has the focus
FOCUSED_FIELD = "const e = document.activeElement; return e instanceof HTMLInputElement ? [e.className, e.value] : null"


class Loopback:
    """Answers GET requests from `route(path)`, which a subclass gives: None for a 404, (bytes, content type) for a
    file, any other value as JSON. Every request is kept in `requests` as (method, path with query, User-Agent);
    the answers allow any origin and header, and a preflight gets 204."""

    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        handler = type("Handler", (_Handler,), {"owner": self})
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def route(self, path):
        return None

    def gets(self, prefix):
        """The GET requests whose path starts with `prefix`."""
        with self.lock:
            return [r for r in self.requests if r[0] == "GET" and r[1].startswith(prefix)]


class _Handler(http.server.BaseHTTPRequestHandler):
    owner = None

    def _note(self, method):
        with self.owner.lock:
            self.owner.requests.append((method, self.path, self.headers.get("User-Agent")))

    def _cors(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "*")

    def do_OPTIONS(self):  # noqa: N802 - a preflight, e.g. for a User-Agent header
        self._note("OPTIONS")
        self.send_response(204)
        self._cors()
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):  # noqa: N802
        self._note("GET")
        value = self.owner.route(urllib.parse.urlsplit(self.path).path)
        if value is None:
            status, body, kind = 404, b'{"error":"not_found"}', "application/json"
        elif isinstance(value, tuple):
            status, (body, kind) = 200, value
        else:
            status, body, kind = 200, json.dumps(value).encode(), "application/json"
        self.send_response(status)
        self._cors()
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass
