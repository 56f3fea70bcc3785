#!/usr/bin/env bash
# The rows whose peer a benchmark program measures, each run pinned to the
# same cores (the peer's processes inherit them), and their medians:
#   film        bench_video's BM_FfmpegEncodesTheSameFrames/720: the bare
#               901-frame film of a real track, then the ffmpeg tool encoding
#               the same frames with the film's own x264 settings, in the same
#               run; RUNS processes; the medians of both and of their ratio. The
#               bench's tile server, which stands for a map server, runs on
#               SERVER_CPUS.
#   publishing  bench_publishing_connections: 200 files of 50 KB published to
#               the loopback storage zone over four connections and over one
#               (BM_PublishThroughTheClient/4 and /1) and the curl tool sending
#               them the same way (BM_CurlTool/connections:4 and :1), a process
#               each, alternating; the zone (a C++ server in the process) runs
#               on SERVER_CPUS, the client and curl on the cores measured.
#   photos      bench_photo_library's BM_ScanAgainstExiv2AndFind/50000: in one
#               process, a first scan of 50,000 files alternating with exiv2
#               reading the same JPEGs, and an unchanged rescan alternating with
#               `find -printf` listing their sizes and times, RUNS times each.
#   page        bench_pages' BM_InteractivePageBesideGzip: the interactive page of
#               a 100,000-point hike, then `gzip -6` compressing its GPX, in turn
#               in one process (9 rounds); RUNS processes; the medians of both
#               and of their ratio.
#   pdf         bench_pdf's BM_PdfReportBesideGzip/exported_map:1: the report of
#               a 100,000-point ride, its map picture drawn by the exporter from
#               a loopback tile server, then `gzip -6` of its GPX, the same way.
#
# Usage: bench/benchmark-peer.sh film|publishing|photos|page|pdf [BUILD_DIR]   (default build/default)
# Environment: BENCH_CPUS (default the last two cores), RUNS (default 5), SERVER_CPUS
# (the film's tile server and publishing's zone: default the core below BENCH_CPUS)
set -euo pipefail
# shellcheck source=bench/peer-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/peer-common.sh"
CPUS=${BENCH_CPUS:-$(last_two_cores)}
RUNS=${RUNS:-5}
export QT_QPA_PLATFORM=offscreen
case "${1:-}" in
  film)
    require_tools ffmpeg python3
    program=$(benchmark_program bench_video "${2:-}")
    server=${SERVER_CPUS:-$(server_core "$CPUS")}
    run_plan <<JSON
{"title": "Film of 901 frames at 720 lines against ffmpeg encoding the same frames, tiles served on core(s) $server",
 "cpus": "$CPUS,$server", "runs": $RUNS,
 "sides": [{"name": "film+ffmpeg", "kind": "benchmark", "program": "$program",
            "filter": "^BM_FfmpegEncodesTheSameFrames/720/", "figure": "filmSeconds",
            "env": {"CORVEL_SERVER_CPUS": "$server"},
            "counters": ["filmSeconds", "encodeSeconds", "filmOverEncode", "framesCpu", "encodeCpu"]}]}
JSON
    echo "(filmOverEncode: the film's time over ffmpeg's encoding of the same frames, in the same run)" ;;
  publishing)
    require_tools curl python3
    program=$(benchmark_program bench_publishing_connections "${2:-}")
    server=${SERVER_CPUS:-$(server_core "$CPUS")}
    env="{\"CORVEL_SERVER_CPUS\": \"$server\"}"
    run_plan <<JSON
{"title": "Publishing 200 x 50 KB against curl, the zone on core(s) $server", "cpus": "$CPUS,$server", "runs": $RUNS,
 "sides": [{"name": "client-4", "kind": "benchmark", "program": "$program", "filter": "^BM_PublishThroughTheClient/4/", "env": $env},
           {"name": "curl-4", "kind": "benchmark", "program": "$program", "filter": "^BM_CurlTool/connections:4/", "env": $env},
           {"name": "client-1", "kind": "benchmark", "program": "$program", "filter": "^BM_PublishThroughTheClient/1/", "env": $env},
           {"name": "curl-1", "kind": "benchmark", "program": "$program", "filter": "^BM_CurlTool/connections:1/", "env": $env}],
 "ratios": [["client-4", "curl-4"], ["client-1", "curl-1"]]}
JSON
    ;;
  photos)
    require_tools exiv2 find taskset
    program=$(benchmark_program bench_photo_library "${2:-}")
    echo "Photo index of 50,000 files, cores $CPUS, alternating, median of $RUNS runs each"
    CORVEL_SCAN_RUNS=$RUNS taskset -c "$CPUS" "$program" --benchmark_filter='^BM_ScanAgainstExiv2AndFind/50000/' \
      --benchmark_counters_tabular=true
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores." ;;
  page|pdf)
    require_tools gzip python3
    if [ "$1" = page ]; then
      program=$(benchmark_program bench_pages "${2:-}")
      filter='^BM_InteractivePageBesideGzip/'; figure=pageMs; ratio=pageOverGzip; what="Interactive page"
    else
      program=$(benchmark_program bench_pdf "${2:-}")
      filter='^BM_PdfReportBesideGzip/exported_map:1/'; figure=pdfMs; ratio=pdfOverGzip; what="PDF (map from loopback tiles)"
    fi
    run_plan <<JSON
{"title": "$what of a 100,000-point activity against gzip -6 of its GPX, in turn, on core(s) $CPUS", "cpus": "$CPUS",
 "runs": $RUNS,
 "sides": [{"name": "$1+gzip", "kind": "benchmark", "program": "$program", "filter": "$filter", "figure": "$figure",
            "counters": ["$figure", "gzipMs", "$ratio"]}]}
JSON
    echo "($ratio: the build's time over gzip's, round by round in the same process)" ;;
  *) sed -n '2,30p' "${BASH_SOURCE[0]}"; exit 2 ;;
esac
