#!/usr/bin/env bash
# Runs a command with a Secret Service of its own on the current session bus:
# a gnome-keyring-daemon whose keyrings and control socket live under the
# XDG_DATA_HOME and XDG_RUNTIME_DIR the caller made for it, unlocked with an
# empty password. Stops it afterwards. Without the daemon the command simply
# runs (the Secret Service tests skip).
set -uo pipefail

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ! command -v gnome-keyring-daemon >/dev/null; then
  "$@"
  exit $?
fi

daemon=""
cleanup() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
}
trap cleanup EXIT

echo -n "" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 100); do
  owned && break
  sleep 0.1
done
owned || echo "with-keyring: the keyring daemon did not take its name; the Secret Service tests will say so" >&2

"$@"
