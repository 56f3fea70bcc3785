#!/usr/bin/env python3
"""activity-e2e.py <corvel> <first track> <second track> <screens folder>

Drives the real program on the X display of DISPLAY: imports two track files,
opens the first row of the list in a window of its own by a double-click,
checks that window's title and its distance tile against the store, closes it
with Ctrl+W and quits."""

import os
import re
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Session, Tiles, control, titles  # noqa: E402

program, first_track, second_track, screens = sys.argv[1:5]
# The maps draw from a tile server of the test's own, so that no tile request
# waits on an unreachable host when the program quits.
tiles = Tiles(failing=False)
session = Session("activity-e2e", program, screens, {"CORVEL_TILE_SERVERS": tiles.base})
wait_for = session.wait_for
fail = session.fail


def item_windows(s):
    return [w for w in s["windows"] if w["kind"] == "item"]


def stored_distance(title):
    connection = sqlite3.connect(session.store_file)
    try:
        rows = connection.execute("SELECT distance FROM Activity WHERE title = ?", (title,)).fetchall()
    finally:
        connection.close()
    if len(rows) != 1 or rows[0][0] is None:
        fail("the store holds %d rows titled %r" % (len(rows), title))
    return rows[0][0]


def shown_metres(text):
    """The figure of a distance tile ("12.34 km", "850 m") in metres."""
    value, _, unit = text.partition(" ")
    factors = {"km": 1000.0, "m": 1.0}
    if unit not in factors:
        fail("the distance tile reads %r" % text)
    return float(value) * factors[unit], 5.0 if unit == "km" else 0.5


def run():
    begun = time.monotonic()
    window = session.start()
    session.import_files(first_track, second_track)
    review = wait_for("the review sheet with both files",
                      lambda s: next((c for c in s.get("controls", []) if c["name"] == "importAll"
                                      and c["text"] == "Tout importer (2)" and c["enabled"]), None), timeout=30)
    session.click(review)
    shown = wait_for("both imported activities in the list", lambda s: (t := titles(s)) and len(t) == 2 and t,
                     timeout=30)
    first = shown[0]

    row = wait_for("the first row", control("firstRow", "activityRows"))
    session.xdotool("mousemove", "--sync", str(row["x"] + row["width"] // 2), str(row["y"] + row["height"] // 2))
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the activity's own window", lambda s: [w for w in item_windows(s) if w["title"] == first])
    tile = wait_for("the distance tile of that window",
                    lambda s: next((c for c in s.get("controls", []) if c["kind"] == "named"
                                    and c["window"] == first and c["text"].startswith("Distance : ")), None),
                    timeout=30)
    metres, tolerance = shown_metres(tile["text"][len("Distance : "):])
    stored = stored_distance(first)
    if abs(metres - stored) > tolerance:
        fail("the distance tile reads %s, the store holds %.1f m" % (tile["text"], stored))

    item = session.xdotool("search", "--all", "--sync", "--pid", str(session.process.pid), "--name", "^%s$" % re.escape(first))
    if not item:
        fail("no X window is titled %r" % first)
    session.xdotool("windowfocus", "--sync", item.splitlines()[0])
    # Qt takes the focus change a moment after X does; Ctrl+W closes the active window.
    wait_for("the activity's window to be active", lambda s: [w for w in item_windows(s) if w["active"]])
    session.raise_window(item.splitlines()[0])
    session.screenshot("window")
    session.xdotool("key", "--clearmodifiers", "ctrl+w")
    wait_for("the activity's window to close", lambda s: item_windows(s) == [] and titles(s) == shown)
    session.quit_program(window)
    session.check_store_intact()
    print("activity-e2e: double-click, window title, distance tile and closing checked in %.1f s"
          % (time.monotonic() - begun))


try:
    run()
finally:
    session.close()
    tiles.close()
