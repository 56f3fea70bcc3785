#!/usr/bin/env bash
# A publication of 200 files of 50 KB as whole processes against the curl
# tool sending the same files, over one connection and over four: each run
# one process (`bench_publish_process`, which links only what a publication
# needs, or curl), start-up, TLS set-up and exit included, alternating,
# pinned to the same cores. Both go to one loopback zone, a process of its
# own (`bench_loopback_zone`) on SERVER_CPUS. The publication also asks the
# account API for the zone's record before its first upload, lists the
# folder and purges the CDN after its last: requests curl, given the zone's
# password and asked for nothing else, does not make.
#
# Usage: bench/publish-peer.sh [BUILD_DIR]   (default build/default, the release preset)
# Environment: BENCH_CPUS (default the last two cores), RUNS (default 11),
# SERVER_CPUS (default the core below BENCH_CPUS)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
require_tools curl python3
publisher=$(benchmark_program bench_publish_process "${1:-}")
server_program=$(benchmark_program bench_loopback_zone "${1:-}")
CPUS=${BENCH_CPUS:-$(last_two_cores)}
RUNS=${RUNS:-11}
server=${SERVER_CPUS:-$(server_core "$CPUS")}

dir=$(mktemp -d)
CORVEL_SERVER_CPUS=$server "$server_program" "$dir" >"$dir/zone.log" 2>&1 &
zone=$!
trap 'kill "$zone" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do [ -f "$dir/zone.env" ] && break; sleep 0.1; done
[ -f "$dir/zone.env" ] || { echo "the zone did not start: $(cat "$dir/zone.log")" >&2; exit 1; }
host=$(sed -n 's/^host=//p' "$dir/zone.env")
names=$(cd "$dir/files" && ls | paste -sd, -)
curl_json() { # curl_json CONNECTIONS: the curl command as a JSON list
  python3 -c 'import json, sys
n, cert, files, target = sys.argv[1:]
parallel = ["--parallel", "--parallel-immediate", "--parallel-max", n] if n != "1" else []
print(json.dumps(["curl", "--silent", "--show-error", "--fail", "--output", "/dev/null"] + parallel
                 + ["--cacert", cert, "-H", "AccessKey: mot-de-passe", "-H", "Content-Type: image/png",
                    "-T", files, target]))' "$1" "$dir/cert.pem" "$dir/files/{$names}" "https://$host/zone/traces/curl/"
}
run_plan <<JSON
{"title": "Publishing 200 x 50 KB, whole processes, against curl; the zone on core(s) $server", "cpus": "$CPUS",
 "runs": $RUNS,
 "sides": [{"name": "client-1", "commands": [["$publisher", "$dir", "1"]]},
           {"name": "curl-1", "commands": [$(curl_json 1)]},
           {"name": "client-4", "commands": [["$publisher", "$dir", "4"]]},
           {"name": "curl-4", "commands": [$(curl_json 4)]}],
 "ratios": [["client-1", "curl-1"], ["client-4", "curl-4"]]}
JSON
