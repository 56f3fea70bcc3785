#!/usr/bin/env python3
"""keyring-e2e.py <corvel> <screens folder>

The real program when the keyring daemon is hung (run by keyring-e2e.sh): with
a routing key left in its settings file from before the keyring, it starts,
"Préférences…" (Ctrl+,) shows the settings window before a keyring call's
3 s deadline could have passed (it never waits for one), its
"Itinéraire" pane says that no keyring answered, and the key left in the
clear is still there after a clean quit."""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Session, control  # noqa: E402

program, screens = sys.argv[1:3]
session = Session("keyring-e2e", program, screens)

NO_ANSWER = "Aucun trousseau de clés ne répond : impossible de savoir si des clés sont enregistrées."


def settings_windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Réglages$"],
                           capture_output=True, text=True, timeout=10)
    return found.stdout.split()


def run():
    settings_file = os.path.join(session.home, "config", "Settings.json")
    os.makedirs(os.path.dirname(settings_file))
    with open(settings_file, "w", encoding="utf-8") as f:
        json.dump({"orsApiKey": {"type": "string", "value": "k-ancienne"}}, f)

    begun = time.monotonic()
    window = session.start()
    started = time.monotonic() - begun
    if started > 20:
        session.fail("the main window took %.1f s to show" % started)

    session.xdotool("key", "--clearmodifiers", "ctrl+comma")
    asked = time.monotonic()
    while not settings_windows():
        if time.monotonic() - asked > 5:
            session.fail("the settings window did not open")
        time.sleep(0.02)
    opened = time.monotonic() - asked
    # A window that waited on the keyring would take its 3 s deadline; a
    # loaded machine alone can take a second to show one.
    if opened > 2.5:
        session.fail("the settings window took %.2f s to open" % opened)

    tab = session.wait_for("the routing tab", control("named", "tab-routing"))
    session.click(tab)
    session.wait_for("the routing pane's word on the keyring",
                              lambda s: next((c for c in s.get("controls", [])
                                              if c["kind"] == "label" and c["name"] == "routingKeyringState"
                                              and c["text"] == NO_ANSWER), None), timeout=20)
    session.wait_for("the notice of the key in the clear", control("label", "routingKeyInClear"))
    session.screenshot("settings-no-keyring")

    session.quit_program(window)
    with open(settings_file, encoding="utf-8") as f:
        if json.load(f).get("orsApiKey", {}).get("value") != "k-ancienne":
            session.fail("the key left in the clear was lost")
    session.check_store_intact()
    print("keyring-e2e: settings opened in %.2f s over a hung keyring, which the routing pane named" % opened)


try:
    run()
finally:
    session.close()
