#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite through CTest
# on a virtual desktop (Xvfb, openbox, a D-Bus session).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KELVORA_BUILD_DIR:-$top/build}
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh"
# shellcheck source=desktop-session.sh
source "$top/scripts/desktop-session.sh"
KELVORA_VIRTUAL_DISPLAY=1 kelvora_start_session
trap kelvora_stop_session EXIT
ctest --test-dir "$build" --output-on-failure --timeout 900 "$@"
