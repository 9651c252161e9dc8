#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quiet and quick when all are present.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  libcurl4-openssl-dev nlohmann-json3-dev libarchive-dev liblzma-dev libssl-dev uuid-dev
  libzip-dev zlib1g-dev libbz2-dev libzstd-dev 7zip zstd
  libbrotli-dev brotli libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev dbus-daemon
  nodejs npm python3
  xvfb xauth x11-utils webkit2gtk-driver chromium imagemagick fonts-noto-color-emoji fonts-symbola
  dpkg-dev lintian
  openjdk-17-jdk-headless
)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # node/npm may come from outside Debian's packages
    case "$p" in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
