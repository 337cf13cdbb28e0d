#!/usr/bin/env python3
# Checks that every source file of the libraries, the game and the data tools compiles on its own
# (syntax only), as a build without batches (VELLORAN_UNITY_LIBRARIES=OFF) compiles it: in a batch
# a file also sees what the files before it included, so a missing include goes unnoticed there.
#
#   tools/check_sources_alone.py <compile_commands.json> <results folder> [jobs]
#
# Takes each entry of the build's compile_commands.json (a batch stands for the files it includes)
# and runs its command on each file alone with -fsyntax-only, in parallel. Test sources are left
# out. Each file's result is kept in the results folder under the command, the compiler's version
# and the text of the file and of every header of this tree that it reaches through
# #include "..." (the tree's own folder left out of the key): a later run, also of another clone,
# checks again only the files that a change reaches. The system headers are not in the key: a
# missing include of the project's own is what this check is for.
# Only passes are kept; a file that failed is checked again at the next run.
# Prints the compiler's output for each file that fails and exits with 1 when any does.
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

INCLUDE = re.compile(rb'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
BATCH = re.compile(r'/Unity/unity_[^/]*\.cxx$')


def arguments(entry):
    """The entry's command without its output and its input file."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    args, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-c"):
            skip = True
        else:
            args.append(word)
    return args


def include_dirs(args):
    return [a[2:] for a in args if a.startswith("-I") and len(a) > 2]


class header_scan:
    """The files of the tree that a file reaches through #include "...", followed transitively."""

    def __init__(self):
        self.direct = {}

    def includes(self, path, dirs):
        if path not in self.direct:
            try:
                with open(path, "rb") as f:
                    text = f.read()
            except OSError:
                text = b""
            found = []
            for name in INCLUDE.findall(text):
                name = name.decode()
                for d in [os.path.dirname(path)] + dirs:
                    candidate = os.path.normpath(os.path.join(d, name))
                    if os.path.isfile(candidate):
                        found.append(candidate)
                        break
            self.direct[path] = (text, found)
        return self.direct[path]

    def closure_text(self, path, dirs):
        seen, todo, parts = set(), [path], []
        while todo:
            p = todo.pop()
            if p in seen:
                continue
            seen.add(p)
            text, found = self.includes(p, dirs)
            parts.append((p, text))
            todo.extend(found)
        parts.sort()
        return b"\0".join(p.encode() + b"\0" + t for p, t in parts)


def sources(entry):
    """The source files an entry compiles: the files a batch includes, or the entry's own file."""
    file = entry["file"]
    if not BATCH.search(file):
        return [file]
    with open(file, "rb") as f:
        return [m.decode() for m in INCLUDE.findall(f.read())]


def is_test(path):
    return "/tests/" in path or "/fuzz/" in path


def main():
    commands, results = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count() or 1
    os.makedirs(results, exist_ok=True)
    work = []
    for entry in json.load(open(commands)):
        args = arguments(entry)
        for source in sources(entry):
            if not is_test(source):
                work.append((entry["directory"], args, source))
    version = subprocess.run([work[0][1][0], "--version"], capture_output=True).stdout if work else b""
    scan = header_scan()
    # The key names the tree and its build folders by a placeholder, so that a clone elsewhere (a CI
    # run in a fresh folder) finds the results of the same sources checked before.
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__))).encode()
    keyed = []
    for directory, args, source in work:
        key = hashlib.sha256(b"\0".join([version, "\0".join(args).encode(),
                                         scan.closure_text(source, include_dirs(args))]).replace(top, b"<top>"))
        keyed.append((directory, args, source, os.path.join(results, key.hexdigest() + ".json")))

    def check(item):
        directory, args, source, kept = item
        if os.path.exists(kept):
            with open(kept) as f:
                status, output = json.load(f)
            return source, status, output, False
        run = subprocess.run(["nice"] + args + ["-fsyntax-only", source], cwd=directory,
                             capture_output=True, text=True)
        # Only a pass is kept: a failure can come from what the key does not hold (a generated
        # header not yet written in that build folder, a file of another clone changed meanwhile),
        # and a kept failure would then fail every later run of every clone.
        if run.returncode == 0:
            with tempfile.NamedTemporaryFile("w", dir=results, suffix=".new", delete=False) as f:
                json.dump([run.returncode, run.stderr], f)
            os.replace(f.name, kept)
        return source, run.returncode, run.stderr, True

    started = time.monotonic()
    failed, checked = [], 0
    with ThreadPoolExecutor(jobs) as pool:
        for source, status, output, ran in pool.map(check, keyed):
            checked += ran
            if status != 0:
                failed.append(source)
                sys.stdout.write(output)
    print(f"{len(keyed)} source files, {checked} checked now ({time.monotonic() - started:.0f} s, "
          f"the others unchanged since they were), {len(failed)} that do not compile on their own")
    for source in failed:
        print(f"  {source}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
