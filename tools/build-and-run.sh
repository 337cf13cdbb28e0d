#!/usr/bin/env bash
# Installs what is missing, builds the release configuration in build/release and starts the game.
#
#   tools/build-and-run.sh [game arguments...]     (e.g. --config-dir=/tmp/v --slot=0)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup-deps.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TESTS=OFF \
  -DVELLORAN_UNITY_LIBRARIES=ON >/dev/null
cmake --build "$top/build/release" --target velloran
exec "$top/build/release/velloran" "$@"
