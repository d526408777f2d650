#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Kelvora
# need, when any is missing, and the formatter the tests check with (Prettier,
# from the npm registry, at the version package-lock.json pins). Works as root
# or as a user with sudo.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  nlohmann-json3-dev libbrotli-dev libxcb1-dev libxcb-randr0-dev libxcb-xfixes0-dev libgtest-dev libswe-dev
  fonts-noto-ui-core fonts-noto-ui-extra fonts-noto-color-emoji librsvg2-bin imagemagick
  # tests: virtual display, window manager, session bus, X11 tools, clock
  xvfb openbox xcompmgr dbus dbus-x11 x11-utils xdotool wmctrl faketime python3 python3-dbus python3-gi
  gir1.2-atspi-2.0 at-spi2-core
  # tests: the calendar's holiday export read by a real iCalendar parser and client, the clipboard
  python3-icalendar khal xclip
  # tests: Wayland compositor with Xwayland, two monitors on Xorg's dummy
  # driver, Qt's Wayland plugin, an XEmbed tray, xrandr
  weston xwayland xserver-xorg-core xserver-xorg-video-dummy qt6-wayland trayer x11-xserver-utils
  # the readers of autostart entries: GLib's gio and systemd's generator
  libglib2.0-bin systemd
  # tests: the files one command opens, counted with strace
  strace
  # Windows cross-build checks
  mingw-w64 wine64
  # the Debian package and its checks
  dpkg-dev fakeroot lintian desktop-file-utils appstream fonts-dejavu-core
  # the formatting check: clang-format for the C++ (Prettier comes from npm, below)
  clang-format
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Prettier into node_modules/, again whenever the lock file names another version.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wanted=$(node -p "require('$top/package-lock.json').packages['node_modules/prettier'].version")
installed=$(node -p "try { require('$top/node_modules/prettier/package.json').version } catch { '' }")
if [[ "$installed" != "$wanted" ]]; then
  echo "Installing: prettier $wanted (npm)"
  (cd "$top" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
