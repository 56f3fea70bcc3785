#!/usr/bin/env bash
# windows-fit-e2e.sh <corvel> <screens folder>
# The windows on a small screen; the script starts Xvfb itself at 1280 × 720
# when no display is set.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" bash "$0" "$@"
fi
exec timeout 150 python3 "$(dirname "$0")/windows-fit-e2e.py" "$@"
