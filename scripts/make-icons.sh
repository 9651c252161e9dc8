#!/usr/bin/env bash
# Makes every icon file from the one source image icons/icon.svg: the bundle icons (32x32.png, 128x128.png,
# 128x128@2x.png, icon.ico, icon.icns), the window icon's raw RGBA pixels (32x32.rgba, embedded by the build)
# and the page icon ui/public/favicon.svg. Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."
src=icons/icon.svg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$src" -o "$tmp/$size.png"
done
cp "$tmp/32.png" icons/32x32.png
cp "$tmp/128.png" icons/128x128.png
cp "$tmp/256.png" icons/128x128@2x.png
/usr/bin/convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/256.png" icons/icon.ico
/usr/bin/convert icons/32x32.png -depth 8 rgba:icons/32x32.rgba
python3 - "$tmp" icons/icon.icns <<'PY'
import struct, sys
folder, out = sys.argv[1], sys.argv[2]
# PNG-coded elements: 16, 32, 64 (as retina 32), 128, 256, 512
types = [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256), ("ic09", 512)]
body = b""
for t, size in types:
    data = open(f"{folder}/{size}.png", "rb").read()
    body += t.encode() + struct.pack(">I", len(data) + 8) + data
open(out, "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
cp "$src" ui/public/favicon.svg
echo "icons made from $src"
