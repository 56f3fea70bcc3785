#!/usr/bin/env python3
"""library-e2e.py <corvel> <first track> <second track> <screens folder>

Drives the real program on the X display of DISPLAY with simulated keys and
clicks: imports two track files through the file dialog and the review sheet,
searches one, deletes it, quits, starts again and finds the other one still
there. What the program shows is read from the state file it exports
(CORVEL_SHELL_STATE), what it stored from its SQLite store."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

program, first_track, second_track, screens = sys.argv[1:5]
home = tempfile.mkdtemp(prefix="corvel-library-e2e-")
state_file = os.path.join(home, "state.json")
store_file = os.path.join(home, "data", "Corvel.sqlite")
env = dict(os.environ, CORVEL_HOME=home, CORVEL_SHELL_STATE=state_file, QT_QPA_PLATFORM="xcb",
           # Qt's own file dialog, which takes a typed list of paths.
           QT_QPA_PLATFORMTHEME="")
for name in ("WAYLAND_DISPLAY", "CORVEL_WEBSITE_URL", "XDG_CURRENT_DESKTOP"):
    env.pop(name, None)
process = None
log = None


def fail(message):
    sys.stderr.write("library-e2e: %s\n" % message)
    if log is not None:
        log.flush()
        with open(log.name, encoding="utf-8", errors="replace") as f:
            for line in f:
                sys.stderr.write("  corvel: " + line)
    try:
        with open(state_file, encoding="utf-8") as f:
            sys.stderr.write("  last state: " + f.read() + "\n")
    except OSError:
        pass
    stop()
    sys.exit(1)


def stop():
    global process
    if process is not None and process.poll() is None:
        process.kill()
        process.wait()
    process = None


def xdotool(*args, timeout=20):
    try:
        result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("xdotool %s timed out" % " ".join(args))
    return result.stdout.strip()


def state():
    try:
        with open(state_file, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def wait_for(what, test, timeout=20):
    """Waits until `test(state)` gives a true value, and gives it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            fail("the program ended (status %s) while waiting for %s" % (process.returncode, what))
        current = state()
        value = test(current) if current else None
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def main_window(s):
    windows = [w for w in s["windows"] if w["kind"] == "main"]
    return windows[0] if windows else None


def titles(s):
    window = main_window(s)
    return window["listTitles"] if window and window["badge"] else None


def control(kind, name, window=None):
    def find(s):
        for c in s.get("controls", []):
            if c["kind"] == kind and c["name"] == name and (window is None or c["window"] == window):
                return c
        return None
    return find


def click(c):
    xdotool("mousemove", "--sync", str(c["x"] + c["width"] // 2), str(c["y"] + c["height"] // 2))
    xdotool("click", "1")


def screenshot(name):
    os.makedirs(screens, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(screens, "library-e2e-%s.png" % name)],
                   check=True, timeout=20)


def stored_titles():
    connection = sqlite3.connect(store_file)
    try:
        return sorted(row[0] for row in connection.execute("SELECT title FROM Activity"))
    finally:
        connection.close()


def start():
    global process, log
    log = open(os.path.join(home, "out.log"), "a", encoding="utf-8")
    if os.path.exists(state_file):
        os.remove(state_file)
    process = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    window = xdotool("search", "--sync", "--pid", str(process.pid), "--name", "^Corvel$", timeout=30)
    if not window:
        fail("no main window appeared")
    window = window.splitlines()[0]
    wait_for("the main window's content", lambda s: titles(s) is not None)
    xdotool("windowfocus", "--sync", window)
    return window


def quit_program(window):
    global process
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+q")
    try:
        status = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        fail("Ctrl+Q did not quit")
    process = None
    if status != 0:
        fail("exit status %d" % status)


def run():
    begun = time.monotonic()
    window = start()
    if titles(state()) != []:
        fail("a new home does not start with an empty list")

    # "Importer des fichiers GPX/FIT…": Qt's file dialog takes both paths typed
    # into its name field.
    xdotool("key", "--clearmodifiers", "ctrl+o")
    dialog = xdotool("search", "--sync", "--name", "^Choisir des fichiers GPX, FIT ou TCX$", timeout=20)
    if not dialog:
        fail("the file dialog did not open")
    dialog = dialog.splitlines()[0]
    wait_for("the file dialog's name field", control("field", "fileNameEdit"))
    xdotool("windowfocus", "--sync", dialog)
    xdotool("type", "--delay", "2", '"%s" "%s"' % (first_track, second_track))
    xdotool("key", "Return")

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
    quit_program(window)

    window = start()
    wait_for("the kept activity after a restart", lambda s: titles(s) == [kept])
    if stored_titles() != [kept]:
        fail("after the restart the store holds %s" % stored_titles())
    screenshot("restart")
    quit_program(window)
    connection = sqlite3.connect(store_file)
    if connection.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
        fail("the store is not intact")
    connection.close()
    print("library-e2e: import through the review sheet, search, deletion and restart checked in %.1f s"
          % (time.monotonic() - begun))


try:
    run()
finally:
    stop()
    if log is not None:
        log.close()
    shutil.rmtree(home, ignore_errors=True)
