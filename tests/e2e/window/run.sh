#!/usr/bin/env bash
# Real-window tests: the test build under Xvfb, driven through WebKitWebDriver.
set -euo pipefail
BUILD_DIR=${1:?usage: run.sh <build dir>}
for tool in Xvfb WebKitWebDriver /usr/bin/import /usr/bin/convert /usr/bin/identify python3; do
  command -v "$tool" >/dev/null || { echo "window tests: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
exec python3 "$(dirname "$0")/window_test.py" "$BUILD_DIR"
