#!/usr/bin/env bash
# stopped-keyring.sh <command…>: runs the command on a session bus of its own
# whose Secret Service, a real gnome-keyring-daemon, is stopped with SIGSTOP:
# it keeps its name on the bus and never answers, as a hung keyring does.
# The command sees CORVEL_STOPPED_KEYRING=1.
set -euo pipefail
if [ -z "${CORVEL_STOPPED_KEYRING_BUS:-}" ]; then
  export CORVEL_STOPPED_KEYRING_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi

# The daemon's keyrings and control socket in folders of its own, so that it
# never meets another session's daemon or the user's keyrings.
private=$(mktemp -d)
chmod 700 "$private"
mkdir -p "$private/data" "$private/runtime"
chmod 700 "$private/runtime"
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then
    kill -CONT "$daemon" 2>/dev/null || true
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$private"
}
trap cleanup EXIT

echo -n "" | XDG_DATA_HOME="$private/data" XDG_RUNTIME_DIR="$private/runtime" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!

owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 1 100); do
  owned && break
  sleep 0.1
done
owned || { echo "stopped-keyring: the keyring daemon did not take its name" >&2; exit 1; }
kill -STOP "$daemon"

export CORVEL_STOPPED_KEYRING=1
status=0
"$@" || status=$?
exit "$status"
