#!/usr/bin/env bash
# corvel-e2e.sh <corvel> <expected badge> <screens folder>
set -euo pipefail
program=$1 badge=$2 screens=$3

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi

home=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
fail() { echo "corvel-e2e: $*" >&2; [ -f "$home/out.log" ] && sed 's/^/  corvel: /' "$home/out.log" >&2; exit 1; }

export CORVEL_HOME="$home" CORVEL_SHELL_STATE="$home/state.json" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY CORVEL_WEBSITE_URL

"$program" >"$home/out.log" 2>&1 &
pid=$!

window=$(timeout 60 xdotool search --sync --pid "$pid" --name '^Corvel$' | head -1) || fail "no main window appeared"
[ "$(xdotool getwindowname "$window")" = "Corvel" ] || fail "unexpected window title"

for _ in $(seq 1 100); do
  grep -q '"badge"' "$home/state.json" 2>/dev/null && break
  sleep 0.1
done
python3 - "$home/state.json" "$badge" <<'PY' || fail "the exported state does not show the main window with its badge"
import json, sys
state = json.load(open(sys.argv[1]))
main = [w for w in state["windows"] if w["kind"] == "main"]
assert main and main[0]["title"] == "Corvel", state
assert main[0]["badge"] == sys.argv[2], (main[0]["badge"], sys.argv[2])
assert not main[0]["updateRequired"], state
PY

sleep 0.5
mkdir -p "$screens"
import -window root "$screens/shell-e2e-main.png" || fail "no screenshot"

xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then fail "Ctrl+Q did not quit"; fi
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"

python3 - "$home/data/Corvel.sqlite" <<'PY' || fail "the store is not intact"
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1])
assert connection.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
PY
[ -f "$home/data/Drive/Documents/.initialized" ] || fail "the Drive folder was not prepared"
echo "corvel-e2e: main window, title, badge and clean exit checked"
