#!/usr/bin/env bash
# first-use-e2e.sh <corvel> <good track> <FIT file> <screens folder>
# Import failures and map tile failures as a new user meets them; the script
# starts Xvfb itself when no display is set.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi
exec timeout 150 python3 "$(dirname "$0")/first-use-e2e.py" "$@"
