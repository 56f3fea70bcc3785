#!/usr/bin/env bash
# Sets up the machine, builds everything with the strict preset (warnings as
# errors, AddressSanitizer, UBSan) and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev

# The Secret Service tests need a session bus and an unlocked keyring, the
# calendar tests Evolution Data Server on it (scripts/with-eds.sh); the
# other suites do not mind having them. The end-to-end test of the real
# program runs under its own X server.
run_ctest() {
  ctest --preset dev --output-on-failure -j "$(nproc)" -LE e2e "$@"
  xvfb-run -a -s "-screen 0 1440x900x24" ctest --preset dev --output-on-failure -L e2e "$@"
}
export -f run_ctest
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash -c 'echo -n "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true; bash scripts/with-eds.sh run_ctest "$@"' _ "$@"
else
  run_ctest "$@"
fi
