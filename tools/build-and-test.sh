#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test configuration and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup-deps.sh"
build=${VELLORAN_TEST_BUILD:-$top/build/test}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_SANITIZE=ON -DVELLORAN_TESTS=ON >/dev/null
cmake --build "$build"
# Tests that need a real X11 window find this display; everything else uses SDL's dummy drivers.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  export DISPLAY=:97
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
fi
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
