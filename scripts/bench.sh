#!/usr/bin/env bash
# Sets up the machine, builds the benchmarks in the release preset (the test
# command does not build them) and runs them; arguments go to every benchmark
# (for example --benchmark_filter=Fit). The Qt ones draw offscreen. Last, the
# readers against their peers, whole processes: the FIT read against
# gpsbabel's (bench/fit-peer.sh), the GPX read against xmlwf
# (bench/gpx-peer.sh), the real files one process each against gpsbabel
# (bench/realfiles-peer.sh) and the photo library's unchanged rescan in a
# process of its own against find (bench/photo-rescan-peer.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target corvel_benchmarks

export QT_QPA_PLATFORM=offscreen LC_ALL=fr_FR.UTF-8
status=0
for program in build/default/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@" || status=$?
done
for peer in fit gpx realfiles photo-rescan; do
  echo "== $peer-peer"
  bash "bench/$peer-peer.sh" build/default || status=$?
done
exit "$status"
