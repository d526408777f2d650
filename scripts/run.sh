#!/usr/bin/env bash
# Installs what is missing, builds and starts Kelvora. Without a display it
# starts the program on a virtual one instead and saves screenshots of its
# three windows to build/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KELVORA_BUILD_DIR:-$top/build}
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  exec "$build/kelvora"
fi
# shellcheck source=desktop-session.sh
source "$top/scripts/desktop-session.sh"
kelvora_start_session
trap kelvora_stop_session EXIT
node "$top/tests/e2e/screenshots.mjs" "$build/kelvora" "$build/screenshots"
