#!/usr/bin/env bash
# Compares g++ 12 -O2 against clang 16 -O2 on the speed bars that matter most:
# the GPX read (trackinfo, with xmlwf as the floor), the FIT decode, the map
# frame, the activity screen's load and the film.
#
# It builds two release trees from this checkout (build/bench-gcc with g++ and
# the system linker, build/bench-clang with the default preset's settings),
# only the targets it runs, then measures both in the same run, alternating
# compilers round by round so that a change of load hits both alike. Every
# measurement is pinned to one core. It ends with a table: benchmark, g++
# time, clang time, clang/g++.
#
# Usage: bench/compare-compilers.sh [--no-build | --build-only] [--rounds N]
# Environment:
#   BUILD_CPUS  cores the builds run on (taskset list, default 2-7)
#   JOBS        parallel build jobs (default 4)
#   BENCH_CPU   the one core every measurement runs on (default 7)
#   GPX_POINTS  points of the generated GPX file (default 400000)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
BUILD_CPUS=${BUILD_CPUS:-2-7}
JOBS=${JOBS:-4}
BENCH_CPU=${BENCH_CPU:-7}
GPX_POINTS=${GPX_POINTS:-400000}
ROUNDS=3
BUILD=1
MEASURE=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) BUILD=0 ;;
    --build-only) MEASURE=0 ;;
    --rounds) ROUNDS=$2; shift ;;
    -h|--help) sed -n '2,18p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

GCC_DIR=$ROOT/build/bench-gcc
CLANG_DIR=$ROOT/build/bench-clang
TARGETS=(trackinfo bench_fit bench_map_view bench_activity_screen bench_video)
REALDATA=$ROOT/../shared/realdata

for tool in taskset xmlwf jq; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

if [ "$BUILD" = 1 ]; then
  # g++: the compiler's own defaults for RelWithDebInfo (-O2 -g) and the
  # system linker (the presets name lld-16, which is clang's).
  if [ ! -f "$GCC_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$GCC_DIR" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS= -DCMAKE_MODULE_LINKER_FLAGS= \
      -DCORVEL_BUILD_TESTS=OFF
  fi
  if [ ! -f "$CLANG_DIR/CMakeCache.txt" ]; then
    (cd "$ROOT" && cmake --preset default -B "$CLANG_DIR" -DCORVEL_BUILD_TESTS=OFF)
  fi
  for dir in "$GCC_DIR" "$CLANG_DIR"; do
    taskset -c "$BUILD_CPUS" cmake --build "$dir" -j "$JOBS" --target "${TARGETS[@]}"
  done
fi
[ "$MEASURE" = 1 ] || exit 0
for dir in "$GCC_DIR" "$CLANG_DIR"; do
  for t in "${TARGETS[@]}"; do
    [ -x "$dir/bench/$t" ] || { echo "not built: $dir/bench/$t (run without --no-build)" >&2; exit 1; }
  done
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The script reads numbers in the C locale; the programs it times run as users
# run them, in French (Qt on its offscreen platform).
export LC_ALL=C
pin() { taskset -c "$BENCH_CPU" env LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=offscreen "$@"; }

# --- inputs of the GPX read ---------------------------------------------------
# The biggest real GPX files, and one large generated file (a long ride with
# elevation, time and heart rate on every point) that takes long enough to
# time steadily.
mapfile -t REAL_GPX < <(find "$REALDATA" -iname '*.gpx' -type f -printf '%s\t%p\n' | sort -rn | head -8 | cut -f2)
BIG_GPX=$WORK/long-ride.gpx
write_long_ride_gpx "$GPX_POINTS" "$BIG_GPX"

# Both builds must read the files alike before their speeds are compared.
for f in "${REAL_GPX[@]}" "$BIG_GPX"; do
  a=$("$GCC_DIR/bench/trackinfo" "$f"); b=$("$CLANG_DIR/bench/trackinfo" "$f")
  [ "$a" = "$b" ] || { echo "g++ and clang builds disagree on $f:" >&2; echo "$a" >&2; echo "$b" >&2; exit 1; }
  case "$a" in *$'\t'ERROR$'\t'*) echo "trackinfo cannot read $f: $a" >&2; exit 1 ;; esac
done

# --- measuring ----------------------------------------------------------------
declare -A TIME   # "<row>|<compiler>" -> list of seconds, one per round
ROWS=()
add_row() { local r; for r in "${ROWS[@]:-}"; do [ "$r" = "$1" ] && return; done; ROWS+=("$1"); }
record() { add_row "$1"; TIME["$1|$2"]="${TIME["$1|$2"]:-} $3"; }

