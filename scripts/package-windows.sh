#!/usr/bin/env bash
# Packages Ostrel for Windows: a Release cross build of the program alone in
# build-windows-package/, a folder with ostrel.exe, the Qt DLLs, the windows
# platform plugin and style, and the MinGW runtime DLLs (found by following
# the import tables from ostrel.exe and the plugins, as windeployqt would),
# with the README and the copyright note beside them (README.txt and
# COPYRIGHT.txt, CR LF line ends, for Notepad),
# zipped as ostrel-<version>-windows-x64.zip, and an NSIS installer
# ostrel-<version>-setup.exe. Then installs and uninstalls the installer
# silently under Wine (a prefix of its own) and checks what it left.
# Prints the paths of the zip and the installer.
#
# OSTREL_WINDOWS_BUILT=<build dir> packages the ostrel.exe of a Release
# build made already (scripts/test-windows.sh passes its own) instead of
# building one. OSTREL_JOBS sets the number of build jobs (the machine's
# core count unless set).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${OSTREL_WINDOWS_PACKAGE:-$top/build-windows-package}
# shellcheck source=scripts/jobs.sh
. "$top/scripts/jobs.sh"
cache=$("$top/scripts/setup-windows.sh" | tail -n 1)
mkdir -p "$out"

built=${OSTREL_WINDOWS_BUILT:-}
if [ -z "$built" ]; then
  built="$out/build"
  cmake -S "$top" -B "$built" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DOSTREL_WINDOWS_PREFIXES="$cache/qt;$cache/miniupnpc" -DCMAKE_PREFIX_PATH="$cache/qt;$cache/miniupnpc" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF >"$out/configure.log" 2>&1 \
    || { tail -n 30 "$out/configure.log" >&2; exit 1; }
  cmake --build "$built" --parallel "$jobs" --target ostrel >"$out/build.log" 2>&1 \
    || { grep -E "error|FAILED" "$out/build.log" | head -n 40 >&2; exit 1; }
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$built/CMakeCache.txt" || { echo "$built is no Release build" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$built/CMakeCache.txt")
homepage=$(sed -n 's/^CMAKE_PROJECT_HOMEPAGE_URL:STATIC=//p' "$built/CMakeCache.txt")
name="ostrel-$version-windows-x64"
stage="$out/$name"
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles"

strip=x86_64-w64-mingw32-strip
cp "$built/ostrel.exe" "$stage/"
cp "$cache/qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$cache/qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

