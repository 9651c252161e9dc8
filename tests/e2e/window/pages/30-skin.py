"""Skin page in the real window: the current skin from the session service, a dropped PNG in the 3-D view (or the
flat picture where WebKitGTK offers no WebGL), upload and reset through the backend to the loopback game services."""
import base64
import json
import struct
import time
import zlib

HOME, SKIN = 0, 6
UPLOADED = "Skin hochgeladen! Bis Mojang ihn überall ausspielt kann es 1-2 Min dauern."

SHIRT, TROUSERS, SKIN_TONE = (32, 200, 210, 255), (40, 60, 200, 255), (224, 172, 128, 255)


def png(width, height, pixel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def skin_pixel(x, y):
    """Skin-tone head, cyan shirt and arms, blue trousers; the outer layers clear."""
    clear = (0, 0, 0, 0)
    if y < 16:
        return clear if x >= 32 else SKIN_TONE
    if y < 32:
        return TROUSERS if x < 16 else SHIRT if x < 56 else clear
    if y < 48 or x < 16:
        return clear
    return TROUSERS if x < 32 else SHIRT if x < 48 else clear


GO = "document.querySelectorAll('.nav-btn')[arguments[0]].click(); return true;"

DROP = """
const [b64, name, done] = arguments;
const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const dt = new DataTransfer();
dt.items.add(new File([bytes], name, { type: 'image/png' }));
const zone = document.querySelector('.skin-drop');
zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
done(!zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt })));
"""

WEBGL = """
const c = document.createElement('canvas');
try { return Boolean(c.getContext('webgl2') || c.getContext('webgl')); } catch (e) { return false; }
"""

# Counts shirt- and trouser-coloured pixels of a PNG given as base64.
COLOURS = """
const [b64, done] = arguments;
const img = new Image();
img.onload = () => {
  const c = document.createElement('canvas');
  c.width = img.width; c.height = img.height;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let shirt = 0, trousers = 0;
  for (let i = 0; i < d.length; i += 4) {
    const r = d[i], gr = d[i + 1], b = d[i + 2];
    if (r < 90 && gr > 120 && b > 120 && Math.abs(gr - b) < 50) shirt += 1;
    if (b > 110 && r < 80 && gr < 90) trousers += 1;
  }
  done({ shirt, trousers, size: [c.width, c.height] });
};
img.onerror = () => done(null);
img.src = 'data:image/png;base64,' + b64;
"""

ALERTS = "return [...document.querySelectorAll('.alert')].map((a) => [a.className, a.textContent]);"


def run(ctx):
    s, eq, fake = ctx.s, ctx.eq, ctx.fake_services
    services = ctx.env.services
    skin = png(64, 64, skin_pixel)
    state = {}

    def button(text):
        return s.execute("return [...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0])"
                         " ? true : false", text)

    def press(text):
        s.execute("[...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).click()", text)

    @ctx.check("Skin page: the current skin comes from the session service; slim model shown and chosen")
    def _():
        if not ctx.invoke("list_accounts")["value"]["accounts"]:
            services.sign_in.mode = "code"
            eq(ctx.invoke("auth_open_window"), {"ok": True, "value": None}, "auth_open_window")
            ctx.wait_until(lambda: ctx.invoke("list_accounts")["value"]["accounts"], "a signed-in account")
        textures = {"textures": {"SKIN": {"url": "http://textures.minecraft.net/texture/abc",
                                          "metadata": {"model": "slim"}}}}
        value = base64.b64encode(json.dumps(textures).encode()).decode()
        services.put(f"/session/session/minecraft/profile/{fake.PROFILE_ID}",
                     json.dumps({"id": fake.PROFILE_ID, "name": fake.PROFILE_NAME,
                                 "properties": [{"name": "textures", "value": value}]}))
        s.wait_for("return document.querySelectorAll('.nav-btn').length === 10", "the sidebar")
        s.execute(GO, SKIN)
        s.wait_for("const p = document.querySelector('.variant-pill'); return p && p.textContent === 'Slim (Alex)'",
                   "the slim pill")
        eq(s.execute("return document.querySelector('.variant-btn.active').textContent"), "SlimAlex · 3px Arme",
           "chosen arm model")
        eq(s.execute("return document.querySelector('.skin-meta span').textContent"), fake.PROFILE_NAME, "name")
        if not services.seen("/session/session/minecraft/profile/" + fake.PROFILE_ID):
            raise AssertionError("no session profile lookup")

    @ctx.check("Skin page: a dropped 64×64 PNG is drawn by the 3-D view, or by the flat picture without WebGL")
    def _():
        eq(s.execute_async(DROP, base64.b64encode(skin).decode(), "morva.png"), True, "drop cancelled by the page")
        s.wait_for("return document.querySelector('.skin-flat') !== null", "the pending skin")
        eq(s.execute("return document.querySelector('.skin-card h2').textContent"), "Vorschau (neuer Skin)", "title")
        state["webgl"] = s.execute(WEBGL)
        if not state["webgl"]:
            print("     WebKitGTK here has no WebGL: the flat body render shows", flush=True)
            eq(s.execute("return document.querySelectorAll('canvas').length"), 0, "canvases")
            eq(s.execute("return document.querySelector('.skin-preview-wrap img.skin-body').alt"), "Aktueller Skin",
               "fallback picture")
            ctx.shot("skin-fallback")
            return
        print("     WebKitGTK here has WebGL: the 3-D view shows", flush=True)
        s.wait_for("return document.querySelector('canvas.skin3d-canvas') !== null", "the 3-D canvas")
        found = s.call("POST", "/element", {"using": "css selector", "value": "canvas.skin3d-canvas"})
        element = next(iter(found.values()))
        end = time.monotonic() + 20
        while True:
            seen = s.execute_async(COLOURS, s.call("GET", f"/element/{element}/screenshot"))
            if seen and seen["shirt"] > 400 and seen["trousers"] > 200:
                break
            if time.monotonic() > end:
                raise AssertionError(f"figure colours on the canvas: {seen}")
            time.sleep(0.5)
        ctx.shot("skin-3d")

    @ctx.check("Skin page: the upload carries the dropped PNG unchanged; a refused reset shows the service's text")
    def _():
        before = len(services.skin_changes)
        s.execute("document.querySelectorAll('.variant-btn')[1].click()")
        press("Skin hochladen")
        ctx.wait_until(lambda: s.execute(ALERTS), "a notice after the upload")
        eq(s.execute(ALERTS), [["alert ok", UPLOADED]], "notices after the upload")
        method, ctype, body = services.skin_changes[before]
        eq((method, ctype.startswith("multipart/form-data; boundary=")), ("POST", True), "upload request")
        if b'name="variant"\r\n\r\nslim\r\n' not in body or b"\r\n\r\n" + skin + b"\r\n--" not in body:
            raise AssertionError(f"multipart body without the variant or the exact PNG: {body[:300]!r}")
        s.wait_for("return document.querySelector('.skin-flat') === null", "the pending skin to be dropped")

        services.skin_refusal = (403, '{"error":"FORBIDDEN"}')
        s.execute("window.confirm = () => true;")
        press("Auf Default zurücksetzen")
        s.wait_for("return document.querySelector('.alert.error') !== null", "the refusal")
        eq(s.execute(ALERTS), [["alert error", 'Skin-Reset fehlgeschlagen (403 Forbidden): {"error":"FORBIDDEN"}']],
           "notices after the refused reset")
        eq([c[0] for c in services.skin_changes[before:]], ["POST", "DELETE"], "skin requests")
        eq(services.problems, [], "protocol faults the fakes found")
        if not button("Skin hochladen"):
            raise AssertionError("no upload button after the reset")

    @ctx.check("leaving the Skin page removes its canvas")
    def _():
        s.execute(GO, HOME)
        s.wait_for("return document.querySelector('.skin-page') === null", "another page")
        eq(s.execute("return document.querySelectorAll('canvas.skin3d-canvas').length"), 0, "3-D canvases")
