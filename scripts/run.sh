#!/usr/bin/env bash
# Sets up the machine, builds the Corvel program and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Corvel : aucun écran n'est disponible (ni DISPLAY ni WAYLAND_DISPLAY n'est défini) ; lancez-le depuis une session graphique X11 ou Wayland." >&2
  exit 1
fi

bash scripts/setup.sh
cmake --preset default >/dev/null
# The program only: the tests and benchmarks are not needed to run it.
cmake --build --preset default --target corvel

exec build/default/Corvel/corvel "$@"
