#!/usr/bin/env bash
# Runs every benchmark in turn on a desktop (the current one, or a virtual one
# when there is none or KELVORA_VIRTUAL_DISPLAY=1) and prints their figures.
#   KELVORA_PROGRAM=/path/to/kelvora bench/run-all.sh
# Without KELVORA_PROGRAM it uses build/kelvora (scripts/build.sh makes it).
# Figures only: a benchmark that fails to run is reported and the rest go on.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KELVORA_PROGRAM=${KELVORA_PROGRAM:-$top/build/kelvora}
if [[ ! -x $KELVORA_PROGRAM ]]; then
  echo "no program at $KELVORA_PROGRAM: build it (scripts/build.sh) or set KELVORA_PROGRAM" >&2
  exit 1
fi
# shellcheck source=../scripts/desktop-session.sh
source "$top/scripts/desktop-session.sh"
kelvora_start_session || exit 1
trap kelvora_stop_session EXIT

failed=()
run() {
  echo
  echo "=== $* ($(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg))"
  node "$@" || failed+=("$1")
}
cd "$top"
run bench/engine.mjs
run bench/cold-start.mjs
run bench/footprint.mjs
run bench/idle.mjs
run bench/calendar-render.mjs
if [[ -f bench/resize-storm.mjs ]]; then run bench/resize-storm.mjs; fi
if (( ${#failed[@]} )); then
  echo
  echo "did not run to the end: ${failed[*]}"
  exit 1
fi
