#!/usr/bin/env bash
# Real-window tests under Xvfb (added with the desktop shell).
set -euo pipefail
BUILD_DIR=${1:-build}
if [ ! -x "$BUILD_DIR/morva-launcher-e2e" ] || [ ! -f tests/e2e/window/run.sh ]; then
  echo "window tests: no e2e build yet"
  exit 0
fi
bash tests/e2e/window/run.sh "$BUILD_DIR"
