#!/usr/bin/env bash
# The start to the first window against a plain Qt Widgets program, whole
# processes under Xvfb: `firstwindow corvel` (the program started over an
# empty library, ended at its first window's first paint) against
# `firstwindow firstwindow-peer` (one window with a list), run by run in turn
# (bench/alternate.py), twice: unpinned, then pinned to the two cores
# BENCH_CPUS names. Further corvel programs (an earlier build's) may be named:
# each is run the same way. Prints the medians of wall and CPU time and the
# ratios, with the load before and after. It runs inside a session bus of its
# own, as a desktop has one.
#
# Usage: bench/startup-peer.sh [BUILD_DIR [OTHER_CORVEL...]]   (default build/default, the release preset)
# Environment: RUNS (default 15), BENCH_CPUS (default the machine's last two)
set -euo pipefail
# A desktop's session bus, of its own (both sides ask it; without one each
# start would launch a bus of its own and wait on it).
# What the session's services keep (a keyring the program's start may wake)
# goes to a home of its own, removed at the end.
if [ -z "${CORVEL_STARTUP_BUS:-}" ]; then
  SESSION=$(mktemp -d)
  mkdir -p "$SESSION/home" && chmod 700 "$SESSION/home"
  status=0
  HOME=$SESSION/home XDG_DATA_HOME=$SESSION/home/data XDG_CONFIG_HOME=$SESSION/home/config \
    XDG_CACHE_HOME=$SESSION/home/cache CORVEL_STARTUP_BUS=1 dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$SESSION"
  exit "$status"
fi
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
BUILD=${1:-$ROOT/build/default}
shift || true
OTHERS=("$@")
RUNS=${RUNS:-15}
CPUS=${BENCH_CPUS:-$(last_two_cores)}
require_tools Xvfb python3 dbus-run-session
require_built "$BUILD/bench/firstwindow" "$BUILD/bench/firstwindow-peer" "$BUILD/Corvel/corvel"

WORK=$(mktemp -d)
XVFB=
cleanup() { [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
# A display of our own: the first free number from 90.
DISPLAY_NUMBER=90
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] || [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ]; do
  DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] && break; sleep 0.1; done
export DISPLAY=":$DISPLAY_NUMBER" LC_ALL=fr_FR.UTF-8
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR=$WORK/runtime

PROGRAMS=("$BUILD/Corvel/corvel" "${OTHERS[@]}")
NAMES=(corvel)
for ((k = 1; k < ${#PROGRAMS[@]}; k++)); do NAMES+=("other$k"); done
# Each program's empty library made by a first start, over a home of its own.
for ((k = 0; k < ${#PROGRAMS[@]}; k++)); do
  CORVEL_HOME=$WORK/home-${NAMES[$k]} "$BUILD/bench/firstwindow" "${PROGRAMS[$k]}" 2>/dev/null ||
    { echo "${NAMES[$k]} painted no window" >&2; exit 1; }
done

plan() {
  python3 - "$1" "$2" "$RUNS" "$WORK" "$BUILD" "${NAMES[@]}" -- "${PROGRAMS[@]}" <<'PY' | run_plan
import json, sys
title, cpus, runs, work, build = sys.argv[1:6]
rest = sys.argv[6:]
cut = rest.index("--")
names, programs = rest[:cut], rest[cut + 1:]
first = f"{build}/bench/firstwindow"
sides = [{"name": n, "commands": [[first, p]], "env": {"CORVEL_HOME": f"{work}/home-{n}"}}
         for n, p in zip(names, programs)]
sides.append({"name": "qt-list", "commands": [[first, f"{build}/bench/firstwindow-peer"]]})
plan = {"title": title, "runs": int(runs), "sides": sides, "ratios": [[n, "qt-list"] for n in names]}
if cpus:
    plan["cpus"] = cpus
print(json.dumps(plan))
PY
}
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
plan "Start to the first paint, unpinned" ""
plan "Start to the first paint, two cores" "$CPUS"
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
