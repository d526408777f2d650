#!/usr/bin/env bash
# Counts the files one set_widget_size opens: the host test
# SettingsFileTest.StraceOneSetWidgetSize runs under strace, and the opens
# between its two marker paths must be one read and one write of each file.
# Usage: file_access.sh HOST_TEST_BINARY
set -euo pipefail

binary=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

strace -f -qq -e trace=open,openat,creat -o "$log" \
  "$binary" --gtest_filter=SettingsFileTest.StraceOneSetWidgetSize >/dev/null

opens=$(sed -n '\#/kelvora-strace-begin#,\#/kelvora-strace-end#p' "$log")
count() { grep -cE "$1" <<<"$opens" || true; }

status=0
expect() {
  local what=$1 pattern=$2 wanted=$3 got
  got=$(count "$pattern")
  echo "$what: $got (expected $wanted)"
  [[ "$got" == "$wanted" ]] || status=1
}
expect 'reads of app-settings.json' '/app-settings\.json", O_RDONLY' 1
expect 'writes of app-settings.json (temporary file)' '/\.app-settings\.json\.tmp-[^"]*", O_WRONLY' 1
expect 'reads of widget-position.txt' '/widget-position\.txt", O_RDONLY' 1
expect 'writes of widget-position.txt (temporary file)' '/\.widget-position\.txt\.tmp-[^"]*", O_WRONLY' 1
expect 'opens of anything else named after the settings file' 'app-settings\.json\.rejected' 0
if [[ $status -ne 0 ]]; then
  echo "--- opens during the call:"
  echo "$opens"
fi
exit $status
