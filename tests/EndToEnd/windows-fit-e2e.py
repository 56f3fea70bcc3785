"""The real program on a 1280 × 720 screen: its main window fits the screen,
the settings window and the Strava and Apple Health export panels open over
it and fit too,
and the main window opens again where and as large as it was left."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Session  # noqa: E402

SCREEN = (1280, 720)


def main():
    program, screens = sys.argv[1], sys.argv[2]
    session = Session("windows", program, screens)

    def geometry(window):
        """The window's frame (no window manager here: no decoration) as x, y, width, height."""
        values = {}
        for line in session.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def fits(what, g):
        x, y, w, h = g
        if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
            session.fail("%s at %s does not fit the %d × %d screen" % (what, g, SCREEN[0], SCREEN[1]))

    def centre(g):
        return g[0] + g[2] / 2, g[1] + g[3] / 2

    def control(kind, text):
        return lambda s: next((c for c in s.get("controls", []) if c["kind"] == kind and c["text"] == text), None)

    try:
        window = session.start()
        main_frame = geometry(window)
        fits("the main window", main_frame)
        session.screenshot("main-1280x720")

        # The settings window, over the main window.
        session.xdotool("key", "--clearmodifiers", "ctrl+comma")
        found = session.xdotool("search", "--sync", "--name", "^Réglages$", timeout=20)
        if not found:
            session.fail("the settings window did not open")
        settings = found.splitlines()[0]
        settings_frame = geometry(settings)
        fits("the settings window", settings_frame)
        (mx, my), (sx, sy) = centre(main_frame), centre(settings_frame)
        if abs(mx - sx) > 2 or abs(my - sy) > 2:
            session.fail("the settings window at %s is not centred over the main window at %s"
                         % (settings_frame, main_frame))
        session.screenshot("settings-1280x720")

        # The Strava export panel, from the main window's "Fichier" menu.
        session.xdotool("windowfocus", "--sync", window)
        session.click(session.wait_for("the Fichier menu", control("menu", "Fichier")))
        session.click(session.wait_for("the Strava export item",
                                       control("menuItem", "Importer un export Strava (ZIP ou dossier)…")))
        found = session.xdotool("search", "--sync", "--name", "^Choisir l'export Strava", timeout=20)
        if not found:
            session.fail("the Strava export panel did not open")
        panel = found.splitlines()[0]
        fits("the Strava export panel", geometry(panel))
        message = session.wait_for("the panel's message", lambda s: next(
            (c for c in s.get("controls", []) if c["name"] == "fileDialogMessage"), None))
        if message["width"] < 300:
            session.fail("the panel's message is squeezed into %d pixels" % message["width"])
        session.screenshot("strava-export-1280x720")
        session.xdotool("key", "--clearmodifiers", "Escape")

        # The Apple Health export panel, the same way.
        session.xdotool("windowfocus", "--sync", window)
        session.click(session.wait_for("the Fichier menu", control("menu", "Fichier")))
        session.click(session.wait_for("the Apple Health export item",
                                       control("menuItem", "Importer depuis Apple Santé (export ZIP)…")))
        found = session.xdotool("search", "--sync", "--name", "^Choisir l'export Apple Santé", timeout=20)
        if not found:
            session.fail("the Apple Health export panel did not open")
        panel = found.splitlines()[0]
        health_frame = geometry(panel)
        fits("the Apple Health export panel", health_frame)
        hx, hy, hw, hh = health_frame
        mx0, my0, mw, mh = main_frame
        if hx < mx0 or hy < my0 or hx + hw > mx0 + mw or hy + hh > my0 + mh:
            session.fail("the Apple Health export panel at %s is not over the main window at %s"
                         % (health_frame, main_frame))
        # Room for the folder box beside its short label, as in the Strava panel.
        look_in = session.wait_for("the folder box's label", lambda s: next(
            (c for c in s.get("controls", []) if c["name"] == "lookInLabel"
             and c["window"].startswith("Choisir l'export Apple Santé")), None))
        if look_in["width"] > 200:
            session.fail("the folder box's label takes %d pixels" % look_in["width"])
        message = session.wait_for("the panel's message", lambda s: next(
            (c for c in s.get("controls", []) if c["name"] == "fileDialogMessage"), None))
        if message["width"] < 300:
            session.fail("the panel's message is squeezed into %d pixels" % message["width"])
        session.screenshot("health-export-1280x720")
        session.xdotool("key", "--clearmodifiers", "Escape")

        # Moved and made smaller, the main window comes back so at the next start.
        session.xdotool("windowsize", "--sync", window, "1000", "600")
        session.xdotool("windowmove", "--sync", window, "40", "30")
        left = geometry(window)
        session.quit_program(window)
        window = session.start()
        again = geometry(window)
        if again != left:
            session.fail("the main window left at %s opened again at %s" % (left, again))
        session.quit_program(window)
        session.check_store_intact()
        print("windows-fit-e2e: main window, settings window, Strava and Apple Health export panels fit 1280 × 720; "
              "the main window's place is restored")
    finally:
        session.close()


if __name__ == "__main__":
    main()
