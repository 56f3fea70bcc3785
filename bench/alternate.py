#!/usr/bin/env python3
"""Runs two or more sides of a comparison alternately, pinned, and prints
their medians and ratios.

Each side is a list of commands (a command is run as its own process, its
output thrown away); one run of a side runs all its commands one after the
other and adds up their CPU time (user + system, from the kernel's own
account of each process), their wall time and keeps the largest peak
resident memory among them. Rounds alternate the order of the sides (A B,
B A, ...) so that a change of load hits both alike. This process pins
itself to the cores given before it starts anything: every process it
starts inherits them, and no `taskset` process is counted in a side's time.

A side may instead be a Google Benchmark program with a filter (kind
"benchmark"): a run is one process of it, its figure the benchmark's own
real time (or the counter named), read from its JSON output.

Input: a JSON file given as the first argument:
  {"title": "...", "cpus": "12,13" (optional: else the cores it may use), "runs": 5,
   "sides": [{"name": "ours", "commands": [["prog", "arg"], ...]},
             {"name": "peer", "commands": [...], "env": {...} (optional: added to its environment)},
             {"name": "x", "kind": "benchmark", "program": "...", "filter": "^BM_X$",
              "figure": "real_time" | "<counter>", "env": {...}}],
   "ratios": [["ours", "peer"]], "file_bytes": 123 (optional)}
A benchmark side may list "counters" of its JSON output whose medians are
printed too (a benchmark that measures its peer in the same run gives the
ratio there).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            cpus.update(range(int(a), int(b) + 1))
        else:
            cpus.add(int(part))
    return cpus


def run_commands(commands, env):
    cpu = wall = 0.0
    peak = 0
    quiet = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
    for command in commands:
        start = time.monotonic()
        pid = os.posix_spawnp(command[0], command, env, file_actions=quiet)
        _, status, usage = os.wait4(pid, 0)
        wall += time.monotonic() - start
        if status != 0:
            sys.exit(f"failed ({status}): {' '.join(command)}")
        cpu += usage.ru_utime + usage.ru_stime
        peak = max(peak, usage.ru_maxrss)
    return {"cpu": cpu, "wall": wall, "peak_kib": peak}


def run_benchmark(side, env):
    env = dict(env, **side.get("env", {}))
    command = [side["program"], f"--benchmark_filter={side['filter']}", "--benchmark_format=json"]
    command += side.get("arguments", [])
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.monotonic()
        child = subprocess.Popen(command, env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = status
        wall = time.monotonic() - start
        out.seek(0)
        err.seek(0)
        text = out.read()
        if status != 0:
            sys.exit(f"failed: {' '.join(command)}\n{err.read()[-2000:]}")
    if "{" not in text:
        sys.exit(f"no benchmark output from {' '.join(command)}: {text.strip()[:500]}")
    found = json.loads(text[text.index("{"):])["benchmarks"]
    if not found:
        sys.exit(f"no benchmark matched {side['filter']}")
    b = found[0]
    if b.get("error_occurred"):
        sys.exit(f"{b['name']}: {b.get('error_message')}")
    figure = side.get("figure", "real_time")
    value = b[figure]
    if figure in ("real_time", "cpu_time"):
        value *= {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    counters = {k: v for k, v in b.items() if isinstance(v, (int, float)) and k not in ("iterations", "repetitions")}
    return {"cpu": value, "wall": wall, "peak_kib": usage.ru_maxrss, "counters": counters}


def main():
    with open(sys.argv[1]) as f:
        plan = json.load(f)
    cpus = plan.get("cpus")
    if cpus:
        os.sched_setaffinity(0, cpu_list(cpus))
    else:
        cpus = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    runs = int(plan.get("runs", 5))
    sides = plan["sides"]
    env = dict(os.environ)
    results = {s["name"]: [] for s in sides}
    for r in range(runs):
        order = sides if r % 2 == 0 else list(reversed(sides))
        for side in order:
            if side.get("kind") == "benchmark":
                results[side["name"]].append(run_benchmark(side, env))
            else:
                results[side["name"]].append(run_commands(side["commands"], dict(env, **side.get("env", {}))))

    def med(name, key):
        return statistics.median(x[key] for x in results[name])

    print(f"{plan['title']}: cores {cpus}, median of {runs} alternating runs")
    benchmark_sides = any(s.get("kind") == "benchmark" for s in sides)
    first = "figure s" if benchmark_sides else "cpu s"
    file_bytes = plan.get("file_bytes")
    header = f"{'side':<24} {first:>12} {'wall s':>10} {'peak MiB':>10}"
    if file_bytes:
        header += f" {'peak/file':>10}"
    print(header)
    for s in sides:
        n = s["name"]
        line = f"{n:<24} {med(n, 'cpu'):12.4f} {med(n, 'wall'):10.3f} {med(n, 'peak_kib') / 1024:10.1f}"
        if file_bytes:
            line += f" {med(n, 'peak_kib') * 1024 / file_bytes:10.2f}"
        print(line)
    for s in sides:
        for counter in s.get("counters", []):
            print(f"{s['name']}: {counter} median {statistics.median(x['counters'][counter] for x in results[s['name']]):.4f}")
    for a, b in plan.get("ratios", []):
        print(f"{a} / {b}: {med(a, 'cpu') / med(b, 'cpu'):.3f} ({first.split()[0]}), "
              f"{med(a, 'wall') / med(b, 'wall'):.3f} (wall)")
    if benchmark_sides:
        print("(a benchmark side's figure is the benchmark's own measure, in seconds for a time)")
    load = open("/proc/loadavg").read().split()[:3]
    print(f"Load average at the end: {' '.join(load)} on {os.cpu_count()} cores.")


if __name__ == "__main__":
    main()
