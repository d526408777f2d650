#!/usr/bin/env bash
# Cross-checks of the Windows build on a Linux machine.
#
#   run.sh resources  compile the resource script (icon group, version block,
#                     manifest) with MinGW-w64's windres and read it back
#   run.sh platform   build the Windows platform files and the resources into
#                     a test program with MinGW-w64 and run it under Wine in a
#                     prefix of its own inside the work folder
#
# Options (all required): --source DIR --work DIR --cmake PATH --node PATH
#   --version X.Y.Z --icon PATH (the build's own .ico; a stand-in is drawn
#   when it has not been rendered) --generator NAME
# Exit status 77 (with a "skipped: ..." line) when a needed tool is missing.
set -u -o pipefail

mode=${1:?mode}
shift
while [ $# -gt 0 ]; do
    case $1 in
    --source) source_dir=$2 ;;
    --work) work=$2 ;;
    --cmake) cmake=$2 ;;
    --node) node=$2 ;;
    --version) version=$2 ;;
    --icon) real_icon=$2 ;;
    --generator) generator=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

triple=x86_64-w64-mingw32
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

need_tool() {
    command -v "$1" >/dev/null 2>&1 || skip "$1 not found (Debian package $2)"
}

mkdir -p "$work" || exit 1

# The build's own icon when it has been rendered, else a stand-in with the
# same six sizes.
choose_icon() {
    icon="$real_icon"
    if [ ! -s "$icon" ]; then
        icon="$work/placeholder.ico"
        "$node" "$source_dir/tests/windows/placeholder-ico.mjs" "$icon" || fail "could not write $icon"
        echo "# using a stand-in icon ($real_icon not built)"
    fi
}

check_resources() {
    need_tool $triple-windres binutils-mingw-w64-x86-64
    need_tool $triple-gcc gcc-mingw-w64-x86-64   # windres preprocesses with it
    choose_icon
    local script="$work/kelvora.rc" res="$work/kelvora.res" dump="$work/kelvora.res.rc"
    "$cmake" -DOUT="$script" -DICON="$icon" -DVERSION="$version" \
        -DWINDOWS_CMAKE="$source_dir/resources/windows.cmake" \
        -P "$source_dir/tests/windows/configure-script.cmake" || fail "configuring the resource script"
    $triple-windres -DKELVORA_EMBED_MANIFEST -O res -i "$script" -o "$res" || fail "windres could not compile $script"
    # Read the compiled resources back as text and look for each part.
    $triple-windres -J res -O rc -i "$res" -o "$dump" || fail "windres could not read back $res"
    local failed=0
    expect() {
        if grep -qE "$2" "$dump"; then echo "ok - $1"; else echo "not ok - $1 (no match for: $2)"; failed=1; fi
    }
    expect "icon group IDI_ICON1" '^"IDI_ICON1" 14 '
    expect "file version 1.0.0.0" '^ FILEVERSION 1, 0, 0, 0$'
    expect "product version 1.0.0.0" '^ PRODUCTVERSION 1, 0, 0, 0$'
    expect "FileDescription Kelvora" 'VALUE "FileDescription", "Kelvora"$'
    expect "ProductName Kelvora" 'VALUE "ProductName", "Kelvora"$'
    expect "FileVersion 1.0.0" 'VALUE "FileVersion", "1.0.0"$'
    expect "ProductVersion 1.0.0" 'VALUE "ProductVersion", "1.0.0"$'
    expect "manifest is resource 1 of type 24" '^1 24 '
    expect "manifest names Common Controls 6.0.0.0" 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'
    expect "manifest declares per-monitor v2 DPI awareness" '>PerMonitorV2, PerMonitor</dpiAwareness>'
    # The group lists one image per size: windres prints each entry's
    # "width height colours pad" bytes in octal (256 is written as 0).
    local widths
    widths=$(grep -E 'Element no [0-9]+' "$dump" | sed -E 's/^ *"\\([0-7]{3}).*/\1/' | sort | tr '\n' ' ')
    if [ "$widths" = "000 020 030 040 060 100 " ]; then
        echo "ok - icon group holds 16, 24, 32, 48, 64 and 256 pixels"
    else
        echo "not ok - icon group holds 16, 24, 32, 48, 64 and 256 pixels (octal widths: $widths)"; failed=1
    fi
    local images
    images=$(grep -cE '^[0-9]+ 3 ' "$dump" || true)
    if [ "$images" = 6 ]; then echo "ok - six icon images"; else echo "not ok - six icon images (found $images)"; failed=1; fi
    [ $failed = 0 ] || fail "resource checks"
    echo "resources compiled and read back"
}

