#!/usr/bin/env bash
# keyboard-e2e.sh <corvel> <first track> <second track> <screens folder>
# The real program by the keyboard alone; the script starts Xvfb itself when
# no display is set.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi
exec timeout 150 python3 "$(dirname "$0")/keyboard-e2e.py" "$@"
