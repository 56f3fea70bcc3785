#!/usr/bin/env python3
"""route-e2e.py <corvel> <screens folder>

Drives the real program on the X display of DISPLAY over web services of the
test's own, given through the environment (CORVEL_SERVICE_HOSTS): makes a new
route with "Nouveau parcours…", picks the routing tool, clicks two waypoints on
the route's map, and checks that the leg between them is the one the loopback
OSRM server answered: asked once with the two waypoints, stored with that
path's length."""

import http.server
import json
import math
import os
import re
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corvel_session import Loopback, Session, Tiles, control  # noqa: E402

program, screens = sys.argv[1:3]


def metres(a, b):
    """Haversine distance of two (latitude, longitude) pairs."""
    radius = 6371008.8
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * radius * math.asin(math.sqrt(h))


class Osrm:
    """An OSRM-compatible server on 127.0.0.1: a leg is a detour through a
    point set off the straight line, so that its length tells it from the
    straight segment the program falls back to. Every other service answers 404."""
    number = r"(-?[0-9.]+(?:[eE][-+]?[0-9]+)?)"
    route = re.compile(r"^/route/v1/([a-z]+)/%s,%s;%s,%s\?" % (number, number, number, number))

    def __init__(self):
        self.legs = []
        self.paths = []
        osrm = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                osrm.paths.append(self.path)
                match = Osrm.route.match(self.path)
                if not match:
                    Loopback.empty(self, 404)
                    return
                lon1, lat1, lon2, lat2 = (float(v) for v in match.groups()[1:])
                # The detour: a point as far off the line's middle as the leg is long.
                mid = ((lat1 + lat2) / 2 + (lon2 - lon1) / 2, (lon1 + lon2) / 2 - (lat2 - lat1) / 2)
                line = [(lat1, lon1), mid, (lat2, lon2)]
                osrm.legs.append(line)
                body = json.dumps({"code": "Ok", "routes": [{"geometry": {
                    "type": "LineString", "coordinates": [[p[1], p[0]] for p in line]}}]}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                Loopback.empty(self, 404)

        self.loopback = Loopback(Handler)
        self.base = self.loopback.base

    def close(self):
        self.loopback.close()


tiles = Tiles(failing=False)
osrm = Osrm()
session = Session("route-e2e", program, screens,
                  {"CORVEL_TILE_SERVERS": tiles.base, "CORVEL_SERVICE_HOSTS": osrm.base})
wait_for = session.wait_for
fail = session.fail


def stored_route():
    connection = sqlite3.connect(session.store_file)
    try:
        return connection.execute("SELECT title, distance FROM Activity WHERE isCourse = 1").fetchall()
    finally:
        connection.close()


def run():
    begun = time.monotonic()
    window = session.start()
    session.xdotool("key", "--clearmodifiers", "ctrl+alt+n")
    tool = wait_for("the routing tool of the new route's map", control("named", "toolRoute"), timeout=30)
    session.click(tool)
    box = wait_for("the route's map", lambda s: (c := control("named", "routeMapBox")(s)) and c["height"] > 100 and c)
    y = box["y"] + box["height"] // 2
    for x in (box["x"] + box["width"] // 3, box["x"] + 2 * box["width"] // 3):
        session.xdotool("mousemove", "--sync", str(x), str(y))
        session.xdotool("click", "1")
        time.sleep(0.6)
    deadline = time.monotonic() + 30
    while not osrm.legs and time.monotonic() < deadline:
        time.sleep(0.1)
    if len(osrm.legs) != 1:
        fail("the OSRM server was asked %d legs (requests: %r)" % (len(osrm.legs), osrm.paths))
    leg = osrm.legs[0]
    length = metres(leg[0], leg[1]) + metres(leg[1], leg[2])
    straight = metres(leg[0], leg[2])
    # The autosave lands a few seconds after the edit.
    deadline = time.monotonic() + 30
    rows = []
    while time.monotonic() < deadline:
        rows = stored_route()
        if len(rows) == 1 and rows[0][1] and abs(rows[0][1] - length) < 0.01 * length:
            break
        time.sleep(0.2)
    else:
        fail("the store holds %r, the routed leg is %.0f m long (straight: %.0f m)" % (rows, length, straight))
    session.screenshot("routed")
    session.quit_program(window)
    session.check_store_intact()
    print("route-e2e: a new route's leg routed by the loopback OSRM server (%.0f m) and stored in %.1f s"
          % (length, time.monotonic() - begun))


try:
    run()
finally:
    session.close()
    osrm.close()
    tiles.close()
