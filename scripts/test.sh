#!/usr/bin/env bash
# Sets up the machine, builds everything once with the optimised strict preset
# (clang, -O1, warnings as errors, AddressSanitizer, UBSan), builds the program
# users run as scripts/run.sh does, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# A co_return of a member or a dereference would move it away (QCoro).
python3 scripts/check-coreturn.py
cmake --preset ci >/dev/null
cmake --build --preset ci
# The release program of scripts/run.sh: one end-to-end test runs on it too.
cmake --preset default >/dev/null
cmake --build --preset default --target corvel

# Sanitizer reports name their frames (and leak suppressions match them)
# through clang's own symbolizer.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer

# The Secret Service tests need a session bus and an unlocked keyring, the
# calendar tests Evolution Data Server on it (scripts/with-eds.sh); the
# other suites do not mind having them. The end-to-end tests of the real
# program start their own X server, one at a time, beside the other suites.
# A test that fails is run once more before it counts: a flaky one is still
# seen in the output, a broken one still fails.
run_ctest() {
  local status=0
  unset DISPLAY WAYLAND_DISPLAY
  ctest --preset ci --output-on-failure --repeat until-pass:2 -j "$(nproc)" "$@" || status=$?
  ctest --preset default --output-on-failure --repeat until-pass:2 -R '^ShellEndToEnd$' || status=$?
  return "$status"
}
export -f run_ctest
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash -c 'echo -n "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true; bash scripts/with-eds.sh run_ctest "$@"' _ "$@"
else
  run_ctest "$@"
fi
