#!/usr/bin/env bash
# The photo library's unchanged rescan against its floor, whole processes:
# `photorescan` (a fresh process that opens the library's index, walks the
# folders, finds nothing changed and ends, as the application's photo jobs
# rescan) against `find -printf '%s %T@ %p\n'` listing the same tree's sizes
# and times. The tree is made once: FILES small JPEGs with an EXIF date,
# offset and position references (like bench_photo_library's), copied into
# folders as a camera's import tool makes them (2,101 folders for 50,000
# files, two levels deep); the first scan is made once by each program
# measured, each over a data folder of its own. Then the two alternate run by
# run (bench/alternate.py), every timed rescan checked to have found every
# file unchanged and nothing else; twice: unpinned, on the cores WIDE_CPUS
# names (the walk uses up to eight cores), then pinned to the two cores
# BENCH_CPUS names (what a CI machine of two cores has). Prints the medians of
# wall and CPU time (user + system, every thread's) and both ratios, with the
# load before and after; and those of photorescan's process started and ended
# at once ("start": the libraries the photo library links loaded), the floor
# of any run of it. Further photorescan programs (an earlier build's) may
# be named: each is run the same way, over an index it made itself.
#
# Usage: bench/photo-rescan-peer.sh [BUILD_DIR [OTHER_PHOTORESCAN...]]   (default build/default, the release preset)
# Environment:
#   FILES       photos in the tree (default 50000)
#   RUNS        runs of each side in each pass (default 11)
#   WIDE_CPUS   the cores of the unpinned pass (default every core this script may use)
#   BENCH_CPUS  the two cores of the pinned pass (default the machine's last two)
#   THUMBNAILS  thumbnails in each program's cache, of as many items (default 0: none
#               viewed yet; a library browsed has some, which the first rescan of a
#               process judges, pruning the cache once a run)
#   TREE        where to make the tree (default a temporary folder, removed at the end)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/peer-common.sh
source "$ROOT/bench/peer-common.sh"
BUILD=${1:-$ROOT/build/default}
shift || true
OTHERS=("$@")
FILES=${FILES:-50000}
RUNS=${RUNS:-11}
BENCH_CPUS=${BENCH_CPUS:-$(last_two_cores)}
WIDE_CPUS=${WIDE_CPUS:-}
THUMBNAILS=${THUMBNAILS:-0}

require_tools find ffmpeg exiv2 python3
require_built "$BUILD/bench/photorescan"
for other in "${OTHERS[@]}"; do require_built "$other"; done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LC_ALL=C
TREE=${TREE:-$WORK/photos}

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."

# The model photo: 64 × 48 pixels, its EXIF date, offset and position references.
MODEL=$WORK/model.jpg
ffmpeg -loglevel error -f lavfi -i color=c=0x008b8b:s=64x48 -frames:v 1 -q:v 4 "$MODEL"
exiv2 -M"set Exif.Photo.DateTimeOriginal Ascii 2024:06:10 08:13:20" -M"set Exif.Photo.OffsetTimeOriginal Ascii +02:00" \
  -M"set Exif.GPSInfo.GPSLatitudeRef Ascii N" -M"set Exif.GPSInfo.GPSLongitudeRef Ascii E" mo "$MODEL"

# Copies, not links: each file its own inode, as a camera's files are.
python3 - "$MODEL" "$TREE" "$FILES" <<'PY'
import os, sys
model, root, count = open(sys.argv[1], "rb").read(), sys.argv[2], int(sys.argv[3])
folders = max(1, round(count * 2101 / 50000))
for i in range(count):
    f = i % folders
    sub = os.path.join(root, f"{f // 100:04}", f"{f % 100:02}")
    if i < folders:
        os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, f"IMG_{i:06}.JPG"), "wb") as out:
        out.write(model)
PY

# Each program's first scan, over a data folder of its own; it must index every photo.
NAMES=(photorescan)
PROGRAMS=("$BUILD/bench/photorescan")
for k in "${!OTHERS[@]}"; do NAMES+=("other$((k + 1))"); PROGRAMS+=("${OTHERS[$k]}"); done
for k in "${!NAMES[@]}"; do
  mkdir -p "$WORK/home-${NAMES[$k]}"
  first=$(CORVEL_HOME=$WORK/home-${NAMES[$k]} "${PROGRAMS[$k]}" "$TREE")
  [ "$first" = "$FILES 0 0 0 0 $FILES" ] || { echo "${NAMES[$k]}'s first scan: $first" >&2; exit 1; }
  # Thumbnails named as the cache names them (the item's digest, the size, the
  # version's digest), of a thumbnail's size; the rescans keep them all.
  python3 - "$WORK/home-${NAMES[$k]}" "$THUMBNAILS" <<'PY'
import hashlib, os, sqlite3, sys
home, count = sys.argv[1], int(sys.argv[2])
cache = os.path.join(home, "cache", "PhotoThumbnails")
os.makedirs(cache, exist_ok=True)
index = sqlite3.connect(os.path.join(home, "data", "PhotoLibrary.sqlite"))
picture = bytes(6000)
for (item, path) in index.execute("SELECT id, path FROM items ORDER BY rowid LIMIT ?", (count,)):
    name = (hashlib.sha256(item.encode()).hexdigest()[:16] + "-200x200-"
            + hashlib.sha256(path.encode()).hexdigest()[:24] + ".jpg")
    with open(os.path.join(cache, name), "wb") as out:
        out.write(picture)
PY
done

# pass TITLE CPUS: the sides alternated RUNS times on those cores (every core this script may use when empty).
pass() {
  python3 - "$1" "$2" "$RUNS" "$TREE" "$FILES" "$WORK" "${NAMES[@]}" -- "${PROGRAMS[@]}" <<'PY' | run_plan
import json, sys
title, cpus, runs, tree, files, work = sys.argv[1:7]
rest = sys.argv[7:]
cut = rest.index("--")
names, programs = rest[:cut], rest[cut + 1:]
sides = [{"name": n, "commands": [[p, "--unchanged", files, tree]], "env": {"CORVEL_HOME": f"{work}/home-{n}"}}
         for n, p in zip(names, programs)]
sides.append({"name": "find", "commands": [["find", tree, "-printf", "%s %T@ %p\\n"]]})
# The floor: photorescan's process started and ended, no library opened.
sides.append({"name": "start", "commands": [[programs[0], "--start-only"]]})
plan = {"title": title, "runs": int(runs), "sides": sides, "ratios": [[n, "find"] for n in names + ["start"]]}
if cpus:
    plan["cpus"] = cpus
print(json.dumps(plan))
PY
}
WHAT="Unchanged rescan of $FILES photos ($THUMBNAILS thumbnails cached), fresh process, against find"
pass "$WHAT, unpinned" "$WIDE_CPUS"
pass "$WHAT, pinned to two cores" "$BENCH_CPUS"
# Every thumbnail is still there: the rescans found every item again.
for n in "${NAMES[@]}"; do
  kept=$(find "$WORK/home-$n/cache/PhotoThumbnails" -type f | wc -l)
  [ "$kept" = "$THUMBNAILS" ] || { echo "$n's cache holds $kept thumbnails of $THUMBNAILS" >&2; exit 1; }
done
for k in "${!OTHERS[@]}"; do echo "other$((k + 1)): ${OTHERS[$k]}"; done
echo "Ratios: cpu is user + system time of every thread; find is one thread."
