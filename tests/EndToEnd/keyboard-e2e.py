#!/usr/bin/env python3
"""keyboard-e2e.py <corvel> <first track> <second track> <screens folder>

The real program by the keyboard alone on the X display of DISPLAY: on the
import sheet, on the library with an activity's screen, the statistics or the
overview map in its detail, and on the settings window, Tab goes from control to control and comes back to where it began, Shift+Tab
goes the same way back, no control keeps the keyboard (the activity's notes
included), and each control the keyboard reaches has a name for a screen
reader: its own, or its label's, never only the value it holds; Ctrl+Alt+S
hides and shows the sidebar."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Session, Tiles, titles  # noqa: E402

program, first_track, second_track, screens = sys.argv[1:5]
tiles = Tiles(failing=False)
session = Session("keyboard-e2e", program, screens, {"CORVEL_TILE_SERVERS": tiles.base})
fail = session.fail
# More stops than any screen has: a walk that goes on past them is going round elsewhere.
MOST_STOPS = 250
SETTINGS_PANES = ("general", "organization", "routing", "maintenance", "strava", "about")


def focus():
    s = session.state()
    return s.get("focus") if s else None


def describe(f):
    return "%s %r (%s)" % (f["className"], f["name"], f["window"])


def press(key, before, alone=False):
    """Presses `key` and gives the control the focus moves to; with `alone`,
    `before` again when it stays (the one control of its window)."""
    session.xdotool("key", "--clearmodifiers", key)
    deadline = time.monotonic() + (2 if alone else 5)
    while time.monotonic() < deadline:
        f = focus()
        if f and f["id"] != before["id"]:
            return f
        time.sleep(0.02)
    if alone:
        return before
    fail("%s does not leave %s" % (key, describe(before)))


def spoken_name(f):
    """What a screen reader says the control is: its name, or its label's;
    a box whose name is only the value it holds (Qt's on Linux) has none."""
    if f["labelledBy"].strip():
        return f["labelledBy"].strip()
    name = f["accessibleName"].strip()
    if f["box"] and name == f["value"].strip():
        return ""
    return name


def walk(what, window_title):
    """Tab from the control with the focus round to it again, then Shift+Tab
    the same way back; each stop named, all in `window_title`."""
    start = session.wait_for("the focus in " + what, lambda s: (f := s.get("focus")) and f["window"] == window_title and f)
    stops = [start]
    while True:
        # A button alone in its window keeps the focus, as it should; a text field never may.
        following = press("Tab", stops[-1], alone=len(stops) == 1 and "Edit" not in start["className"])
        if following["window"] != window_title:
            fail("Tab left %s for %s" % (what, describe(following)))
        if following["id"] == start["id"]:
            break
        if any(following["id"] == s["id"] for s in stops):
            fail("Tab in %s goes round without coming back to %s: %s again"
                 % (what, describe(start), describe(following)))
        stops.append(following)
        if len(stops) > MOST_STOPS:
            fail("Tab in %s never comes back to %s" % (what, describe(start)))
    unnamed = [describe(s) + (" holding %r" % s["value"] if s["value"] else "") for s in stops if not spoken_name(s)]
    if unnamed:
        fail("in %s, %d of %d controls have no name for a screen reader: %s"
             % (what, len(unnamed), len(stops), "; ".join(unnamed)))
    back = [start]
    for _ in stops:
        back.append(press("shift+Tab", back[-1], alone=len(stops) == 1))
    expected = [start] + list(reversed(stops[1:])) + [start]
    if [s["id"] for s in back] != [s["id"] for s in expected]:
        for i, (got, wanted) in enumerate(zip(back, expected)):
            if got["id"] != wanted["id"]:
                fail("Shift+Tab in %s goes to %s where Tab came from %s (stop %d)"
                     % (what, describe(got), describe(wanted), i))
    print("keyboard-e2e: %s: %d controls, each named, reached by Tab and by Shift+Tab" % (what, len(stops)))
    return stops


def tab_to(name, current):
    """Tab from `current` until the control named `name` has the focus."""
    for _ in range(MOST_STOPS):
        if current["name"] == name:
            return current
        current = press("Tab", current)
    fail("Tab never reaches " + name)


def run():
    window = session.start()
    session.import_files(first_track, second_track)
    session.wait_for("the review sheet", lambda s: next(
        (c for c in s.get("controls", []) if c["name"] == "importAll" and c["enabled"]), None), timeout=30)
    sheet = session.xdotool("search", "--sync", "--name", "^Importer une activité$", timeout=20).splitlines()[0]
    session.xdotool("windowfocus", "--sync", sheet)
    stops = walk("the import sheet", "Importer une activité")
    if not any(s["name"] == "importType" for s in stops):
        fail("the import sheet's type box is not reached by the keyboard")
    session.screenshot("import-sheet")
    # « Tout importer » by the keyboard: Tab to it, then Space.
    tab_to("importAll", focus())
    session.xdotool("key", "--clearmodifiers", "space")
    session.wait_for("both imported activities in the list", lambda s: (t := titles(s)) and len(t) == 2 and t,
                     timeout=30)

    # The library, then an activity's screen beside it: Down in the list selects its first row.
    session.xdotool("windowfocus", "--sync", window)
    tab_to("activityRows", session.wait_for("the focus in the main window",
                                            lambda s: (f := s.get("focus")) and f["window"] == "Corvel" and f))
    session.xdotool("key", "--clearmodifiers", "Down")
    session.wait_for("the activity's screen", lambda s: next(
        (c for c in s.get("controls", []) if c["name"] == "titleField"), None), timeout=30)
    stops = walk("the library and the activity's screen", "Corvel")
    for needed in ("activityRows", "notesEditor", "titleField"):
        if not any(s["name"] == needed for s in stops):
            fail("Tab never reaches %s" % needed)
    session.screenshot("activity")

    # The statistics and the overview map beside the list, and the settings window.
    for key, mode in (("ctrl+2", "statistics"), ("ctrl+3", "overview map")):
        session.xdotool("key", "--clearmodifiers", key)
        session.wait_for("the " + mode, lambda s: (f := s.get("focus")) and f["window"] == "Corvel" and f)
        walk("the library and the " + mode, "Corvel")
        session.screenshot(mode.replace(" ", "-"))
    session.xdotool("key", "--clearmodifiers", "ctrl+1")
    session.xdotool("key", "--clearmodifiers", "ctrl+comma")
    settings = session.xdotool("search", "--sync", "--name", "^Réglages$", timeout=20).splitlines()[0]
    session.xdotool("windowfocus", "--sync", settings)
    # Each pane: the panes' buttons are one Tab stop, Right goes to the next pane.
    walk("the settings window's pane " + SETTINGS_PANES[0], "Réglages")
    current = tab_to("tab-" + SETTINGS_PANES[0], focus())
    for pane in SETTINGS_PANES[1:]:
        current = press("Right", current)
        if current["name"] != "tab-" + pane:
            fail("Right from the settings' pane buttons goes to %s, not to %s" % (describe(current), pane))
        walk("the settings window's pane " + pane, "Réglages")
    session.xdotool("key", "--clearmodifiers", "Escape")
    session.xdotool("windowfocus", "--sync", window)

    # The sidebar hidden and shown again by its key.
    def sidebar_shown(s):
        return any(c["name"] == "sidebarTree" for c in s.get("controls", []))
    for shown in (False, True):
        session.xdotool("key", "--clearmodifiers", "ctrl+alt+s")
        session.wait_for("the sidebar " + ("shown" if shown else "hidden") + " by Ctrl+Alt+S",
                         lambda s: sidebar_shown(s) == shown and s)
    session.quit_program(window)
    session.check_store_intact()


try:
    run()
finally:
    session.close()
    tiles.close()
