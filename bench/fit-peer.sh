#!/usr/bin/env bash
# The FIT read against its peer, whole processes: `trackinfo` and gpsbabel read
# the same million-record ride (the ones bench_fit writes: records laid out as
# a Garmin device writes them, 21 MiB, then the fewest bytes a record takes,
# 14 MiB), each run pinned to the same core, the two alternating run by run so
# that a change of load hits both alike. Prints for each ride the medians of
# the runs: CPU time (user + system, the steadier figure on a busy machine),
# wall time, peak resident memory and its ratio to the file's size, and how
# many times faster trackinfo is. `trackinfo` reads alone (--read-only), as
# gpsbabel does; `trackinfo+d` also sums the distance along the points, which
# no peer run here does (series for a short step's sines and angle, a cosine a
# latitude from a nearby one's). `floor` is
# trackinfo reading a ride of no record: what the process takes before it
# decodes anything (its libraries loaded, the C++ runtime started); the
# decode's own peak is the ride's less that floor.
#
# Usage: bench/fit-peer.sh [BUILD_DIR]   (default build/default, the release preset)
# Environment:
#   BENCH_CPU  the one core every run is pinned to (default 7)
#   RUNS       the fewest runs of each reader (default 9); more are made, up
#              to MAX_RUNS (default 61), until the ratio is steady: the medians
#              of the ratios of the first and of the second half of the runs
#              within 10 % of each other (the read lasts some milliseconds, so
#              that the load of one moment moves a few runs a long way)
#   LAYOUTS    the rides read (default "device minimal")
#   TRACKINFO  the trackinfo read with (default the build's), to measure another build's
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
BUILD=${1:-$ROOT/build/default}
BENCH_CPU=${BENCH_CPU:-7}
RUNS=${RUNS:-9}
MAX_RUNS=${MAX_RUNS:-61}
LAYOUTS=${LAYOUTS:-device minimal}
TRACKINFO=${TRACKINFO:-$BUILD/bench/trackinfo}

for tool in taskset gpsbabel python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
for program in "$BUILD/bench/bench_fit" "$TRACKINFO"; do
  [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LC_ALL=C

# run NAME CMD...: appends "cpu_seconds wall_seconds peak_kib" to $WORK/NAME.
run() { local name=$1; shift; measure_pinned "$WORK/$name" "$BENCH_CPU" "$@"; }
ours() {
  run "$LAYOUT.trackinfo" "$TRACKINFO" --read-only "$RIDE"
  run "$LAYOUT.trackinfo+d" "$TRACKINFO" "$RIDE"
}
# gpsbabel reads the whole ride into its track list; unicsv without -t writes
# only waypoints, of which the ride has none, so the time is the read's (its
# writing a million track lines would take ten times as long).
peer() { run "$LAYOUT.gpsbabel" gpsbabel -i garmin_fit -f "$RIDE" -o unicsv -F /dev/null; }
# The floor's peak from GNU time, whose child it forks: a process that
# `measure_pinned`'s Python starts takes the Python's own resident size
# (some 13 MiB) as its least peak, which only a program above it shows through.
floor() {
  taskset -c "$BENCH_CPU" /usr/bin/time -f %M -o "$WORK/floor.peak" "$TRACKINFO" --read-only "$EMPTY" >/dev/null
  cat "$WORK/floor.peak" >>"$WORK/$LAYOUT.floor"
}

# A FIT file of no record: its header (data size 0) and the two CRCs.
EMPTY=$WORK/empty.fit
python3 - "$EMPTY" <<'PY'
import struct, sys
def crc16(data, crc=0):
    table = [0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
             0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400]
    for b in data:
        for nibble in (b & 0xF, b >> 4):
            low = table[crc & 0xF]
            crc = ((crc >> 4) & 0x0FFF) ^ low ^ table[nibble]
    return crc
header = struct.pack("<BBHI4s", 14, 0x20, 2132, 0, b".FIT")
header += struct.pack("<H", crc16(header))
open(sys.argv[1], "wb").write(header + struct.pack("<H", crc16(header)))
PY
case "$("$TRACKINFO" "$EMPTY")" in *$'\t'fit$'\t'0$'\t'*) ;; *) echo "trackinfo misread the ride of no record" >&2; exit 1 ;; esac

