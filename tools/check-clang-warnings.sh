#!/usr/bin/env bash
# Checks that the libraries and the game compile under clang without a warning (-Wall -Wextra, as
# the g++ build): configures a clang build folder without tests, then runs every entry of its
# compile_commands.json with -fsyntax-only, in parallel. Prints the output of each file that shows a
# new warning and fails when there is any. Outside CI: a first run takes several minutes (about 4 s
# of clang a file). Each file's result is kept in the build folder's clang-results/, under its
# preprocessed text, its command and clang's version, so a later run checks again only the files
# that a change reaches (preprocessing a file costs about a sixth of checking it).
#
#   tools/check-clang-warnings.sh
#
# Environment: CLANG_CHECK_BUILD (default build/clang-check), CLANG_CHECK_JOBS (default 3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CLANG_CHECK_BUILD:-$top/build/clang-check}
jobs=${CLANG_CHECK_JOBS:-3}
bash "$top/tools/setup-deps.sh" clang
# One file per entry (no batches) so that each file stands alone as well; warnings are reported
# here, not turned into errors, so that one run lists all of them.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_TESTS=OFF \
  -DVELLORAN_UNITY_LIBRARIES=OFF -DVELLORAN_WERROR=OFF -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
python3 - "$build/compile_commands.json" "$jobs" "$build/clang-results" "$top/tools" <<'EOF'
import hashlib, json, os, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, sys.argv[4])
from check_sources_alone import arguments as command_without_files

entries = json.load(open(sys.argv[1]))
results = sys.argv[3]
os.makedirs(results, exist_ok=True)

def arguments(entry):
    return command_without_files(entry) + [entry["file"]]

version = subprocess.run([arguments(entries[0])[0], "--version"], capture_output=True).stdout

def check(entry):
    args = arguments(entry)
    # What clang says depends only on the text it reads (with the macros defined on the way), the
    # command and clang itself: the same key gives the result kept from an earlier run.
    pre = subprocess.run(["nice"] + args + ["-E", "-dD"], cwd=entry["directory"], capture_output=True)
    key = hashlib.sha256(b"\0".join([version, "\0".join(args).encode(), pre.stdout, pre.stderr]))
    kept = os.path.join(results, key.hexdigest() + ".json")
    if pre.returncode == 0 and os.path.exists(kept):
        with open(kept) as f:
            status, output = json.load(f)
        return entry["file"], status, output
    run = subprocess.run(["nice"] + args + ["-fsyntax-only"], cwd=entry["directory"],
                         capture_output=True, text=True)
    if pre.returncode == 0:
        with tempfile.NamedTemporaryFile("w", dir=results, suffix=".new", delete=False) as f:
            json.dump([run.returncode, run.stderr], f)
        os.replace(f.name, kept)
    return entry["file"], run.returncode, run.stderr

warnings, failed = set(), []
with ThreadPoolExecutor(int(sys.argv[2])) as pool:
    for file, status, output in pool.map(check, entries):
        if status != 0:
            failed.append(file)
        found = {line for line in output.splitlines() if ": warning: " in line or ": error: " in line}
        # A header's warning shows in each file that includes it: printed with the first one.
        if status != 0 or found - warnings:
            sys.stdout.write(output)
        warnings |= found
print(f"clang: {len(entries)} files, {len(warnings)} distinct warnings or errors, "
      f"{len(failed)} files that did not compile")
sys.exit(1 if warnings or failed else 0)
EOF
