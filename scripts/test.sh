#!/usr/bin/env bash
# Sets up the machine, builds everything once with the strict preset (clang,
# warnings as errors, AddressSanitizer, UBSan; linked statically, as the
# program users run is) and runs every test suite, the end-to-end ones on
# that program.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's time and the processor time its processes took (those that
# ended in it).
# `times` must run in this shell, never in a subshell ($(...), a pipe), whose
# children are not this shell's: children_cpu sets children_cpu_s.
times_file=$(mktemp)
# The suites' own home: HOME and the XDG folders (the keyring daemon's
# keyrings and control socket among them) and the session bus are this
# command's, made here and removed at the end, so that neither the user's
# keyrings nor an earlier run's leftovers decide how a run goes.
state=$(mktemp -d "${TMPDIR:-/tmp}/corvel-tests-XXXXXX")
trap 'rm -f "$times_file"; rm -rf "$state"' EXIT
children_cpu() {
  times >"$times_file"
  children_cpu_s=$(tail -1 "$times_file" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t + 0.5 }')
}
# Processes that leave the tree before they end (a browser's zygotes and
# helpers) are not this shell's children: the machine's own count, every
# process on it, is given beside, which on a machine that runs nothing else
# is this command's.
machine_cpu() {
  machine_cpu_s=$(awk -v hz="$(getconf CLK_TCK)" '/^cpu / { printf "%d", ($2 + $3 + $4 + $7 + $8) / hz + 0.5 }' /proc/stat)
}
machine_cpu
machine_start=$machine_cpu_s
phase_start=$SECONDS
phase_cpu=0
phase_machine=$machine_cpu_s
phases=()
phase_done() {
  children_cpu
  machine_cpu
  phases+=("$1 $(( SECONDS - phase_start )) s ($(( children_cpu_s - phase_cpu )) CPU-s, the machine's $(( machine_cpu_s - phase_machine )))")
  phase_start=$SECONDS
  phase_cpu=$children_cpu_s
  phase_machine=$machine_cpu_s
}

bash scripts/setup.sh
phase_done set-up
# A co_return of a member or a dereference would move it away (QCoro).
python3 scripts/check-coreturn.py
# An include that goes up the layers of docs/ARCHITECTURE.md.
python3 scripts/check-layers.py
# A path or name the code map gives that the tree no longer has.
python3 scripts/check-code-map.py
cmake --preset ci >/dev/null
# The real-world track files the suites read are not the project's: they sit
# beside the checkout, or where CORVEL_REALDATA_DIR says.
realdata=$(sed -n 's/^CORVEL_REALDATA_DIR:PATH=//p' build/ci/CMakeCache.txt)
if [ ! -d "$realdata" ]; then
  echo "No real-world track files at $realdata: set CORVEL_REALDATA_DIR to their folder (then remove build/ci)." >&2
  exit 1
fi
cmake --build --preset ci
phase_done build
# The fuzz preset compiles the core's files one by one, the ci build in unity
# batches: a file that compiles only inside its batch is caught here (a fuzz
# build of its own would take minutes of the two cores' budget).
python3 scripts/check-alone.py build/ci
phase_done alone

# Sanitizer reports name their frames (and leak suppressions match them)
# through clang's own symbolizer.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
# LeakSanitizer's record of the dynamic TLS blocks it learns through
# __tls_get_addr (clang 16's runtime) can hold a stale range for a library a
# Qt plugin opened (libjpeg's), and its scan at exit then crashes on it: the
# leak check is kept, those blocks are not followed.
export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# The Secret Service tests need a session bus and an unlocked keyring
# (scripts/with-keyring.sh), the calendar tests Evolution Data Server on it
# (scripts/with-eds.sh); the other suites do not mind having them. The bus is
# always a new one, never the caller's. The end-to-end tests of the real
# program start their own X server, one at a time, beside the other suites.
# A test that fails is run once more before it counts: a flaky one is still
# seen in the output, a broken one still fails.
in_session() {
  mkdir -p "$state/home" "$state/data" "$state/config" "$state/cache" "$state/runtime"
  chmod 700 "$state" "$state/runtime"
  local home=(env -u DBUS_SESSION_BUS_ADDRESS HOME="$state/home" XDG_DATA_HOME="$state/data"
    XDG_CONFIG_HOME="$state/config" XDG_CACHE_HOME="$state/cache" XDG_RUNTIME_DIR="$state/runtime")
  if command -v dbus-run-session >/dev/null; then
    "${home[@]}" dbus-run-session -- bash scripts/with-keyring.sh bash scripts/with-eds.sh "$@"
  else
    "${home[@]}" "$@"
  fi
}
# Since the suites wait so much, two more run than there are cores.
run_suites() {
  unset DISPLAY WAYLAND_DISPLAY
  ctest --preset ci --output-on-failure --repeat until-pass:2 -j "$(( $(nproc) + 2 ))" "$@" 2>&1 | tee build/suites.log
  return "${PIPESTATUS[0]}"
}
export -f run_suites
# The suites that failed once and passed when run again: named at the end, so
# that a flaky one is mended rather than left to the second try.
second_tries() {
  local name
  grep -E 'Test +#[0-9]+: [^ ]+ \.+\*\*\*' build/suites.log | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u |
    while read -r name; do
      grep -qF "$name " <(grep -E 'Test +#[0-9]+: [^ ]+ \.+ +Passed' build/suites.log) && echo "$name"
    done || true
  return 0
}

status=0
in_session run_suites "$@" || status=$?
phase_done tests
retried=$(second_tries | paste -sd ' ' -)
[ -n "$retried" ] && echo "Passed only on a second try: $retried"
children_cpu
machine_cpu
printf 'Time: '; printf '%s; ' "${phases[@]}"
echo "in all ${SECONDS} s, ${children_cpu_s} CPU-s, the machine's $(( machine_cpu_s - machine_start ))."
exit "$status"
