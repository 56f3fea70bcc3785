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
# Both passes run, and a failure of either is the command's failure. A test
# that fails is run once more before it counts: a flaky one is still seen in
# the output, a broken one still fails.
run_ctest() {
  local status=0
  ctest --preset dev --output-on-failure --repeat until-pass:2 -j "$(nproc)" -LE e2e "$@" || status=$?
  xvfb-run -a -s "-screen 0 1440x900x24" ctest --preset dev --output-on-failure --repeat until-pass:2 -L e2e "$@" || status=$?
  return "$status"
}
export -f run_ctest
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash -c 'echo -n "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true; bash scripts/with-eds.sh run_ctest "$@"' _ "$@"
else
  run_ctest "$@"
fi
