#!/usr/bin/env bash
# Real-window tests under Xvfb: the test build driven through WebKitWebDriver.
set -euo pipefail
BUILD_DIR=${1:-build}
if [ ! -x "$BUILD_DIR/morva-launcher-e2e" ]; then
  echo "window tests: $BUILD_DIR/morva-launcher-e2e is missing (build first)"
  exit 1
fi
bash tests/e2e/window/run.sh "$BUILD_DIR"
