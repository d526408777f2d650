# Sourced by the run and test scripts: starts a virtual X display with an
# EWMH window manager and a D-Bus session bus when none is present, and stops
# them again on exit.
#   source scripts/desktop-session.sh   (then DISPLAY and DBUS_SESSION_BUS_ADDRESS are set)

kelvora_session_pids=()

kelvora_stop_session() {
  local pid
  for pid in "${kelvora_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${kelvora_session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  kelvora_session_pids=()
}

kelvora_start_session() {
  if [[ -z "${DISPLAY:-}" || "${KELVORA_VIRTUAL_DISPLAY:-}" == 1 ]]; then
    local display=99
    while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
    # -noreset: the server would reset when the xdpyinfo probe disconnects,
    # and openbox connecting meanwhile would fail to open the display.
    Xvfb ":$display" -screen 0 1600x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    kelvora_session_pids+=($!)
    export DISPLAY=":$display"
    local tries=0
    until xdpyinfo >/dev/null 2>&1; do
      tries=$((tries + 1))
      [[ $tries -gt 100 ]] && { echo "Xvfb did not start" >&2; return 1; }
      sleep 0.1
    done
    openbox --config-file "$(dirname "${BASH_SOURCE[0]}")/openbox-rc.xml" >/dev/null 2>&1 &
    kelvora_session_pids+=($!)
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      tries=$((tries + 1))
      [[ $tries -gt 300 ]] && { echo "openbox did not start" >&2; return 1; }
      sleep 0.1
    done
  fi
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    local address
    address=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
      read -r line; echo "$line"; read -r pid; echo "$pid" >"${TMPDIR:-/tmp}/kelvora-dbus.$$"; })
    export DBUS_SESSION_BUS_ADDRESS="$address"
    kelvora_session_pids+=("$(cat "${TMPDIR:-/tmp}/kelvora-dbus.$$")")
    rm -f "${TMPDIR:-/tmp}/kelvora-dbus.$$"
  fi
  # Chromium refuses its sandbox to root; only then is it switched off.
  if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
}
