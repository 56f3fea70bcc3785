#!/usr/bin/env python3
"""Checks that docs/ARCHITECTURE.md names only what exists: every path it
names (a backticked name with a slash, or a file name with an extension) is
in the tree, and every backticked C++ name (a type, a function, `Type::member`)
is a word of some source file, and no line runs past 100 characters. A map
that names a file moved or a type renamed fails here, not in a newcomer's
hands."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
doc = root / "docs" / "ARCHITECTURE.md"
text = doc.read_text(encoding="utf-8")

source_dirs = ["Corvel", "CorvelCore", "CorvelQt", "CorvelMapKit", "CorvelCharts", "CorvelRender",
               "strava", "video", "tests", "bench", "fuzz", "scripts", "cmake"]
words = set()
files = []
for d in source_dirs:
    for p in (root / d).rglob("*"):
        if p.is_file() and p.suffix in {".h", ".cpp", ".cmake", ".py", ".sh", ".js", ".css", ".txt", ".html"}:
            files.append(p)
            words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", p.read_text(encoding="utf-8", errors="replace")))
for p in root.glob("*"):
    if p.is_file():
        words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", p.read_text(encoding="utf-8", errors="replace")))

# The conventions' own placeholders name a shape, not a file.
shapes = {"Type+Job.cpp"}
problems = []
width = 100
for lineno, line in enumerate(text.splitlines(), 1):
    if len(line) > width:
        problems.append((lineno, f"a line of {len(line)} characters (at most {width})"))
    for token in re.findall(r"`([^`]+)`", line):
        token = token.strip()
        if token in shapes:
            continue
        if " " in token or token.startswith(("-", "<", "#")) or "=" in token:
            continue  # a command, an expression or a flag, not a name
        if "/" in token or re.fullmatch(r"[\w+.*-]+\.(h|cpp|cmake|py|sh|md|json|js|css)", token):
            path = token.rstrip("/")
            # Globs (`Type+*.cpp`) and placeholders (`tests/<module>/`) name a family.
            if "*" in path or "<" in path:
                pattern = re.sub(r"<[^>]+>", "*", path)
                if not list(root.glob(pattern)) and not list(root.rglob(pathlib.Path(pattern).name)):
                    problems.append((lineno, token))
                continue
            if not (root / path).exists() and not any(f.name == path for f in files):
                problems.append((lineno, token))
            continue
        # A C++ name, perhaps qualified, perhaps called, perhaps a family (`Route*Model`).
        name = re.sub(r"\(.*\)$", "", token)
        if "*" in name:
            regex = re.compile("^" + name.replace("*", "[A-Za-z0-9_]*") + "$")
            if not any(regex.match(w) for w in words):
                problems.append((lineno, token))
            continue
        if not re.fullmatch(r"[A-Za-z_][\w:]*", name):
            continue
        for part in name.split("::"):
            if part and part not in words:
                problems.append((lineno, token))
                break

if problems:
    for lineno, token in problems:
        what = token if token.startswith("a line of") else f"`{token}` names nothing in the tree"
        print(f"docs/ARCHITECTURE.md:{lineno}: {what}", file=sys.stderr)
    sys.exit(1)