for LAYOUT in $LAYOUTS; do
  RIDE=$WORK/$LAYOUT.fit
  CORVEL_BENCH_FIT_COPY=$RIDE "$BUILD/bench/bench_fit" --benchmark_filter="^BM_FitParseFileMillionRecords/$LAYOUT/" >/dev/null 2>&1
  [ -s "$RIDE" ] || { echo "bench_fit wrote no $LAYOUT ride" >&2; exit 1; }
  FILE_BYTES=$(stat -c %s "$RIDE")

  # trackinfo must read the whole ride before its time means anything.
  line=$("$TRACKINFO" "$RIDE")
  case "$line" in *$'\t'fit$'\t'1000000$'\t'*) ;; *) echo "trackinfo misread the ride: $line" >&2; exit 1 ;; esac

  # steady: the CPU-time ratios of run pairs, their halves' medians within 10 %.
  steady() {
    paste -d' ' "$WORK/$LAYOUT.gpsbabel" "$WORK/$LAYOUT.trackinfo" | awk '{ print $1 / $4 }' >"$WORK/ratios"
    python3 - "$WORK/ratios" <<'PY'
import statistics, sys
r = [float(line) for line in open(sys.argv[1])]
h = len(r) // 2
a, b = statistics.median(r[:h]), statistics.median(r[h:])
sys.exit(0 if abs(a - b) <= 0.1 * statistics.median(r) else 1)
PY
  }
  r=0
  while ((r < RUNS)) || { ((r < MAX_RUNS)) && ! steady; }; do
    r=$((r + 1))
    if ((r % 2)); then ours; peer; floor; else floor; peer; ours; fi
  done
  steady && state="steady within 10 %" || state="NOT steady within 10 % after $MAX_RUNS runs"

  echo "FIT read of 1,000,000 records laid out $LAYOUT ($(awk -v b="$FILE_BYTES" 'BEGIN { printf "%.1f", b / 1048576 }') MiB), whole process, core $BENCH_CPU, median of $r runs ($state)"
  printf '%-12s %10s %10s %14s %10s\n' reader "cpu s" "wall s" "peak MiB" "peak/file"
  for name in trackinfo trackinfo+d gpsbabel; do
    f=$WORK/$LAYOUT.$name
    cpu=$(median "$f" 1); wall=$(median "$f" 2); peak=$(median "$f" 3)
    awk -v n="$name" -v c="$cpu" -v w="$wall" -v p="$peak" -v b="$FILE_BYTES" \
      'BEGIN { printf "%-12s %10.4f %10.4f %14.1f %10.2f\n", n, c, w, p / 1024, p * 1024 / b }'
  done
  awk -v a="$(median "$WORK/$LAYOUT.gpsbabel" 1)" -v b="$(median "$WORK/$LAYOUT.trackinfo" 1)" \
      -v c="$(median "$WORK/$LAYOUT.gpsbabel" 2)" -v d="$(median "$WORK/$LAYOUT.trackinfo" 2)" \
    'BEGIN { printf "trackinfo is %.1fx faster than gpsbabel in CPU time, %.1fx in wall time\n", a / b, c / d }'
  awk -v a="$(median "$WORK/$LAYOUT.gpsbabel" 1)" -v b="$(median "$WORK/$LAYOUT.trackinfo+d" 1)" \
    'BEGIN { printf "trackinfo with the distance is %.1fx faster in CPU time\n", a / b }'
  awk -v p="$(median "$WORK/$LAYOUT.trackinfo" 3)" -v f="$(median "$WORK/$LAYOUT.floor" 1)" -v b="$FILE_BYTES" \
    'BEGIN { printf "trackinfo over a ride of no record peaks at %.1f MiB; the decode alone (the ride less that): %.1f MiB, %.2fx the file\n\n", f / 1024, (p - f) / 1024, (p - f) * 1024 / b }'
  rm -f "$RIDE"
done
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
