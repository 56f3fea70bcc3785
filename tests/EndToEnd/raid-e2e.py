#!/usr/bin/env python3
"""raid-e2e.py <corvel> <first track> <second track> <third track> <screens folder>

Drives the real program on the X display of DISPLAY: imports three track
files, selects all three in the list and makes a raid of them through the
list's menu, opens that raid in a window of its own by a double-click in the
raids list, checks its distance tile against the store, closes it with Ctrl+W
and quits."""

import os
import re
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Session, Tiles, control, titles  # noqa: E402

program, first_track, second_track, third_track, screens = sys.argv[1:6]
RAID = "Trois cols"
# The maps draw from a tile server of the test's own, so that no tile request
# waits on an unreachable host when the program quits.
tiles = Tiles(failing=False)
session = Session("raid-e2e", program, screens, {"CORVEL_TILE_SERVERS": tiles.base})
wait_for = session.wait_for
fail = session.fail


def item_windows(s):
    return [w for w in s["windows"] if w["kind"] == "item"]


def stored_raid():
    """The raid's stage count and summed distance in metres, from the store."""
    connection = sqlite3.connect(session.store_file)
    try:
        raids = connection.execute("SELECT id FROM Raid WHERE name = ?", (RAID,)).fetchall()
        if len(raids) != 1:
            fail("the store holds %d raids named %r" % (len(raids), RAID))
        rows = connection.execute("SELECT distance FROM Activity WHERE raidId = ?", raids[0]).fetchall()
    finally:
        connection.close()
    return len(rows), sum(r[0] or 0.0 for r in rows)


def shown_metres(text):
    """The figure of a distance tile ("12.3 km", "850 m") in metres, and how
    far off its rounding may put it."""
    value, _, unit = text.partition(" ")
    factors = {"km": 1000.0, "m": 1.0}
    if unit not in factors:
        fail("the distance tile reads %r" % text)
    return float(value) * factors[unit], 50.0 if unit == "km" else 1.0


def run():
    begun = time.monotonic()
    window = session.start()
    session.import_files(first_track, second_track, third_track)
    review = wait_for("the review sheet with the three files",
                      lambda s: next((c for c in s.get("controls", []) if c["name"] == "importAll"
                                      and c["text"] == "Tout importer (3)" and c["enabled"]), None), timeout=30)
    session.click(review)
    wait_for("the three imported activities in the list", lambda s: (t := titles(s)) and len(t) == 3 and t,
                     timeout=30)

    # All three rows selected, then the list's menu on one of them.
    row = wait_for("the first row", control("firstRow", "activityRows"))
    session.click(row)
    # Shift and a click on the third row: the rows are of one height.
    x, third = str(row["x"] + row["width"] // 2), str(row["y"] + 2 * row["height"] + row["height"] // 2)
    session.xdotool("mousemove", "--sync", x, third)
    session.xdotool("keydown", "shift", "click", "1", "keyup", "shift")
    # The X server hands the events over in order: the right-click comes after the selection.
    session.xdotool("click", "3")
    wait_for("the list's menu", lambda s: next((c for c in s.get("controls", []) if c["kind"] == "menuItem"
                                                and c["text"] == "Changer le type"), None))
    # "Changer le type", then "Raid", its submenu, "Nouveau raid…".
    session.xdotool("key", "--delay", "150", "Down", "Down", "Right", "Return")
    name = wait_for("the new raid's name field", control("field", "newRaidName"))
    session.click(name)
    session.xdotool("key", "--clearmodifiers", "ctrl+a")
    session.xdotool("type", "--delay", "5", RAID)
    wait_for("the typed name", lambda s: (f := control("field", "newRaidName")(s)) and f["text"] == RAID)
    session.click(wait_for("the create button", control("button", "newRaidCreate")))

    # The new raid is selected in the raids list; a double-click opens its window.
    raids = wait_for("the raids list", control("firstRow", "raidsList"))
    if raids["text"] != "1":
        fail("the raids list holds %s rows" % raids["text"])
    session.xdotool("mousemove", "--sync", str(raids["x"] + raids["width"] // 2),
                    str(raids["y"] + raids["height"] // 2))
    session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the raid's own window", lambda s: [w for w in item_windows(s) if w["title"] == RAID])
    count, stored = stored_raid()
    if count != 3:
        fail("the raid has %d stages in the store" % count)

    def tile_of(name):
        return lambda s: next((c for c in s.get("controls", []) if c["kind"] == "label"
                               and c["name"] == name and c["window"] == RAID), None)

    # The window reads its stages from the store once it is open: the tiles
    # show them when that read lands.
    wait_for("the stage tile of that window to read %d" % count,
             lambda s: (c := tile_of("raidTileValue0")(s)) and c["text"] == str(count) and c, timeout=30)
    def distance_shown(s):
        c = tile_of("raidTileValue1")(s)
        value, _, unit = c["text"].partition(" ") if c else ("", "", "")
        try:
            return c if unit in ("km", "m") and float(value) > 0 else None
        except ValueError:
            return None

    tile = wait_for("the distance tile of that window", distance_shown, timeout=30)
    metres, tolerance = shown_metres(tile["text"])
    if abs(metres - stored) > tolerance:
        fail("the distance tile reads %s, the store holds %.1f m" % (tile["text"], stored))

    item = session.xdotool("search", "--all", "--sync", "--pid", str(session.process.pid), "--name",
                           "^%s$" % re.escape(RAID))
    if not item:
        fail("no X window is titled %r" % RAID)
    session.xdotool("windowfocus", "--sync", item.splitlines()[0])
    # Qt takes the focus change a moment after X does; Ctrl+W closes the active window.
    wait_for("the raid's window to be active", lambda s: [w for w in item_windows(s) if w["active"]])
    session.raise_window(item.splitlines()[0])
    session.screenshot("window")
    session.xdotool("key", "--clearmodifiers", "ctrl+w")
    wait_for("the raid's window to close", lambda s: item_windows(s) == [] and titles(s) is not None)
    session.quit_program(window)
    session.check_store_intact()
    print("raid-e2e: raid made from the list's menu, its window, stage and distance tiles and closing checked"
          " in %.1f s" % (time.monotonic() - begun))


try:
    run()
finally:
    session.close()
    tiles.close()