# time_command ROW COMPILER CMD...: CPU time (user + system) of the command, in
# seconds: the mean of hyperfine's runs, or the best of ten runs without it.
# CPU time rather than wall time, because the machine may be busy.
time_command() {
  local row=$1 compiler=$2; shift 2
  local json=$WORK/hyperfine.json s
  if command -v hyperfine >/dev/null; then
    # Its warnings about outliers are expected on a busy machine; they are
    # shown only if the run fails.
    pin hyperfine -N --style none --warmup 2 --min-runs 10 --export-json "$json" -- "$(printf '%q ' "$@")" >/dev/null 2>"$WORK/hf.err" \
      || { cat "$WORK/hf.err" >&2; exit 1; }
    s=$(jq -r '.results[0].user + .results[0].system' "$json")
  else
    local k t best=
    for k in 1 2 3 4 5 6 7 8 9 10; do
      t=$( { TIMEFORMAT='%U %S'; time pin "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')
      best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    s=$best
  fi
  record "$row" "$compiler" "$s"
}

# time_benchmark BINARY FILTER CLOCK REPS ROW COMPILER: Google Benchmark's time
# per iteration, in seconds, the least of REPS repetitions (the one the other
# work on the machine disturbed least). CLOCK is cpu (the benchmark's thread;
# steadier on a loaded machine) for single-threaded benchmarks, real for those
# that wait on other threads (their own manual time where they measure it).
time_benchmark() {
  local bin=$1 filter=$2 clock=$3 reps=$4 row=$5 compiler=$6 json=$WORK/bm.json
  pin "$bin" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
    --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>"$WORK/bm.err" \
    || { cat "$WORK/bm.err" >&2; echo "failed: $bin --benchmark_filter=$filter" >&2; exit 1; }
  local s
  s=$(jq -r --arg clock "${clock}_time" '[.benchmarks[] | select(.run_type == "iteration") |
        .[$clock] * ({"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[.time_unit])] | if length > 0 then min else null end' "$json")
  [ "$s" != null ] || { echo "no result: $bin --benchmark_filter=$filter" >&2; exit 1; }
  record "$row" "$compiler" "$s"
}

GPX_ROW_REAL="GPX read: trackinfo, ${#REAL_GPX[@]} biggest real files"
GPX_ROW_BIG="GPX read: trackinfo, generated ${GPX_POINTS} points"
BENCHES=(
  "bench_fit|^BM_FitDecodeMillionRecords/|cpu|5|FIT decode: BM_FitDecodeMillionRecords"
  "bench_fit|^BM_FitParseFileMillionRecords/|cpu|5|FIT read: BM_FitParseFileMillionRecords"
  "bench_map_view|^BM_RendererFrameWhilePanning/10/1\$|cpu|3|Map frame: BM_RendererFrameWhilePanning/10/1"
  "bench_map_view|^BM_RendererFrameWhilePanning/12/1\$|cpu|3|Map frame: BM_RendererFrameWhilePanning/12/1"
  "bench_activity_screen|^BM_ActivityScreenOpen/|real|3|Activity screen: BM_ActivityScreenOpen (wall)"
  "bench_video|^BM_ComposeFrame/composing/720\$|cpu|3|Film: BM_ComposeFrame/composing/720"
  "bench_video|^BM_BareFilm/720/|real|1|Film: BM_BareFilm/720 (wall)"
)

echo "Measuring on core $BENCH_CPU, $ROUNDS rounds, compilers alternating..." >&2
for ((round = 1; round <= ROUNDS; round++)); do
  # Odd rounds start with g++, even ones with clang.
  if ((round % 2)); then order=(gcc clang); else order=(clang gcc); fi
  echo "round $round/$ROUNDS (${order[*]})" >&2
  for compiler in "${order[@]}"; do
    dir=$GCC_DIR; [ "$compiler" = clang ] && dir=$CLANG_DIR
    time_command "$GPX_ROW_REAL" "$compiler" "$dir/bench/trackinfo" "${REAL_GPX[@]}"
    time_command "$GPX_ROW_BIG" "$compiler" "$dir/bench/trackinfo" "$BIG_GPX"
  done
  time_command "$GPX_ROW_REAL" xmlwf xmlwf "${REAL_GPX[@]}"
  time_command "$GPX_ROW_BIG" xmlwf xmlwf "$BIG_GPX"
  for b in "${BENCHES[@]}"; do
    IFS='|' read -r bin filter clock reps row <<<"$b"
    for compiler in "${order[@]}"; do
      dir=$GCC_DIR; [ "$compiler" = clang ] && dir=$CLANG_DIR
      time_benchmark "$dir/bench/$bin" "$filter" "$clock" "$reps" "$row" "$compiler"
    done
  done
done

# --- table --------------------------------------------------------------------
median() { tr ' ' '\n' | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fmt_time() { awk -v s="$1" 'BEGIN { if (s == "") print "-"; else if (s < 1e-3) printf "%.1f µs", s * 1e6; else if (s < 1) printf "%.2f ms", s * 1e3; else printf "%.3f s", s }'; }

echo
printf '%-52s %12s %12s %12s %8s\n' "benchmark (median of $ROUNDS rounds)" "g++ 12" "clang 16" "xmlwf" "clang/g++"
printf '%s\n' "$(printf '%.0s-' {1..100})"
for row in "${ROWS[@]}"; do
  g=$(echo "${TIME["$row|gcc"]:-}" | median)
  c=$(echo "${TIME["$row|clang"]:-}" | median)
  x=$(echo "${TIME["$row|xmlwf"]:-}" | median)
  ratio=$(awk -v g="$g" -v c="$c" 'BEGIN { if (g > 0) printf "%.3f", c / g; else print "-" }')
  printf '%-52s %12s %12s %12s %8s\n' "$row" "$(fmt_time "$g")" "$(fmt_time "$c")" "$(fmt_time "$x")" "$ratio"
done
echo
echo "Every round's figures (seconds), g++ then clang:"
for row in "${ROWS[@]}"; do
  printf '  %-50s g++:%s  clang:%s\n' "$row" "${TIME["$row|gcc"]:-}" "${TIME["$row|clang"]:-}"
done
echo "Per round: GPX read = CPU time (user+sys), $(command -v hyperfine >/dev/null && echo 'mean of >= 10 hyperfine runs' || echo 'best of 10 runs'); the others the least of a few Google Benchmark repetitions, thread CPU time unless marked (wall)."
echo "Core $BENCH_CPU; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
