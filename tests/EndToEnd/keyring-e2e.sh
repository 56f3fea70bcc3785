#!/usr/bin/env bash
# keyring-e2e.sh <corvel> <screens folder>
# The real program over a keyring daemon that holds its name and never
# answers: the script starts Xvfb itself when no display is set, and runs on a
# session bus of its own whose keyring daemon is stopped (stopped-keyring.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi
if [ "${CORVEL_STOPPED_KEYRING:-}" != 1 ]; then
  exec bash "$here/../support/stopped-keyring.sh" bash "$0" "$@"
fi
exec timeout 120 python3 "$here/keyring-e2e.py" "$@"
