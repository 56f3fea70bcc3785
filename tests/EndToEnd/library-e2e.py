#!/usr/bin/env python3
"""library-e2e.py <corvel> <first track> <second track> <screens folder>

Drives the real program on the X display of DISPLAY with simulated keys and
clicks: imports two track files through the file dialog and the review sheet,
searches one, deletes it, quits, starts again and finds the other one still
there. What the program shows is read from the state file it exports
(CORVEL_SHELL_STATE), what it stored from its SQLite store."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Session, control, titles  # noqa: E402

program, first_track, second_track, screens = sys.argv[1:5]
session = Session("library-e2e", program, screens)
state = session.state
wait_for = session.wait_for
click = session.click
screenshot = session.screenshot
stored_titles = session.stored_titles
xdotool = session.xdotool
fail = session.fail


def run():
    begun = time.monotonic()
    window = session.start()
    if titles(state()) != []:
        fail("a new home does not start with an empty list")

    session.import_files(first_track, second_track)

    review = wait_for("the review sheet with both files",
                      lambda s: next((c for c in s.get("controls", []) if c["name"] == "importAll"
                                      and c["text"] == "Tout importer (2)" and c["enabled"]), None), timeout=30)
    screenshot("review")
    click(review)
    both = wait_for("both imported activities in the list", lambda s: (t := titles(s)) and len(t) == 2 and t,
                    timeout=30)
    if stored_titles() != sorted(both):
        fail("the store holds %s, the list shows %s" % (stored_titles(), both))
    screenshot("list")

    # A word of one title that the other does not hold selects one row.
    kept, searched = both[0], both[1]
    words = [w for w in searched.split() if w.lower() not in kept.lower()]
    if not words:
        kept, searched = searched, kept
        words = [w for w in searched.split() if w.lower() not in kept.lower()]
    if not words:
        fail("the two titles %r and %r share every word" % (kept, searched))
    click(wait_for("the search field", control("field", "activitySearch")))
    xdotool("type", "--delay", "5", words[0])
    wait_for("the search to leave one row", lambda s: titles(s) == [searched])
    screenshot("search")

    # Selecting the row and pressing Delete removes it without a question.
    click(wait_for("the remaining row", control("firstRow", "activityRows")))
    xdotool("key", "Delete")
    wait_for("the deleted row to leave the list", lambda s: titles(s) == [])
    if stored_titles() != [kept]:
        fail("after the deletion the store holds %s" % stored_titles())
    screenshot("deleted")
    session.quit_program(window)

    window = session.start()
    wait_for("the kept activity after a restart", lambda s: titles(s) == [kept])
    if stored_titles() != [kept]:
        fail("after the restart the store holds %s" % stored_titles())
    screenshot("restart")
    session.quit_program(window)
    session.check_store_intact()
    print("library-e2e: import through the review sheet, search, deletion and restart checked in %.1f s"
          % (time.monotonic() - begun))


try:
    run()
finally:
    session.close()
