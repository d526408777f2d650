#!/usr/bin/env bash
# Builds the Debian package with CPack, checks its control fields and runs
# lintian on it, then installs it with apt-get, starts the installed program
# with the end-to-end harness and removes the package, checking that nothing
# of it stays behind. The package is removed again on any failure.
#   deb.sh BUILD_DIR WORK_DIR APP_ID NODE
set -euo pipefail
build=$1 work=$2 app_id=$3 node=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps fakeroot lintian; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/deps.sh installs it)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" \
  || { cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/kelvora_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "FAIL: cpack made no $deb"; ls "$work"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
echo "Depends: $depends"
# From dpkg-shlibdeps (the libraries the program links) and the run-time list.
for package in libc6 libqt6core6 libqt6webenginecore6 libqt6webenginewidgets6 libqt6webchannel6 \
               libbrotli1 libxcb1 libqt6webenginecore6-bin fonts-dejavu-core fonts-noto-color-emoji; do
  [[ ", $depends," =~ ,\ $package[\ ,] ]] || fail "Depends lacks $package"
done
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)'"
[[ $(field Section) == utils ]] || fail "Section '$(field Section)'"
[[ -n $(field Description) ]] || fail "no Description"

# lintian exits non-zero on errors; its warnings are printed for the log.
lintian --info --tag-display-limit 0 "$deb" || fail "lintian reports errors"

if [[ $(id -u) -ne 0 ]]; then
  if sudo -n true 2>/dev/null; then sudo=(sudo -n); else
    echo "skipped: installing the package needs root or password-less sudo"
    ((failures)) && exit 1
    exit 77
  fi
else
  sudo=()
fi
if dpkg-query -W -f='${Status}' kelvora 2>/dev/null | grep -q installed; then
  echo "skipped: a kelvora package is installed on this machine already; not touching it"
  ((failures)) && exit 1
  exit 77
fi

apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)
installed=0
cleanup() {
  if ((installed)); then "${apt[@]}" remove kelvora >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

"${apt[@]}" install --no-install-recommends "$deb" >"$work/apt-install.log" 2>&1 \
  || { cat "$work/apt-install.log"; exit 1; }
installed=1
dpkg-query -L kelvora >"$work/files"

KELVORA_PROGRAM=/usr/bin/kelvora KELVORA_APP_ID=$app_id \
  "$node" --test --test-concurrency=1 "$here/installed.test.mjs" || fail "the installed program"

"${apt[@]}" remove kelvora >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log"; exit 1; }
installed=0
status=$(dpkg-query -W -f='${db:Status-Abbrev}' kelvora 2>/dev/null || true)
[[ -z ${status// /} || $status == un* ]] || fail "package state after remove is '$status'"
while IFS= read -r path; do
  # Shared folders such as /usr/share/icons stay; the package's own go.
  if [[ -e $path && ! -d $path ]]; then fail "$path stayed after apt-get remove"; fi
  if [[ $path == */kelvora && -d $path ]]; then fail "folder $path stayed after apt-get remove"; fi
done <"$work/files"

if ((failures)); then exit 1; fi
rm -rf "$work"
echo "package: all checks passed"
