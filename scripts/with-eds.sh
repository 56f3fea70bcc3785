#!/usr/bin/env bash
# Runs a command with Evolution Data Server's source registry and calendar
# factory on the current session bus, each in a temporary home of their own
# with in-memory GSettings, so the calendar tests write into a desktop
# calendar that is not the user's. Stops them and removes the home afterwards.
# Without a session bus or EDS the command simply runs (those tests skip).
set -uo pipefail

# What the EDS client libraries and libx265 leak is theirs, not the tests'.
# The suites that talk to EDS unwind allocations in full, which its
# suppression needs (tests/CMakeLists.txt); the others keep the fast unwinder.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/support/eds-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

registry=/usr/libexec/evolution-source-registry
factory=/usr/libexec/evolution-calendar-factory
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ ! -x "$registry" ] || [ ! -x "$factory" ]; then
  "$@"
  exit $?
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/corvel-eds-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
start() {
  local program=$1 name=$2
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    GSETTINGS_BACKEND=memory "$program" >>"$home/eds.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    owned "$name" && return 0
    sleep 0.1
  done
  echo "with-eds: $(basename "$program") did not start" >&2
  cat "$home/eds.log" >&2
  return 1
}

start "$registry" org.gnome.evolution.dataserver.Sources5 || exit 1
start "$factory" org.gnome.evolution.dataserver.Calendar8 || exit 1

export CORVEL_EDS_RUNNING=1
"$@"