find_wine() {
    local candidate
    for candidate in wine64 /usr/lib/wine/wine64 wine; do
        if command -v "$candidate" >/dev/null 2>&1; then
            command -v "$candidate"
            return 0
        fi
    done
    return 1
}

check_platform() {
    need_tool $triple-g++ g++-mingw-w64-x86-64
    need_tool $triple-windres binutils-mingw-w64-x86-64
    local wine wineserver
    wine=$(find_wine) || skip "wine64 not found (Debian package wine64)"
    wineserver=$(command -v wineserver || command -v "$(dirname "$wine")/wineserver64") ||
        skip "wineserver not found next to $wine"
    choose_icon

    local build="$work/cross"
    "$cmake" -S "$source_dir/tests/windows/cross" -B "$build" -G "$generator" \
        -DCMAKE_TOOLCHAIN_FILE="$source_dir/tests/windows/mingw-w64.cmake" \
        -DKELVORA_SOURCE_DIR="$source_dir" -DKELVORA_VERSION="$version" \
        -DKELVORA_ICON_FILE="$icon" >"$work/cross-configure.log" 2>&1 ||
        { cat "$work/cross-configure.log"; fail "configuring the cross build"; }
    "$cmake" --build "$build" -j2 >"$work/cross-build.log" 2>&1 ||
        { cat "$work/cross-build.log"; fail "cross build"; }
    local program="$build/kelvora_windows_tests.exe"

    # The prefix lives in the work folder and is made on first use (making
    # one takes longer than everything else here); the test program resets
    # what it checks itself. No display (Wine then uses its null driver), no
    # debug chatter, no offer to install Mono or Gecko, no menu entries.
    export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
    echo "# $wine $program"
    local status=0
    timeout 120 "$wine" "$program" 2>"$work/wine-stderr.log" | tr -d '\r' || status=$?
    # Let the wine server end by itself so it writes the registry to disk.
    timeout 60 "$wineserver" -w || timeout 10 "$wineserver" -k
    if [ $status != 0 ]; then
        sed 's/^/# wine: /' "$work/wine-stderr.log" | grep -v 'syswow64\|has been updated\|created the configuration' | head -20
        fail "test program exited with status $status"
    fi

    # The same results seen from outside Wine: the prefix's own files.
    local folders
    folders=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/io.github.kelvora.Kelvora 2>/dev/null | wc -l)
    [ "$folders" = 1 ] || fail "app folder not found under drive_c/users/*/AppData/Roaming"
    echo "ok - app folder exists in the prefix's roaming AppData"
    # In user.reg a backslash is written \\ and a quotation mark \".
    local expected='"Kelvora"="\"C:\\Program Files\\Kelvora App\\Kelvora.exe\""'
    awk '/^\[/{section=$1} section=="[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run]"' \
        "$WINEPREFIX/user.reg" | grep -qxF "$expected" ||
        fail "user.reg has no $expected under ...\\CurrentVersion\\Run"
    echo "ok - user.reg holds the quoted path under Run"
    awk '/^\[/{section=$1} section=="[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\StartupApproved\\\\Run]"' \
        "$WINEPREFIX/user.reg" | grep -qxF '"Kelvora"=hex:02,00,00,00,00,00,00,00,00,00,00,00' ||
        fail "user.reg has no enabled approval entry"
    echo "ok - user.reg holds the enabled approval entry"
}

case $mode in
resources) check_resources ;;
platform) check_platform ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac
