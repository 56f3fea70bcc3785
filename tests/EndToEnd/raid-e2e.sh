#!/usr/bin/env bash
# raid-e2e.sh <corvel> <first track> <second track> <third track> <screens folder>
# A raid of the real program, in a window of its own, driven with simulated input; the
# script starts Xvfb itself when no display is set.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi
exec timeout 90 python3 "$(dirname "$0")/raid-e2e.py" "$@"
