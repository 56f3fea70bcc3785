#!/usr/bin/env python3
"""Checks that every source file of the core's libraries compiles on its own,
as the fuzz preset (no unity build) compiles them: the ci build joins them in
unity batches, where a file may lean on what an earlier file of its batch
included or declared, and break only outside one. Each file is compiled with
its batch's own command, syntax only (a few seconds of the test command where
a second build would take minutes).

Usage: scripts/check-alone.py BUILD_DIR   (a configured and built ci tree)"""
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

# The libraries the fuzz targets read files through.
FOLDERS = ("CorvelCore/",)


def alone_commands(build, root):
    entries = json.loads((build / "compile_commands.json").read_text())
    for entry in entries:
        unity = pathlib.Path(entry["file"])
        if not re.fullmatch(r"unity_\d+_cxx\.cxx", unity.name):
            continue
        args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        kept, skip = [], False
        for arg in args:
            if skip:
                skip = False
            elif arg in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
            elif arg not in ("-MD", "-MMD", "-c") and arg != str(unity):
                kept.append(arg)
        for line in unity.read_text().splitlines():
            found = re.match(r'#include "(.+\.cpp)"', line)
            if not found:
                continue
            source = pathlib.Path(found.group(1))
            relative = source.relative_to(root).as_posix() if source.is_relative_to(root) else ""
            if relative.startswith(FOLDERS):
                yield relative, kept[:1] + ["-fsyntax-only"] + kept[1:] + [str(source)], entry["directory"]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    root = pathlib.Path(__file__).resolve().parent.parent
    jobs = list(alone_commands(build, root))
    if not jobs:
        sys.exit(f"no unity batch of {', '.join(FOLDERS)} in {build}/compile_commands.json")

    def compile_one(job):
        relative, command, directory = job
        done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return relative, done.returncode, done.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        for relative, code, errors in pool.map(compile_one, jobs):
            if code != 0:
                failed += 1
                print(f"{relative} does not compile on its own:\n{errors}", file=sys.stderr)
    if failed:
        sys.exit(f"{failed} of {len(jobs)} source files compile only inside their unity batch")


if __name__ == "__main__":
    main()
