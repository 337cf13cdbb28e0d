#!/usr/bin/env bash
# Builds the libFuzzer targets (every <folder>/fuzz/<name>_fuzz.cpp, see tools/fuzz/CMakeLists.txt)
# with clang and runs each for the given time, a few at once, niced.
#
#   tools/run-fuzzers.sh [seconds per target, default 600] [target...]   (default: every target)
#
# Environment: FUZZ_BUILD (default build/fuzz), FUZZ_JOBS (targets run at once, default 3),
# FUZZ_BUILD_JOBS (compile jobs, default 3), FUZZ_TIMEOUT (seconds one input may take, default 10),
# FUZZ_NO_BUILD=1 skips the build, FUZZ_BUILD_ONLY=1 ends after it (a check that every target
# still builds).
# Each target's corpus grows in $FUZZ_BUILD/corpus/<target>, started from its seeds
# (<folder>/fuzz/seeds/<name>/, or the files of <folder>/fuzz/seeds/ for a folder's only target)
# and a few files of the project's own data. Its log is $FUZZ_BUILD/logs/<target>.log, and what it
# finds (crash-*, leak-*, timeout-*, oom-*, slow-unit-*) lands in $FUZZ_BUILD/findings/<target>/.
# At the end one line per target gives its executions, time and findings; the script fails when a
# target found anything or did not run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
build=${FUZZ_BUILD:-$top/build/fuzz}
jobs=${FUZZ_JOBS:-3}

sources=$(find "$top" -path "$top/build" -prune -o -path '*/fuzz/*_fuzz.cpp' -print | sort)
source_of() { printf '%s\n' "$sources" | grep "/$1\.cpp$" | head -n 1; }
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(printf '%s\n' "$sources" | xargs -n 1 basename | sed 's/\.cpp$//')
fi

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  # clang's fuzzer and sanitizer runtimes are only a recommendation of clang's own package; lld
  # links the sanitized executables much faster than the default linker.
  bash "$top/tools/setup-deps.sh" clang libclang-rt-14-dev lld
  # Each library is compiled once for all targets, in batches as the game's own build does (a
  # fraction of the time), at -O1 with line tables only; the interpreter's loop alone at -O0, which
  # clang optimises far too slowly (tools/fuzz/CMakeLists.txt).
  cmake -S "$top/tools/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELLORAN_UNITY_LIBRARIES=ON >/dev/null
  started=$(date +%s)
  nice cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-3}" --target "${targets[@]}"
  echo "built ${#targets[@]} targets in $(($(date +%s) - started)) s"
fi
if [ -n "${FUZZ_BUILD_ONLY:-}" ]; then exit 0; fi

# Files of the project's own data that make good starting points.
extra_seeds() {
  local d=$top/data/wendlark_demo
  case $1 in
    bitmap_file_fuzz) echo "$d/bitmaps/achievements/default.bitmap" ;;
    isong_fuzz) echo "$d"/music/*/isong.txt ;;
    font_map_fuzz) echo "$d"/font_maps/*.txt ;;
    source_fuzz) echo "$top"/quillon/tests/modules/game/quillon/*.quillon ;;
    script_file_fuzz) echo "$d"/scripts/*.script ;;
    sprite_fuzz) echo "$d/sprites/hex_score_field.tallow_sprite $d/sprites/empty_hex.tallow_sprite" ;;
    tile_set_fuzz) echo "$d/tilesets/demo.tileset" ;;
    tile_map_fuzz) echo "$d/maps/demo.map" ;;
  esac
}

run_one() {
  local name=$1 source dir short corpus findings log
  source=$(source_of "$name")
  dir=$(dirname "$source")
  short=${name%_fuzz}
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  log=$build/logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  if [ -d "$dir/seeds/$short" ]; then
    cp -n "$dir/seeds/$short"/* "$corpus"/ 2>/dev/null || true
  elif [ -d "$dir/seeds" ]; then
    find "$dir/seeds" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \;
  fi
  for f in $(extra_seeds "$name"); do cp -n "$f" "$corpus/" 2>/dev/null || true; done
  # Targets that make their own seeds write them here at start-up.
  local seed_variable
  seed_variable=$(echo "$short" | tr '[:lower:]' '[:upper:]')_FUZZ_WRITE_SEEDS
  # The collector keeps objects between inputs, so leak checks would only report it.
  env "$seed_variable=$corpus" SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy \
    nice -n 10 "$build/$name" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560 \
    -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || true
}

for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "$(date -u +%H:%M:%S) running $name for ${seconds}s"
  run_one "$name" &
done
wait

status=0
printf '%-24s %12s %8s %s\n' target executions seconds findings
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  runs=$(grep -ao 'stat::number_of_executed_units: [0-9]*' "$log" 2>/dev/null | grep -o '[0-9]*$' | tail -n 1 || true)
  # A run that stopped at a finding prints no "Done" line.
  time=$(grep -ao 'Done [0-9]* runs in [0-9]* second' "$log" 2>/dev/null | grep -o 'in [0-9]*' | grep -o '[0-9]*' | tail -n 1 || true)
  found=$(find "$build/findings/$name" -type f 2>/dev/null | wc -l)
  printf '%-24s %12s %8s %s\n' "$name" "${runs:-?}" "${time:-?}" "$found"
  if [ "$found" -ne 0 ] || [ -z "$runs" ]; then status=1; fi
done
exit $status
