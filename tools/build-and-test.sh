#!/usr/bin/env bash
# Installs what is missing, builds the test suite in two configurations and runs it in both:
#   build/test          Debug with AddressSanitizer and UndefinedBehaviorSanitizer
#   build/test-release  Release, the flags the game ships with (tools/build-and-run.sh)
# The sanitized build compiles each test executable in batches of files (VELLORAN_UNITY_TESTS): the
# test files share most of their headers, so a cold build costs a fraction of compiling them one by
# one, and a helper name that two test files share fails there. The Release build compiles the test
# files one by one, as a build folder with the default options does: some of g++'s warnings
# (-Wrestrict, -Wfree-nonheap-object, ...) come from what the optimiser inlined, which differs
# between a file alone and a batch, so a warning that breaks the default build shows up here too
# (ccache keeps a file's object until its text or a header changes). Both compile the libraries in
# batches (VELLORAN_UNITY_LIBRARIES), as tools/build-and-run.sh builds the game: most of a library
# file's compile time is the headers it shares with its neighbours.
#
#   tools/build-and-test.sh [ctest arguments...]     (e.g. -R quillon_tests)
#
# Environment: VELLORAN_TEST_BUILD and VELLORAN_RELEASE_TEST_BUILD name other build folders;
# without DISPLAY the tests get an Xvfb of their own on a display number that is free.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# clang for the check of the fuzz targets below.
bash "$top/tools/setup-deps.sh" clang
debug=${VELLORAN_TEST_BUILD:-$top/build/test}
release=${VELLORAN_RELEASE_TEST_BUILD:-$top/build/test-release}
# Warnings are errors here whatever the build folder's cache says: a new warning fails the run.
# The programs that make the demo data are compiled in the Release build alone: nothing runs them.
cmake -S "$top" -B "$debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_SANITIZE=ON -DVELLORAN_TESTS=ON \
  -DVELLORAN_UNITY_TESTS=ON -DVELLORAN_UNITY_LIBRARIES=ON -DVELLORAN_WERROR=ON -DVELLORAN_DATA_TOOLS=OFF >/dev/null
cmake -S "$top" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_SANITIZE=OFF -DVELLORAN_TESTS=ON \
  -DVELLORAN_UNITY_TESTS=OFF -DVELLORAN_UNITY_LIBRARIES=ON -DVELLORAN_WERROR=ON -DVELLORAN_DATA_TOOLS=ON >/dev/null
cmake --build "$debug"
cmake --build "$release"
# Tests that need a real X11 window find this display; everything else uses SDL's dummy drivers,
# which the tests choose themselves.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # Xvfb picks a free display number itself and writes it once it accepts clients, so two runs on
  # one machine (two clones, CI beside a developer) never share or fight over a server.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ -s "$display_file" ]; then
    export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
  else
    echo "Xvfb did not start: the tests that need a real window are skipped" >&2
  fi
fi
status=0
# The fuzz targets are built with clang (tools/run-fuzzers.sh), everything else here with g++, and
# clang reads templates and declarations more strictly. Building them all would add many minutes;
# checking each target's source with what it includes under clang's rules (syntax only) takes
# seconds and catches what only clang refuses in the headers.
echo "== Fuzz target sources under clang (syntax only)"
include_flags=$(grep -o -- '-isystem [^ ]*\|-I[^ ]*' "$release/compile_commands.json" | sort -u | tr '\n' ' ')
find "$top" -path "$top/build" -prune -o -path '*/fuzz/*_fuzz.cpp' -print | sort |
  xargs -P "$(nproc)" -I{} sh -c "clang++ -std=c++20 -fsyntax-only -fsized-deallocation $include_flags \
    -DVELLORAN_SOURCE_DIR='\"$top\"' {} || exit 255" || status=1
# The builds here compile the libraries in batches, where a file also sees what the files before it
# included; a build folder of one's own compiles each file alone, and a missing include breaks it.
# Each library and program source is checked alone (syntax only); a file whose text and headers
# have not changed since it passed, in this clone or another on this machine, is not checked again
# (the results are kept in the user's cache folder; a first run: about 4 s of g++ a file).
echo "== Library and program sources each on their own (syntax only)"
python3 "$top/tools/check_sources_alone.py" "$release/compile_commands.json" \
  "${XDG_CACHE_HOME:-$HOME/.cache}/velloran/sources-alone" "$(nproc)" ||
  status=1
echo "== Debug, sanitized ($debug)"
(cd "$debug" && ctest --output-on-failure -j"$(nproc)" "$@") || status=1
echo "== Release ($release), tests in a random order"
(cd "$release" && GTEST_SHUFFLE=1 ctest --output-on-failure -j"$(nproc)" "$@") || status=1
exit $status
