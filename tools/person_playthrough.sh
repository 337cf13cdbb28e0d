#!/bin/bash
# Plays the demo as a newcomer would (the person-like playthrough of playthrough_tests) with 20
# seeds, or as many as given, and prints how many of them reach the ending.
#
#   tools/person_playthrough.sh [build folder] [seeds]     (default: build/test-release, 20)
#
# The build folder must hold a built playthrough_tests. Each seed's output is kept as
# person_seed_<n>.txt in a folder the script names at the end, and its folder <n> there holds the
# seed's pictures, console and trace.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/test-release}
seeds=${2:-20}
binary=$(cd "$build" 2>/dev/null && pwd)/playthrough_tests
if [ ! -x "$binary" ]; then
  echo "No playthrough_tests in $build: build it first (ninja -C $build playthrough_tests)." >&2
  exit 2
fi
logs=$(mktemp -d "${TMPDIR:-/tmp}/person_playthrough.XXXXXX")
reached=0
for seed in $(seq 1 "$seeds"); do
  # Each run in a folder of its own: the test keeps its pictures in the folder it runs in, and its
  # console and trace beside the binary, where the next seed's run replaces them.
  mkdir -p "$logs/$seed"
  rm -f "$(dirname "$binary")"/person_playthrough_{console,trace}.txt
  (cd "$logs/$seed" && VELLORAN_PERSON_SEED=$seed "$binary" --gtest_filter='person_playthrough.*' \
     > "$logs/person_seed_$seed.txt" 2>&1)
  status=$?
  cp "$(dirname "$binary")"/person_playthrough_{console,trace}.txt "$logs/$seed/" 2>/dev/null
  if [ "$status" -eq 0 ] && grep -q "reached the ending" "$logs/person_seed_$seed.txt"; then
    reached=$((reached + 1))
    echo "seed $seed: reached the ending"
  else
    echo "seed $seed: lost (see $logs/person_seed_$seed.txt and $logs/$seed/person_playthrough_console.txt)"
  fi
done
echo "$reached of $seeds seeds reached the ending"
echo "logs: $logs"
[ "$reached" -eq "$seeds" ]