# The DLLs that the program and the plugins import, and theirs in turn, from
# the cross Qt and the MinGW runtime; any other name is the system's own.
runtime_dir() { dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")")"; }
search=("$cache/qt/bin" "$(runtime_dir libstdc++-6.dll)" "$(runtime_dir libwinpthread-1.dll)")
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'; }
queue=("$stage/ostrel.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    [ -e "$stage/$dll" ] && continue
    for dir in "${search[@]}"; do
      if [ -e "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/"
        queue+=("$stage/$dll")
        break
      fi
    done
  done < <(imports "$file")
done
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r f; do "$strip" --strip-unneeded "$f"; done
# The notes, as Windows' own editor shows them.
crlf() { sed 's/\r\?$/\r/' "$1" >"$2"; }
crlf "$top/README.md" "$stage/README.txt"
crlf "$top/dist/example.tesmarin.Ostrel/copyright" "$stage/COPYRIGHT.txt"

# The zip: the folder itself, files in name order, no extra attributes.
zip_path="$out/$name.zip"
rm -f "$zip_path"
(cd "$out" && find "$name" -type f | LC_ALL=C sort | zip -q -X -9 "$zip_path" -@)
# It holds the staged files, the notes among them, as they are.
zipped=$(unzip -Z1 "$zip_path" | LC_ALL=C sort)
[ "$zipped" = "$(cd "$out" && find "$name" -type f | LC_ALL=C sort)" ] || { echo "the zip differs from $stage" >&2; exit 1; }
for note in README.txt:README.md COPYRIGHT.txt:dist/example.tesmarin.Ostrel/copyright; do
  unzip -p "$zip_path" "$name/${note%%:*}" | tr -d '\r' | cmp -s - "$top/${note#*:}" \
    || { echo "the zip's ${note%%:*} is not ${note#*:}" >&2; exit 1; }
done
echo "zip: $(wc -l <<<"$zipped") files, README.txt and COPYRIGHT.txt among them"

# The installer: one File line per file, and the same files and folders
# removed again by the uninstaller (deepest folders first).
files=$(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
dirs=$(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r)
install_lines=""
last_dir=""
while read -r f; do
  d=$(dirname "$f")
  if [ "$d" != "$last_dir" ]; then
    if [ "$d" = "." ]; then install_lines+="  SetOutPath \"\$INSTDIR\""$'\n'
    else install_lines+="  SetOutPath \"\$INSTDIR\\${d//\//\\}\""$'\n'; fi
    last_dir=$d
  fi
  install_lines+="  File \"$stage/$f\""$'\n'
done <<<"$files"
install_lines+="  SetOutPath \"\$INSTDIR\""
remove_lines=$(while read -r f; do echo "  Delete \"\$INSTDIR\\${f//\//\\}\""; done <<<"$files")
remove_dirs=$(while read -r d; do [ -n "$d" ] && echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""; done <<<"$dirs")
setup_path="$out/ostrel-$version-setup.exe"
nsi="$out/ostrel.nsi"
IFS=. read -r vmajor vminor _ <<<"$version"
python3 - "$top/dist/example.tesmarin.Ostrel/windows/ostrel.nsi.in" "$nsi" <<EOF
import sys
text = open(sys.argv[1]).read()
for key, value in {
    "@VERSION@": "$version", "@VERSION4@": "$vmajor.${vminor:-0}.0.0", "@OUTFILE@": "$setup_path",
    "@ICON@": "$top/dist/example.tesmarin.Ostrel/windows/ostrel.ico", "@HOMEPAGE@": "$homepage",
    "@INSTALL_FILES@": '''$install_lines''', "@REMOVE_FILES@": '''$remove_lines''', "@REMOVE_DIRS@": '''$remove_dirs''',
}.items():
    text = text.replace(key, value)
open(sys.argv[2], "w").write(text)
EOF
makensis -V2 "$nsi" >"$out/makensis.log" 2>&1 || { cat "$out/makensis.log" >&2; exit 1; }

# --- the installer under Wine ---------------------------------------------------
export WINEPREFIX="$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Setup and the uninstaller run the installed ostrel.exe (--quit): it asks
# no router, here as in every run of the program.
export OSTREL_ROUTER=off
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
user_dir=$(ls -d "$WINEPREFIX/drive_c/users/"*/ | grep -v /Public/ | head -n 1)
installed="$user_dir/AppData/Local/Programs/Ostrel"
wine "$setup_path" /S
want=$(printf '%s\nuninstall.exe\n' "$files" | LC_ALL=C sort)
got=$(cd "$installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$want" ] || { echo "installed files differ:" >&2; diff <(echo "$want") <(echo "$got") >&2; exit 1; }
ls "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ostrel.lnk" >/dev/null
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel'
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { print $3 }'; }
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || { echo "no DisplayVersion $version" >&2; exit 1; }
# Apps & features: the size of what is installed (KiB), the home page.
size_kib=$(find "$installed" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s / 1024 }')
estimated=$(( $(reg_value "$uninstall_key" EstimatedSize) ))
[ "$estimated" -ge $((size_kib - 1)) ] && [ "$estimated" -le $((size_kib + 1)) ] \
  || { echo "EstimatedSize $estimated KiB, the files take $size_kib KiB" >&2; exit 1; }
[ "$(reg_value "$uninstall_key" URLInfoAbout)" = "$homepage" ] || { echo "URLInfoAbout is not $homepage" >&2; exit 1; }
# A setting as the program would keep it, which the uninstaller must leave.
wine reg add 'HKCU\Software\Tesmarin\Ostrel' /v ReplacePort /t REG_SZ /d 44431 /f >/dev/null
echo "installer: installed $(echo "$got" | wc -l) files into %LOCALAPPDATA%\\Programs\\Ostrel, Start-menu entry made," \
  "Apps & features: $estimated KiB, $homepage"
# The value that starts the program at log-in, as the program's menu item
# writes it: the uninstaller takes it away.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$run_key" /v Ostrel /t REG_SZ /d "\"$(wine winepath -w "$installed/ostrel.exe" | tr -d '\r')\"" /f >/dev/null

# The uninstaller copies itself away and runs from there: wait until the
# folder, its entry in Apps & features and the Run value are gone (the last
# of its steps; at most 200 looks, about a minute).
uninstalled() {
  [ ! -e "$installed" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1 \
    && ! wine reg query "$run_key" /v Ostrel >/dev/null 2>&1
}
wine "$installed/uninstall.exe" /S
for _ in $(seq 200); do uninstalled && break; sleep 0.1; done
[ ! -e "$installed" ] || { echo "uninstall left: $(find "$installed")" >&2; exit 1; }
# The program's own folder (made by the uninstaller's ostrel.exe --quit, as
# by every run) goes with it once empty.
[ ! -e "$user_dir/AppData/Local/Ostrel" ] || { echo "uninstall left %LOCALAPPDATA%\\Ostrel: $(ls -A "$user_dir/AppData/Local/Ostrel")" >&2; exit 1; }
[ ! -e "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ostrel.lnk" ]
! wine reg query "$uninstall_key" >/dev/null 2>&1
! wine reg query "$run_key" /v Ostrel >/dev/null 2>&1 || { echo "the uninstaller left the Run value" >&2; exit 1; }
wine reg query 'HKCU\Software\Tesmarin\Ostrel' /v ReplacePort | grep -q 44431
echo "installer: uninstalled everything it installed, its empty folders and the Run value, the settings left in place"
# A file of the user's in the program's folder stays, and the folder with it.
wine "$setup_path" /S
mkdir -p "$user_dir/AppData/Local/Ostrel"
echo "mine" >"$user_dir/AppData/Local/Ostrel/notes.txt"
wine "$installed/uninstall.exe" /S
for _ in $(seq 200); do uninstalled && break; sleep 0.1; done
[ ! -e "$installed" ] || { echo "the second uninstall left: $(find "$installed")" >&2; exit 1; }
[ "$(cat "$user_dir/AppData/Local/Ostrel/notes.txt")" = mine ] || { echo "the uninstaller took a file of the user's" >&2; exit 1; }
echo "installer: a file of the user's in %LOCALAPPDATA%\\Ostrel stays, with its folder"

echo "$zip_path"
echo "$setup_path"
