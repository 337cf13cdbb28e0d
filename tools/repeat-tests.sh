#!/usr/bin/env bash
# Runs every test program of the test build folders many times over, each run in a new random
# order, to find tests that pass or fail by chance (what an earlier test left behind, timing):
#
#   tools/repeat-tests.sh [-j jobs] [-s first-seed] [-o output-folder] <count> [build folders...]
#
# Each program CTest knows in each build folder (build/test and build/test-release by default) is
# run <count> times, directly (not through CTest, unsharded) with --gtest_shuffle and a different
# --gtest_random_seed each run (first-seed, first-seed + 1, ...; a random first seed by default),
# with DISPLAY unset and CTest's environment for it, up to <jobs> at a time (default 4). Each run
# works in a folder of its own, so two runs of one program never write the same pictures. At the end
# a table gives, per program, its runs, its failures and the seeds that failed; the output of a
# failed run is kept under the output folder (a new temporary folder by default), that of a passed
# one removed. The exit status is 1 when any run failed. Not part of tools/build-and-test.sh: with
# a count of 30 it takes the better part of an hour on four cores.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  sed -n '5p' "$0" | sed 's/^#  *//' >&2
  exit 2
}
jobs=4
first_seed=$((RANDOM % 50000 + 1))
output=
while getopts "j:s:o:" option; do
  case $option in
    j) jobs=$OPTARG ;;
    s) first_seed=$OPTARG ;;
    o) output=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
count=$1
shift
[[ $count =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ && $first_seed =~ ^[1-9][0-9]*$ ]] || usage
# GoogleTest takes seeds from 1 to 99999.
[ $((first_seed + count - 1)) -le 99999 ] || { echo "first seed + count must stay below 100000" >&2; exit 2; }
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$top/build/test" "$top/build/test-release")
if [ -z "$output" ]; then output=$(mktemp -d "${TMPDIR:-/tmp}/repeat-tests.XXXXXX"); fi
mkdir -p "$output"
output=$(cd "$output" && pwd)

# One line per program: build folder, program, then its environment as CTest would set it, without
# the sharding (each run here is the whole program). Tab-separated.
programs="$output/programs.tsv"
: >"$programs"
for folder in "${folders[@]}"; do
  folder=$(cd "$folder" && pwd)
  ctest --test-dir "$folder" --show-only=json-v1 | python3 -c '
import json, sys
folder = sys.argv[1]
seen = set()
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command") or []
    if not command or command[0] in seen:
        continue
    seen.add(command[0])
    environment = []
    for p in test.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            environment = [v for v in p["value"] if not v.startswith(("GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX="))]
    print("\t".join([folder, command[0]] + environment))
' "$folder" >>"$programs"
done
[ -s "$programs" ] || { echo "no test programs found in: ${folders[*]}" >&2; exit 2; }

# One run: a line "build<TAB>program<TAB>seed<TAB>status" in results.tsv.
run_one() {
  local line=$1 seed=$2 folder program name work status
  IFS=$'\t' read -r -a fields <<<"$line"
  folder=${fields[0]}
  program=${fields[1]}
  name=$(basename "$program")
  work="$output/runs/$(basename "$folder")/$name/$seed"
  mkdir -p "$work"
  status=0
  # A run that hangs counts as failed (status 124) rather than stopping the whole series.
  (cd "$work" && timeout --kill-after=30 3600 env -u DISPLAY "${fields[@]:2}" "$program" --gtest_shuffle --gtest_random_seed="$seed" \
    --gtest_brief=1 >"$work/output.txt" 2>&1) || status=$?
  [ $status -eq 0 ] && rm -rf "$work"
  printf '%s\t%s\t%s\t%s\n' "$folder" "$name" "$seed" "$status" >>"$output/results.tsv"
}
export -f run_one
export output

: >"$output/results.tsv"
echo "Running each of $(wc -l <"$programs") programs $count times (seeds $first_seed..$((first_seed + count - 1))," \
  "$jobs at a time); output in $output"
# The runs of one round are spread over the programs, so that the long programs start early.
for ((i = 0; i < count; i++)); do
  while IFS= read -r line; do printf '%s\0%s\0' "$line" $((first_seed + i)); done <"$programs"
done | xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$1" "$2"' _

python3 - "$output/results.tsv" <<'EOF'
import collections, os, sys
runs = collections.OrderedDict()
for line in open(sys.argv[1]):
    folder, name, seed, status = line.rstrip("\n").split("\t")
    entry = runs.setdefault((os.path.basename(folder), name), [0, []])
    entry[0] += 1
    if status != "0":
        entry[1].append(int(seed))
width = max(len(f"{b}/{n}") for b, n in runs)
print(f"{'program':<{width}}  runs  failures  failing seeds")
for (build, name), (count, failed) in sorted(runs.items()):
    print(f"{build + '/' + name:<{width}}  {count:>4}  {len(failed):>8}  {' '.join(map(str, sorted(failed)))}")
total = sum(c for c, _ in runs.values())
failures = sum(len(f) for _, f in runs.values())
print(f"{len(runs)} programs, {total} runs, {failures} failed")
sys.exit(1 if failures else 0)
EOF
