#!/usr/bin/env python3
"""Refuses an include that goes up the layers of docs/ARCHITECTURE.md.

Each folder has a rank; a file may include its own folder's headers and those of
folders of a lower rank only. Folders of one rank are siblings and use none of each
other. CMake's links keep the libraries apart already; this also keeps apart the
folders of one library (the application's, the core's, the renderer's). Below the
application's folders no file includes a Qt Widgets header (a target there may see
the headers through Qt's include folders without linking the module), and the
core includes no Qt header at all.
"""
import pathlib
import re
import sys

RANKS = [
    ["CorvelCore/Platform"],
    ["CorvelCore/Track"],
    ["CorvelCore/Profile", "CorvelCore/Store", "CorvelCore/Routing"],
    ["CorvelCore/Import"],
    ["CorvelQt"],
    ["CorvelMapKit"],
    ["CorvelMapKit/View"],
    ["CorvelCharts"],
    ["CorvelRender/Media", "CorvelRender/Publishing"],
    ["CorvelRender/Photos"],
    ["CorvelRender/Pages"],
    ["CorvelRender/Pdf"],
    ["video"],
    ["strava"],
    ["Corvel/Services"],
    ["Corvel/Style"],
    ["Corvel/Session"],
    ["Corvel/Shell"],
    ["Corvel/MapWidget"],
    ["Corvel/Library", "Corvel/Map", "Corvel/Settings", "Corvel/Calendar",
     "Corvel/Charts", "Corvel/RouteEditing", "Corvel/Media"],
    ["Corvel/Activity", "Corvel/Statistics"],
    ["Corvel/Film", "Corvel/Photos", "Corvel/TrackOperations"],
    ["Corvel/Activity/Screen"],
    ["Corvel/Route"],
    ["Corvel/Raid"],
    ["Corvel/App"],
    ["Corvel"],
]
RANK = {folder: rank for rank, folders in enumerate(RANKS) for folder in folders}
ROOTS = ["Corvel", "CorvelCore", "CorvelQt", "CorvelMapKit", "CorvelCharts",
         "CorvelRender", "video", "strava"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
FIRST_WIDGET_RANK = RANK["Corvel/Style"]


def widget_headers():
    """The Qt Widgets module's class headers, as the installed module lists them."""
    names = {"QtWidgets"}
    for folder in pathlib.Path("/usr/include").glob("**/qt6/QtWidgets"):
        names.update(entry.name for entry in folder.iterdir() if "." not in entry.name)
    return names


def folder_of(path):
    """The ranked folder a repository path belongs to, or None."""
    parts = path.split("/")
    for depth in (3, 2, 1):
        candidate = "/".join(parts[:depth])
        if len(parts) > depth and candidate in RANK:
            return candidate
    return None


def main():
    repo = pathlib.Path(__file__).resolve().parent.parent
    widgets = widget_headers()
    faults = []
    for root in ROOTS:
        for source in sorted((repo / root).rglob("*")):
            if source.suffix not in (".h", ".cpp") or not source.is_file():
                continue
            relative = source.relative_to(repo).as_posix()
            mine = folder_of(relative)
            if mine is None:
                faults.append(f"{relative}: its folder has no place in the layers")
                continue
            text = source.read_text(encoding="utf-8", errors="replace")
            for match in SYSTEM_INCLUDE.finditer(text):
                header = match.group(1)
                module = header.split("/")[0]
                if mine.startswith("CorvelCore/") and (module.startswith("Qt") or header in widgets
                                                        or re.fullmatch(r"Q[A-Z]\w*", header)):
                    faults.append(f"{relative}: includes <{header}>; the core has no Qt")
                elif RANK[mine] < FIRST_WIDGET_RANK and (module == "QtWidgets" or header in widgets):
                    faults.append(f"{relative}: includes <{header}>, a widget header below the application")
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                if "/" not in included:
                    continue  # a file beside it, or a generated header
                theirs = folder_of(included)
                if theirs is None:
                    if included.split("/")[0] in ROOTS or included.startswith("tests/"):
                        faults.append(f"{relative}: includes {included}, outside the layers")
                    continue
                if theirs != mine and RANK[theirs] >= RANK[mine]:
                    faults.append(f"{relative}: includes {included} ({theirs} is not below {mine})")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layers (scripts/check-layers.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
