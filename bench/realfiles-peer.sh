#!/usr/bin/env bash
# Real track files, one process each, against gpsbabel: every GPX, TCX and FIT
# file of the real-data folder that both `trackinfo` and gpsbabel read without
# an error, each file read by a process of its own (as a user opening files
# one by one, or a script, has them read), ours and gpsbabel's alternating run
# by run. A run is all the files; its time is the sum of the processes' CPU
# times (user + system) and wall times, its peak the largest process's. Most
# of these files are small: a process's start is most of what it costs.
#
# Usage: bench/realfiles-peer.sh [BUILD_DIR]   (default build/default, the release preset)
# Environment:
#   BENCH_CPUS          cores every process is pinned to (default the last two)
#   RUNS                runs of each side (default 5)
#   CORVEL_REALDATA_DIR the real files (default /work/shared/realdata)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
BUILD=${1:-$ROOT/build/default}
BENCH_CPUS=${BENCH_CPUS:-$(last_two_cores)}
RUNS=${RUNS:-5}
REALDATA=${CORVEL_REALDATA_DIR:-/work/shared/realdata}
TRACKINFO=${TRACKINFO:-$BUILD/bench/trackinfo}

require_tools gpsbabel python3
require_built "$TRACKINFO"
[ -d "$REALDATA" ] || { echo "no real files in $REALDATA" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LC_ALL=C

# The files both read. gpsbabel reads the whole file; without -t it writes
# only the waypoints to /dev/null, so that its time is the read's, as in
# bench/fit-peer.sh.
: >"$WORK/files"
while IFS= read -r f; do
  case "${f,,}" in *.gpx) fmt=gpx ;; *.tcx) fmt=gtrnctr ;; *.fit) fmt=garmin_fit ;; *) continue ;; esac
  case "$("$TRACKINFO" "$f")" in *$'\t'ERROR$'\t'*) continue ;; esac
  timeout 60 gpsbabel -i "$fmt" -f "$f" -o unicsv -F /dev/null >/dev/null 2>&1 || continue
  printf '%s\t%s\n' "$fmt" "$f" >>"$WORK/files"
done < <(find "$REALDATA" -type f \( -iname '*.gpx' -o -iname '*.tcx' -o -iname '*.fit' \) | sort)

python3 - "$WORK/files" "$TRACKINFO" "$BENCH_CPUS" "$RUNS" <<'EOF' | run_plan
import json, os, sys
rows = [line.rstrip("\n").split("\t", 1) for line in open(sys.argv[1])]
size = sum(os.path.getsize(f) for _, f in rows)
print(json.dumps({
    "title": f"{len(rows)} real track files ({size / 1e6:.1f} MB), one process each",
    "cpus": sys.argv[3], "runs": int(sys.argv[4]),
    "sides": [
        {"name": "trackinfo", "commands": [[sys.argv[2], f] for _, f in rows]},
        {"name": "gpsbabel", "commands": [["gpsbabel", "-i", fmt, "-f", f, "-o", "unicsv", "-F", "/dev/null"] for fmt, f in rows]},
    ],
    "ratios": [["gpsbabel", "trackinfo"]],
}))
EOF
echo "(gpsbabel / trackinfo: how many times faster trackinfo is)"
