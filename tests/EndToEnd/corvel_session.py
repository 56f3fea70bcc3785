"""The real program driven on the X display of DISPLAY with simulated keys and
clicks, for the end-to-end scripts: started over a temporary home, what it
shows read from the state file it exports (CORVEL_SHELL_STATE), what it
stored from its SQLite store."""

import http.server
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib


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


def png(width, height, rgb):
    """A PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Loopback:
    """An HTTP server on 127.0.0.1 on a free port, its handler's requests
    answered on threads of its own; it logs nothing."""

    def __init__(self, handler):
        class Quiet(handler):
            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    @staticmethod
    def empty(request, status):
        """Answers `request` with `status` and no body."""
        request.send_response(status)
        request.send_header("Content-Length", "0")
        request.end_headers()


class Tiles:
    """A tile server on 127.0.0.1: answers every GET with a tile, or 503
    while failing."""
    tile = png(256, 256, (150, 200, 160))

    def __init__(self, failing=True):
        self.failing = failing
        self.served = 0
        self.refused = 0
        tiles = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if tiles.failing:
                    tiles.refused += 1
                    Loopback.empty(self, 503)
                    return
                tiles.served += 1
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(Tiles.tile)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(Tiles.tile)

        self.loopback = Loopback(Handler)
        self.base = self.loopback.base

    def close(self):
        self.loopback.close()


class Session:
    def __init__(self, name, program, screens, environment=None):
        self.name = name
        self.program = program
        self.screens = screens
        self.home = tempfile.mkdtemp(prefix="corvel-%s-" % name)
        self.state_file = os.path.join(self.home, "state.json")
        self.store_file = os.path.join(self.home, "data", "Corvel.sqlite")
        self.env = dict(os.environ, CORVEL_HOME=self.home, CORVEL_SHELL_STATE=self.state_file,
                        QT_QPA_PLATFORM="xcb",
                        # Qt's own file dialog, which takes a typed list of paths.
                        QT_QPA_PLATFORMTHEME="")
        for variable in ("WAYLAND_DISPLAY", "CORVEL_WEBSITE_URL", "XDG_CURRENT_DESKTOP", "CORVEL_TILE_SERVERS",
                         "CORVEL_SERVICE_HOSTS"):
            self.env.pop(variable, None)
        self.env.update(environment or {})
        self.process = None
        self.log = None

    def fail(self, message):
        sys.stderr.write("%s: %s\n" % (self.name, message))
        if self.log is not None:
            self.log.flush()
            with open(self.log.name, encoding="utf-8", errors="replace") as f:
                for line in f:
                    sys.stderr.write("  corvel: " + line)
        try:
            with open(self.state_file, encoding="utf-8") as f:
                sys.stderr.write("  last state: " + f.read() + "\n")
        except OSError:
            pass
        self.stop()
        sys.exit(1)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process = None

    def close(self):
        self.stop()
        if self.log is not None:
            self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def xdotool(self, *args, timeout=20):
        try:
            result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("xdotool %s timed out" % " ".join(args))
        return result.stdout.strip()

    def state(self):
        try:
            with open(self.state_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait_for(self, what, test, timeout=20):
        """Waits until `test(state)` gives a true value, and gives it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process is not None and self.process.poll() is not None:
                self.fail("the program ended (status %s) while waiting for %s" % (self.process.returncode, what))
            current = self.state()
            value = test(current) if current else None
            if value:
                return value
            time.sleep(0.1)
        self.fail("timed out waiting for " + what)

    def click(self, c):
        self.xdotool("mousemove", "--sync", str(c["x"] + c["width"] // 2), str(c["y"] + c["height"] // 2))
        self.xdotool("click", "1")

    def raise_window(self, window):
        """Raises an X window and waits until it is the top-most one (a
        window manager's frame holding it counts as it)."""
        self.xdotool("windowraise", window)
        wanted = "0x%x" % int(window)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                                     timeout=20).stdout
            tops = [line.split()[0] for line in listing.splitlines() if line.strip().startswith("0x")]
            if tops and (tops[0] == wanted or wanted in subprocess.run(
                    ["xwininfo", "-id", tops[0], "-tree"], capture_output=True, text=True, timeout=20).stdout):
                return
            time.sleep(0.05)
        self.fail("window %s never came on top" % wanted)

    def screenshot(self, name):
        os.makedirs(self.screens, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(self.screens, "%s-%s.png" % (self.name, name))],
                       check=True, timeout=20)

    def stored_titles(self):
        connection = sqlite3.connect(self.store_file)
        try:
            return sorted(row[0] for row in connection.execute("SELECT title FROM Activity"))
        finally:
            connection.close()

    def check_store_intact(self):
        connection = sqlite3.connect(self.store_file)
        try:
            if connection.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
                self.fail("the store is not intact")
        finally:
            connection.close()

    def start(self):
        self.log = open(os.path.join(self.home, "out.log"), "a", encoding="utf-8")
        if os.path.exists(self.state_file):
            os.remove(self.state_file)
        self.process = subprocess.Popen([self.program], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        window = self.xdotool("search", "--sync", "--pid", str(self.process.pid), "--name", "^Corvel$", timeout=30)
        if not window:
            self.fail("no main window appeared")
        window = window.splitlines()[0]
        self.wait_for("the main window's content", lambda s: titles(s) is not None)
        self.xdotool("windowfocus", "--sync", window)
        return window

    def quit_program(self, window):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--clearmodifiers", "ctrl+q")
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.fail("Ctrl+Q did not quit")
        self.process = None
        if status != 0:
            self.fail("exit status %d" % status)

    def import_files(self, *paths):
        """"Importer des fichiers GPX/FIT…": Qt's file dialog takes the paths typed into its name field."""
        self.xdotool("key", "--clearmodifiers", "ctrl+o")
        dialog = self.xdotool("search", "--sync", "--name", "^Choisir des fichiers GPX, FIT ou TCX$", timeout=20)
        if not dialog:
            self.fail("the file dialog did not open")
        dialog = dialog.splitlines()[0]
        self.wait_for("the file dialog's name field", control("field", "fileNameEdit"))
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "2", " ".join('"%s"' % p for p in paths))
        self.xdotool("key", "Return")
