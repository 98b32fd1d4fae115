#!/usr/bin/env bash
# Builds the Debian package from the configured build tree into a temporary
# folder, then checks its control fields, lists its contents against the
# files the package must hold, and runs lintian, which must report no error.
# Usage: package_test.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1 version=$2 appid=$3

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
deb=$out/ostrel_${version}_amd64.deb
[ -f "$deb" ] || { ls -l "$out" >&2; bad "cpack made no ostrel_${version}_amd64.deb"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ostrel ] || bad "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || bad "Version: $(field Version)"
[ "$(field Section)" = net ] || bad "Section: $(field Section)"
[ "$(field Architecture)" = amd64 ] || bad "Architecture: $(field Architecture)"
[ -n "$(field Homepage)" ] || bad "no Homepage"
[ -n "$(field Maintainer)" ] || bad "no Maintainer"
[ "$(field Description | wc -l)" -ge 3 ] || bad "the description has no long part"
# Computed from the linked libraries: the C++ runtime and the Qt modules the
# program uses, and no test or benchmark library.
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6network6 libqt6widgets6; do
  grep -q "\b$lib\b" <<<"$depends" || bad "Depends lacks $lib: $depends"
done
! grep -Eq 'gtest|gmock|benchmark|libqt6test' <<<"$depends" || bad "Depends names a test library: $depends"
# UPnP through miniupnpc; NAT-PMP is the program's own code, no library.
grep -q '\blibminiupnpc' <<<"$depends" || bad "Depends lacks miniupnpc: $depends"
! grep -q 'natpmp' <<<"$depends" || bad "Depends names libnatpmp: $depends"

files=(
  usr/bin/ostrel
  usr/share/applications/"$appid".desktop
  usr/share/doc/ostrel/changelog.gz
  usr/share/doc/ostrel/copyright
  usr/share/icons/hicolor/scalable/apps/"$appid".svg
  usr/share/man/man1/ostrel.1.gz
  usr/share/metainfo/"$appid".metainfo.xml
)
for s in 16 22 24 32 48 64 128 256; do files+=("usr/share/icons/hicolor/${s}x${s}/apps/$appid.png"); done
# Regular files only: the folders above them come with the list.
diff -u <(printf '%s\n' "${files[@]}" | LC_ALL=C sort) \
        <(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort) \
  || bad "the package's files differ from the expected list (- expected, + in the package)"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' || bad "files not owned by root"
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ && $6 == "./usr/bin/ostrel" && $1 != "-rwxr-xr-x" { exit 1 }' \
  || bad "usr/bin/ostrel is not mode 755"
mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
file -b "$out/root/usr/bin/ostrel" | grep -q ', stripped' || bad "usr/bin/ostrel is not stripped"

# Errors fail the test; warnings and notes are printed for the record. lintian
# exits 1 when it found an error and 2 or more when it could not check.
rc=0
lintian --tag-display-limit 0 --display-info "$deb" >"$out/lintian.log" 2>"$out/lintian.err" || rc=$?
cat "$out/lintian.log"
case $rc in
  0) ;;
  1) bad "lintian reports errors" ;;
  *) cat "$out/lintian.err" >&2; bad "lintian did not check the package (exit $rc)" ;;
esac
! grep -q '^E: ' "$out/lintian.log" || bad "lintian reports errors"

[ $fail -eq 0 ] && echo "ostrel_${version}_amd64.deb: all checks passed"
exit $fail
