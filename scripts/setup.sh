#!/usr/bin/env bash
# Installs every Debian package Corvel builds, tests and runs with, and the
# fr_FR.UTF-8 locale the tests run under. Idempotent: when everything is
# present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # build, tests, benchmarks
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # expat's xmlwf: the peer of the GPX read benchmark; hyperfine times it
  expat hyperfine
  # the peer of the FIT benchmark (bench/fit-peer.sh), and GNU time for its floor
  gpsbabel time
  # the peer of the photo scan benchmark (find is in findutils)
  exiv2
  # the file systems whose identity the photo library reads from their first
  # sectors, made in images by their own tools and checked against blkid;
  # exFAT mounted through FUSE, as desktops without the kernel's driver do
  dosfstools exfatprogs ntfs-3g xfsprogs exfat-fuse
  # the compiler, its linker, and the symbolizer of sanitizer reports
  clang-16 libclang-rt-16-dev lld-16 llvm-16
  # core libraries
  libsqlite3-dev zlib1g-dev libexpat1-dev nlohmann-json3-dev libssl-dev
  libicu-dev libfmt-dev libcurl4-openssl-dev libcpp-httplib-dev
  # the https tests make their certificate with the openssl tool
  openssl
  # WGS84 geodesic distances of the route editor
  libgeographiclib-dev
  # application
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qcoro-qt6-dev qt6-charts-dev
  qt6-multimedia-dev libgl-dev qt6-svg-dev qt6-wayland
  # real-window tests and screenshots
  xvfb xauth xdotool imagemagick x11-utils
  # the start-up benchmark's first-paint probe (bench/firstwindow.cpp)
  libx11-dev libxdamage-dev
  # films, photos, calendar, secrets
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
  libx264-dev ffmpeg libexiv2-dev libical-dev libsecret-1-dev
  libecal2.0-dev evolution-data-server python3-icalendar
  dbus dbus-x11 gnome-keyring
  # HEIC photos; WebP read at the size asked (libwebp); Qt's TIFF reader
  libheif-dev libwebp-dev libpng-dev qt6-image-formats-plugins
  # the zones' reference places (zone1970.tab), by which a photo without a
  # zone of its own is read in its outing's
  tzdata
  # Qt's own dialogs in French
  qt6-translations-l10n
  # exported pages opened in a real browser, their scripts checked, Leaflet
  # served on loopback; PDF pages rasterised
  chromium libjs-leaflet nodejs poppler-utils
  # locale and fonts for rendering checks
  locales fonts-dejavu-core
  # the emoji of exported pages in browser screenshots; an outline emoji font
  # the PDF report embeds
  fonts-noto-color-emoji fonts-symbola
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Another package manager (an unattended upgrade, a software centre) may hold
# the package lock: wait for it, saying so, rather than fail at once.
LOCK_WAIT_SECONDS="${CORVEL_APT_LOCK_WAIT_SECONDS:-300}"

apt_get() {
  local started=$SECONDS waited=0 told=-1 status errors
  errors="$(mktemp)"
  while true; do
    status=0
    LC_ALL=C $SUDO apt-get -o DPkg::Lock::Timeout=5 "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 0
    fi
    if ! grep -qE "Could not get lock|Unable to (acquire|lock)|is held by process" "$errors" \
        || [ "$waited" -ge "$LOCK_WAIT_SECONDS" ]; then
      cat "$errors" >&2
      rm -f "$errors"
      if [ "$waited" -ge "$LOCK_WAIT_SECONDS" ]; then
        echo "corvel setup: the package lock was still held after ${LOCK_WAIT_SECONDS} s; try again once the other package manager has finished" >&2
      fi
      return "$status"
    fi
    if [ "$told" -lt 0 ]; then
      echo "corvel setup: another package manager holds the package lock; waiting for it (up to $((LOCK_WAIT_SECONDS / 60)) minutes)…" >&2
      told=$SECONDS
    elif [ $((SECONDS - told)) -ge 60 ]; then
      echo "corvel setup: still waiting for the package lock ($((SECONDS - started)) s)…" >&2
      told=$SECONDS
    fi
    sleep 5
    waited=$((SECONDS - started))
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "corvel setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Leaflet 1.9.4 as published on npm: the browser tests serve it under the CDN
# address the pages name, so its integrity hashes are checked for real.
leaflet_dir="$(npm root -g 2>/dev/null || echo /usr/lib/node_modules)/leaflet"
if ! grep -qs '"version": "1.9.4"' "$leaflet_dir/package.json"; then
  echo "corvel setup: installing leaflet@1.9.4 from npm" >&2
  $SUDO npm install -g --no-fund --no-audit leaflet@1.9.4 >/dev/null
fi

# axe-core, the accessibility checker the browser tests run inside each page.
axe_dir="$(npm root -g 2>/dev/null || echo /usr/lib/node_modules)/axe-core"
if ! grep -qs '"version": "4.10.3"' "$axe_dir/package.json"; then
  echo "corvel setup: installing axe-core@4.10.3 from npm" >&2
  $SUDO npm install -g --no-fund --no-audit axe-core@4.10.3 >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  echo "corvel setup: generating fr_FR.UTF-8" >&2
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
