# Sourced by the peer benchmarks (bash).

# write_long_ride_gpx POINTS FILE: a long ride with elevation, time and heart
# rate on every point, long enough to time steadily.
write_long_ride_gpx() {
  awk -v n="$1" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">"
    print "<trk><name>Sortie longue</name><trkseg>"
    t0 = 1700000000
    for (i = 0; i < n; i++) {
      lat = 45.0 + 0.3 * sin(i / 5000.0) + i * 1e-7
      lon = 5.0 + 0.3 * cos(i / 7000.0)
      s = t0 + i; d = int(s / 86400); r = s - d * 86400
      printf "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2023-11-%02dT%02d:%02d:%02dZ</time><extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>%d</gpxtpx:hr></gpxtpx:TrackPointExtension></extensions></trkpt>\n", \
        lat, lon, 400 + 300 * sin(i / 3000.0), 14 + d - 19676, int(r / 3600), int(r % 3600 / 60), r % 60, 110 + i % 60
    }
    print "</trkseg></trk></gpx>"
  }' > "$2"
}

# measure_pinned OUT CPU CMD...: runs CMD pinned to core CPU, its output
# thrown away, and appends "cpu_seconds wall_seconds peak_kib" to OUT, from
# the kernel's own accounts of the process (to the microsecond, where GNU
# time rounds to hundredths).
measure_pinned() {
  local out=$1 cpu=$2; shift 2
  python3 -c '
import os, sys, time
quiet = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
start = time.monotonic()
pid = os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ, file_actions=quiet)
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
if status != 0:
    sys.exit(1)
print(f"{usage.ru_utime + usage.ru_stime:.4f} {wall:.4f} {usage.ru_maxrss}")
' taskset -c "$cpu" "$@" >>"$out" || { echo "failed: $*" >&2; return 1; }
}

# median FILE COLUMN
median() { cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# require_tools TOOL...: stops when one is not on the PATH.
require_tools() { local t; for t in "$@"; do command -v "$t" >/dev/null || { echo "missing: $t" >&2; exit 1; }; done; }
# require_built PROGRAM...: stops when one is not built.
require_built() { local p; for p in "$@"; do [ -x "$p" ] || { echo "not built: $p" >&2; exit 1; }; done; }
# run_plan: runs the comparison described by the JSON on standard input
# (see bench/alternate.py).
run_plan() {
  local plan
  plan=$(mktemp)
  cat >"$plan"
  python3 "$(dirname "${BASH_SOURCE[0]}")/alternate.py" "$plan" || { rm -f "$plan"; return 1; }
  rm -f "$plan"
}
# benchmark_program NAME [BUILD_DIR]: the path of a built benchmark program
# (BUILD_DIR defaults to build/default, the release preset).
benchmark_program() {
  local program=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/default}/bench/$1
  require_built "$program"
  echo "$program"
}
# last_two_cores: the machine's last two cores (or its one), where the runs
# are pinned unless BENCH_CPUS says otherwise.
# server_core CPUS: the core below the lowest of CPUS (a list "a,b" or "a-b"), for a
# local server kept off the cores measured; the highest core when none is below.
server_core() { local low; low=$(echo "$1" | tr ',-' '\n\n' | sort -n | head -1); if ((low > 0)); then echo "$((low - 1))"; else nproc --all | awk '{print $1 - 1}'; fi; }
last_two_cores() { local n; n=$(nproc --all); if ((n > 1)); then echo "$((n - 2)),$((n - 1))"; else echo 0; fi; }
