#!/usr/bin/env bash
# The budgets measured without a peer, pinned, median of RUNS repetitions in
# one process: the library list's keystroke at 100,000 and 1,000,000
# activities, and the map's frames over 500 tracks of 5,000 points (a cached
# overview frame at zooms 7, 10 and 12, the view's frame right after a zoom on
# one and two threads, the time until the new zoom's sharp picture is ready).
#
# Usage: bench/budgets.sh [BUILD_DIR]   (default build/default, the release preset)
# Environment: BENCH_CPUS (default the last two cores), RUNS (default 5)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
BUILD=${1:-$ROOT/build/default}
CPUS=${BENCH_CPUS:-$(last_two_cores)}
RUNS=${RUNS:-5}
export QT_QPA_PLATFORM=offscreen LC_ALL=fr_FR.UTF-8
run() {
  local program=$BUILD/bench/$1 filter=$2
  require_built "$program"
  taskset -c "$CPUS" "$program" --benchmark_filter="$filter" --benchmark_repetitions="$RUNS" \
    --benchmark_report_aggregates_only=true 2>&1 | grep -E '_median|^Benchmark|^-' || true
}
echo "Cores $CPUS, median of $RUNS repetitions"
echo "== library keystroke"
run bench_library_list '^BM_Keystroke/activities:(100000|1000000)$'
echo "== map, 500 x 5,000 points"
run bench_map_view '^(BM_OverviewFrameCached/(7|10|12)$|BM_RendererFrameAfterZoomChange/10/(1|2)/|BM_LayerReadyAfterZoomChange/(7|10|12)/)'
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
