#!/usr/bin/env python3
"""route-e2e.py <corvel> <screens folder>

Drives the real program on the X display of DISPLAY over web services of the
test's own, given through the environment (CORVEL_SERVICE_HOSTS): makes a new
route with "Nouveau parcours…", picks the routing tool, clicks two waypoints on
the route's map, and checks that the leg between them is the one the loopback
OSRM server answered: asked once with the two waypoints, stored with that
path's length. Three more clicks beyond the arrival then extend the route: five
distinct waypoints stored where they were clicked, and four legs, each asked
once between consecutive waypoints, whose lengths add up to the stored one."""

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
        return connection.execute(
            "SELECT title, distance, routeWaypointsData FROM Activity WHERE isCourse = 1").fetchall()
    finally:
        connection.close()


def leg_length(leg):
    return metres(leg[0], leg[1]) + metres(leg[1], leg[2])


def wait_for_store(what, legs):
    """Waits until the one stored route is `legs` long (the autosave lands a
    few seconds after the edit) and gives its waypoints."""
    length = sum(leg_length(leg) for leg in legs)
    deadline = time.monotonic() + 30
    rows = []
    while time.monotonic() < deadline:
        rows = stored_route()
        if len(rows) == 1 and rows[0][1] and abs(rows[0][1] - length) < 0.01 * length:
            return json.loads(rows[0][2] or b"[]"), length
        time.sleep(0.2)
    fail("%s: the store holds %r, the routed legs are %.0f m long (asked: %r)"
         % (what, rows, length, osrm.paths))


def wait_for_legs(count):
    deadline = time.monotonic() + 30
    while len(osrm.legs) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    if len(osrm.legs) != count:
        fail("the OSRM server was asked %d legs, not %d (requests: %r)" % (len(osrm.legs), count, osrm.paths))


def run():
    begun = time.monotonic()
    window = session.start()
    session.xdotool("key", "--clearmodifiers", "ctrl+alt+n")
    tool = wait_for("the routing tool of the new route's map", control("named", "toolRoute"), timeout=30)
    session.click(tool)
    box = wait_for("the route's map", lambda s: (c := control("named", "routeMapBox")(s)) and c["height"] > 100 and c)
    middle = (box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)

    def click(k):
        """The k-th click (from 1): the first in the map's middle, where the map
        centres its first point, the others to its right in a slight zigzag,
        so that every one after the second lies beyond the arrival."""
        x = middle[0] + (k - 1) * box["width"] // 10
        y = middle[1] + ((k + 1) % 2) * box["height"] // 12
        session.xdotool("mousemove", "--sync", str(x), str(y))
        session.xdotool("click", "1")
        wait_for("%d points on the counter" % k,
                 lambda s: (c := control("label", "waypointCountLabel")(s)) and c["text"] == "%d pt" % k)

    for k in (1, 2):
        click(k)
    wait_for_legs(1)
    leg = osrm.legs[0]
    straight = metres(leg[0], leg[2])
    waypoints, length = wait_for_store("the first leg (straight: %.0f m)" % straight, osrm.legs)
    if len(waypoints) != 2:
        fail("the store holds %d waypoints after two clicks" % len(waypoints))

    for k in (3, 4, 5):
        click(k)
    wait_for_legs(4)
    waypoints, length = wait_for_store("five points", osrm.legs)
    places = [(w["latitude"], w["longitude"]) for w in waypoints]
    if len(places) != 5:
        fail("the store holds %d waypoints after five clicks: %r" % (len(places), places))
    for a, b in zip(places, places[1:]):
        if metres(a, b) < 10:
            fail("two stored waypoints are the same place: %r" % places)
    # Each leg was asked once, between two consecutive waypoints, in route order.
    for i, leg in enumerate(osrm.legs):
        if metres(leg[0], places[i]) > 1 or metres(leg[2], places[i + 1]) > 1:
            fail("leg %d ran %r → %r, the waypoints are %r" % (i + 1, leg[0], leg[2], places))
    session.screenshot("five-clicks")
    session.quit_program(window)
    session.check_store_intact()
    print("route-e2e: five clicked points, four legs routed by the loopback OSRM server (%.0f m) and stored in %.1f s"
          % (length, time.monotonic() - begun))


try:
    run()
finally:
    session.close()
    osrm.close()
    tiles.close()
