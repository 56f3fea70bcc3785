#!/usr/bin/env bash
# The GPX read against its floor, whole processes: `trackinfo` and expat's own
# checker `xmlwf` read the same 94 MB ride (456,000 points with elevation,
# time and heart rate, as bench/compare-compilers.sh writes it), each run
# pinned to the same core, the two alternating run by run so that a change of
# load hits both alike. Prints the medians of the runs: CPU time (user +
# system, the steadier figure on a busy machine), wall time, peak resident
# memory and its ratio to the file's size, and trackinfo's time as a share of
# xmlwf's; then the fastest run of each, against xmlwf's fastest (a busy
# machine slows some runs of every program). trackinfo reads alone (--read-only: no distance summed over the
# points, which xmlwf has no counterpart of). Further readers to compare (an earlier build of trackinfo) may be
# named: each is run the same way.
#
# Usage: bench/gpx-peer.sh [BUILD_DIR [OTHER_TRACKINFO...]]   (default build/default, the release preset)
# Environment:
#   BENCH_CPU  the one core every run is pinned to (default 7)
#   RUNS       runs of each reader (default 9)
#   POINTS     points of the ride (default 456000)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
BUILD=${1:-$ROOT/build/default}
shift || true
OTHERS=("$@")
BENCH_CPU=${BENCH_CPU:-7}
RUNS=${RUNS:-9}
POINTS=${POINTS:-456000}

for tool in taskset xmlwf python3 awk; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$BUILD/bench/trackinfo" ] || { echo "not built: $BUILD/bench/trackinfo" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LC_ALL=C
RIDE=$WORK/long-ride.gpx
write_long_ride_gpx "$POINTS" "$RIDE"
FILE_BYTES=$(stat -c %s "$RIDE")

# Every reader must read the whole ride, and alike, before its time means anything.
expected=$("$BUILD/bench/trackinfo" --read-only "$RIDE")
case "$expected" in *$'\t'gpx$'\t'"$POINTS"$'\t'*) ;; *) echo "trackinfo misread the ride: $expected" >&2; exit 1 ;; esac
for other in "${OTHERS[@]}"; do
  [ "$("$other" --read-only "$RIDE")" = "$expected" ] || { echo "$other reads the ride otherwise" >&2; exit 1; }
done
xmlwf "$RIDE" >/dev/null || { echo "xmlwf refuses the ride" >&2; exit 1; }

# run NAME CMD...: appends "cpu_seconds wall_seconds peak_kib" to $WORK/NAME.
run() { local name=$1; shift; measure_pinned "$WORK/$name" "$BENCH_CPU" "$@"; }

NAMES=(trackinfo xmlwf)
for k in "${!OTHERS[@]}"; do NAMES+=("other$((k + 1))"); done
one() {
  case "$1" in
    trackinfo) run trackinfo "$BUILD/bench/trackinfo" --read-only "$RIDE" ;;
    xmlwf) run xmlwf xmlwf "$RIDE" ;;
    other*) run "$1" "${OTHERS[$((${1#other} - 1))]}" --read-only "$RIDE" ;;
  esac
}
for ((r = 1; r <= RUNS; ++r)); do
  if ((r % 2)); then for n in "${NAMES[@]}"; do one "$n"; done
  else for ((k = ${#NAMES[@]} - 1; k >= 0; --k)); do one "${NAMES[$k]}"; done; fi
done

echo "GPX read of $POINTS points ($(awk -v b="$FILE_BYTES" 'BEGIN { printf "%.1f", b / 1e6 }') MB), whole process, core $BENCH_CPU, median of $RUNS runs"
printf '%-10s %10s %10s %12s %10s %12s %12s %14s\n' reader "cpu s" "wall s" "peak MB" "peak/file" "cpu/xmlwf" "fastest cpu" "fastest/xmlwf's"
XCPU=$(median "$WORK/xmlwf" 1)
XFAST=$(cut -d' ' -f1 "$WORK/xmlwf" | sort -g | head -1)
for name in "${NAMES[@]}"; do
  cpu=$(median "$WORK/$name" 1); wall=$(median "$WORK/$name" 2); peak=$(median "$WORK/$name" 3)
  fast=$(cut -d' ' -f1 "$WORK/$name" | sort -g | head -1)
  awk -v n="$name" -v c="$cpu" -v w="$wall" -v p="$peak" -v b="$FILE_BYTES" -v x="$XCPU" -v f="$fast" -v xf="$XFAST" \
    'BEGIN { printf "%-10s %10.4f %10.4f %12.1f %10.2f %12.2f %12.4f %14.2f\n", n, c, w, p * 1024 / 1e6, p * 1024 / b, c / x, f, f / xf }'
done
for k in "${!OTHERS[@]}"; do echo "other$((k + 1)): ${OTHERS[$k]}"; done
echo "xmlwf maps the file, so its peak counts the file's pages."
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
