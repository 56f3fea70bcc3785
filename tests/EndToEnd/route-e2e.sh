#!/usr/bin/env bash
# route-e2e.sh <corvel> <screens folder>
# A new route of the real program routed by a loopback OSRM server; the
# script starts Xvfb itself when no display is set.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi
exec timeout 120 python3 "$(dirname "$0")/route-e2e.py" "$@"
