#!/usr/bin/env bash
# Builds the Debian package build/morva-launcher_<version>_amd64.deb from the built executable with Debian's
# tools: dpkg-shlibdeps computes the run-time dependencies, dpkg-gencontrol writes the control file, dpkg-deb packs.
# usage: package.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${1:?usage: package.sh <build dir>}")
exe="$BUILD_DIR/morva-launcher"
[ -x "$exe" ] || { echo "package: $exe is missing (build first)"; exit 1; }

work="$BUILD_DIR/package"
stage="$work/root"
rm -rf "$work"
mkdir -p "$stage/DEBIAN" "$work/debian"
cp packaging/debian/control packaging/debian/changelog "$work/debian/"

install -D -m 0755 "$exe" "$stage/usr/bin/morva-launcher"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/morva-launcher"
install -D -m 0644 packaging/art.morva.launcher.desktop "$stage/usr/share/applications/art.morva.launcher.desktop"
for pair in 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png; do
  install -D -m 0644 "icons/${pair#*:}" "$stage/usr/share/icons/hicolor/${pair%%:*}/apps/morva-launcher.png"
done
install -D -m 0644 icons/icon.svg "$stage/usr/share/icons/hicolor/scalable/apps/morva-launcher.svg"
mkdir -p "$stage/usr/share/man/man1"
gzip -9n -c packaging/morva-launcher.1 > "$stage/usr/share/man/man1/morva-launcher.1.gz"
chmod 0644 "$stage/usr/share/man/man1/morva-launcher.1.gz"
install -D -m 0644 packaging/debian/copyright "$stage/usr/share/doc/morva-launcher/copyright"
gzip -9n -c packaging/debian/changelog > "$stage/usr/share/doc/morva-launcher/changelog.gz"
chmod 0644 "$stage/usr/share/doc/morva-launcher/changelog.gz"
find "$stage" -type d -exec chmod 0755 {} +

(
  cd "$work"
  echo "misc:Depends=" > debian/substvars
  dpkg-shlibdeps -Tdebian/substvars -e "$stage/usr/bin/morva-launcher" 2> >(grep -v 'binaries to analyze should already be' >&2)
  dpkg-gencontrol -pmorva-launcher -P"$stage" -Tdebian/substvars
)
version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
deb="$BUILD_DIR/morva-launcher_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
