#!/usr/bin/env python3
"""first-use-e2e.py <corvel> <good track> <FIT file to truncate> <screens folder>

What a new user meets when things fail, on the real program: an import of a
good file, an empty file and a FIT file cut before anything was recorded in it
ends with one summary that names the two bad ones (the start having loaded
none of FFmpeg, libheif, Qt Multimedia, libcrypto, libsecret and libical);
then the overview map, over a loopback tile server given through CORVEL_TILE_SERVERS, shows "Carte
indisponible" while the server fails and recovers from its retry button once
the server answers."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Session, Tiles, control, titles  # noqa: E402

program, good_track, fit_file, screens = sys.argv[1:5]


tiles = Tiles()
session = Session("first-use-e2e", program, screens, {"CORVEL_TILE_SERVERS": tiles.base})


def label(name):
    return control("label", name)


def run():
    begun = time.monotonic()
    folder = os.path.join(session.home, "files")
    os.makedirs(folder)
    empty = os.path.join(folder, "vide.gpx")
    open(empty, "wb").close()
    truncated = os.path.join(folder, "coupe.fit")
    with open(fit_file, "rb") as f:
        whole = f.read()
    with open(truncated, "wb") as f:
        # Cut inside its first definition: a file cut later imports what it
        # recorded before the cut.
        f.write(whole[:20])

    window = session.start()
    # The films and the photos find FFmpeg and libheif when first used, the video player its sound
    # output (Qt Multimedia, PulseAudio), the digests libcrypto, the keyring libsecret, the calendar
    # export libical (and libical-glib with EDS): a start loads none of them.
    with open("/proc/%d/maps" % session.process.pid) as f:
        mapped = {os.path.basename(line.split()[-1]) for line in f if ".so" in line.split()[-1]}
    early = sorted(n for n in mapped if n.startswith(("libavcodec", "libavformat", "libheif", "libx264", "libdav1d",
                                                  "libQt6Multimedia", "libpulse", "libcorvel-sound", "libcrypto",
                                                  "libsecret", "libical")))
    if early:
        session.fail("the start loaded %s" % ", ".join(early))
    session.import_files(good_track, empty, truncated)
    summary = session.wait_for("one summary of the files left out",
                               lambda s: next((c for c in s.get("controls", [])
                                               if c["kind"] == "label" and "n'ont pas été importés" in c["text"]),
                                              None), timeout=30)
    text = summary["text"]
    if not text.startswith("2 fichiers n'ont pas été importés :") or "vide.gpx : Le fichier est vide." not in text \
            or "coupe.fit : Le fichier FIT est tronqué." not in text or os.path.basename(good_track) in text:
        session.fail("the summary reads %r" % text)
    session.screenshot("import-summary")
    session.click(session.wait_for("the summary's button", control("button", "errorAlertOk")))
    session.wait_for("the summary to close", lambda s: label("qt_msgbox_label")(s) is None)
    # The review sheet of the good file, once it is the window in front.
    one = session.wait_for("the review of the good file", control("button", "importOne"), timeout=30)
    for _ in range(3):
        sheet = session.xdotool("search", "--name", "^Importer une activité$").splitlines()
        if sheet:
            session.xdotool("windowfocus", "--sync", sheet[0])
        session.click(one)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not titles(session.state() or {"windows": []}):
            time.sleep(0.1)
        if titles(session.state() or {"windows": []}):
            break
    session.wait_for("the imported activity in the list", lambda s: (t := titles(s)) and len(t) == 1, timeout=30)

    # The overview map over a failing server: its state said over it.
    session.xdotool("windowfocus", "--sync", window)
    session.xdotool("key", "--clearmodifiers", "ctrl+3")
    session.wait_for("the map unavailable", lambda s: (c := label("mapTileStatusText")(s))
                     and c["text"] == "Carte indisponible", timeout=60)
    retry = session.wait_for("its retry button", control("button", "mapTileRetry"))
    if tiles.refused == 0:
        session.fail("the map asked nothing of the configured tile server")
    session.screenshot("map-unavailable")

    tiles.failing = False
    session.xdotool("windowfocus", "--sync", window)
    for _ in range(3):
        session.click(retry)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and tiles.served == 0:
            time.sleep(0.1)
        if tiles.served > 0:
            break
    if tiles.served == 0:
        session.fail("the retry button asked nothing of the tile server")
    session.wait_for("the map's state to clear once tiles arrive",
                     lambda s: label("mapTileStatusText")(s) is None, timeout=60)
    session.screenshot("map-recovered")
    session.quit_program(window)
    session.check_store_intact()
    print("first-use-e2e: import summary, map state and its recovery checked in %.1f s" % (time.monotonic() - begun))


try:
    run()
finally:
    session.close()
    tiles.close()
