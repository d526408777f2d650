#!/usr/bin/env bash
# `cmake --install` into a staging folder, then what the desktop needs from it:
# the validators of the desktop entry and the AppStream metadata, every icon
# size at its size, and the names that tie entry, icons, metadata and program
# together.
#   install-tree.sh BUILD_DIR WORK_DIR APP_ID
set -euo pipefail
build=$1 work=$2 app_id=$3
for tool in desktop-file-validate appstreamcli identify; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/deps.sh installs it)"; exit 77; }
done
rm -rf "$work"
DESTDIR="$work" cmake --install "$build" --prefix /usr >/dev/null
root=$work/usr
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

entry=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml
[[ -x $root/bin/kelvora ]] || fail "no executable usr/bin/kelvora"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"

key() { sed -n "s/^$1=//p" "$entry"; }
[[ $(key Icon) == "$app_id" ]] || fail "Icon= is '$(key Icon)', not the app id"
[[ $(key Exec) == kelvora ]] || fail "Exec= is '$(key Exec)'"
[[ $(key Categories) == 'Utility;Calendar;' ]] || fail "Categories= is '$(key Categories)'"
[[ -n $(key 'Keywords\[ne\]') ]] || fail "no Nepali keywords"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
  || fail "metainfo does not launch $app_id.desktop"
grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"

for size in 16 24 32 48 64 128 256 512; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  if [[ ! -f $icon ]]; then fail "missing $icon"; continue; fi
  got=$(identify -format '%wx%h %[channels]' "$icon")
  [[ $got == "${size}x${size} srgba" ]] || fail "$icon is $got"
done
svg=$root/share/icons/hicolor/scalable/apps/$app_id.svg
grep -q '<svg' "$svg" 2>/dev/null || fail "no scalable icon $svg"

doc=$root/share/doc/kelvora
grep -q 'Permission is hereby granted' "$doc/LICENSE" 2>/dev/null || fail "program licence missing in $doc"
grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$doc/OFL.txt" 2>/dev/null || fail "font licence missing in $doc"
zcat "$root/share/man/man1/kelvora.1.gz" | grep -q '^\.TH KELVORA 1' || fail "no manual page"

rm -rf "$work"
if ((failures)); then exit 1; fi
echo "install tree: all checks passed"
