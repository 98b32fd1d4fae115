#!/usr/bin/env bash
# Builds Ostrel and its tests for Windows (MinGW-w64, against the cross Qt of
# scripts/setup-windows.sh) in build-windows/, runs the tests under Wine, then
# a smoke run of the real ostrel.exe under Wine: its five ports, one FLAP
# exchange with a login server on 127.0.0.1, one rewritten invitation, the
# Replace Port kept in the Wine registry, a clean end. Then packages that
# build (scripts/package-windows.sh: the zip, the installer, a silent install
# and uninstall) and runs the installed program as a user meets it
# (scripts/installer-windows.py: setup's pages, upgrades that keep the
# log-in choice, the uninstaller's; scripts/tray-windows.py: its tray icon at
# every start, quiet and busy, upgrades over a running copy, the finish
# page, the end of the session; a first install through setup's pages, quick
# restarts after --quit, minimise cycles and a wait in the tray, also under
# stress-ng).
#
# Wine gets a prefix of its own (build-windows/wineprefix), Qt's offscreen
# platform and OSTREL_ROUTER=off; no Wine add-on (Mono, Gecko) is installed
# or fetched. Exits non-zero on the first failure; the last line is
# "windows: N passed, N failed". OSTREL_JOBS sets the number of build jobs
# and of test programs run at once under Wine (the core count, at most 6,
# unless set).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTREL_WINDOWS_BUILD:-$top/build-windows}
# shellcheck source=scripts/jobs.sh
. "$top/scripts/jobs.sh"
[ -z "${OSTREL_JOBS:-}" ] && [ "$jobs" -gt 6 ] && jobs=6

t0=$(date +%s)
cache=$("$top/scripts/setup-windows.sh" | tail -n 1)
t_setup=$(( $(date +%s) - t0 ))

# --- the cross build -------------------------------------------------------
t0=$(date +%s)
mkdir -p "$build"
fontdir=/usr/share/fonts/truetype/liberation2
# The MinGW runtime DLLs, where the compiler itself finds them.
runtime_dir() { dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")")"; }
# The emulator that ctest runs every Windows test program through.
cat >"$build/wine-run.sh" <<EOF
#!/bin/sh
# Runs a program of this build under Wine (made by scripts/test-windows.sh).
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG="\${WINEDEBUG:--all}"
# No Mono or Gecko installer, no menu entries in the host's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The Qt, C++ runtime and thread DLLs, where the build found them.
export WINEPATH="Z:$cache/qt/bin;Z:$(runtime_dir libstdc++-6.dll);Z:$(runtime_dir libwinpthread-1.dll)"
export QT_QPA_PLATFORM="\${QT_QPA_PLATFORM:-offscreen}"
# Qt's offscreen platform on Windows reads its fonts from one folder: Debian's
# Liberation Sans, which has the metrics of Arial, that the windows were laid
# out for.
export QT_QPA_FONTDIR="Z:$fontdir"
export OSTREL_ROUTER="\${OSTREL_ROUTER:-off}"
exec wine "\$@"
EOF
chmod +x "$build/wine-run.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DOSTREL_WINDOWS_PREFIXES="$cache/qt;$cache/miniupnpc;$cache/gtest" \
  -DCMAKE_PREFIX_PATH="$cache/qt;$cache/miniupnpc;$cache/gtest" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run.sh" \
  -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 \
  || { tail -n 30 "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 || { grep -E "error|FAILED" "$build/build.log" | head -n 40 >&2; exit 1; }
! grep -E "warning:" "$build/build.log" >&2 || { echo "the Windows build has warnings" >&2; exit 1; }
t_build=$(( $(date +%s) - t0 ))

# Wine makes windows (the program's, the tray's, those of the end-of-session
# tests) only with a display, which its desktop process takes at the
# prefix's start: a virtual one of this run, no TCP, started first.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$build/xvfb.display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$build/xvfb.display" ] && break; sleep 0.1; done
[ -s "$build/xvfb.display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$build/xvfb.display")"

finish() {
  # The wineserver of this prefix, and with it every process still in it.
  WINEPREFIX="$build/wineprefix" wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap finish EXIT

# --- Wine -------------------------------------------------------------------
t0=$(date +%s)
# A fresh prefix each run: nothing of an earlier run (registry, lock) stays.
# An earlier run's prefix is ended first, its wineserver waited for (in a
# build folder without one, wineboot would make one only to be removed while
# it is still being made).
if [ -d "$build/wineprefix" ]; then
  WINEPREFIX="$build/wineprefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$build/wineprefix" wineserver -w >/dev/null 2>&1 || true
fi
rm -rf "$build/wineprefix"
"$build/wine-run.sh" wineboot --init >"$build/wineboot.log" 2>&1
# The same fonts for Wine's own windows (the screenshots, the smoke run).
cp "$fontdir"/LiberationSans-*.ttf "$build/wineprefix/drive_c/windows/Fonts/"
t_wine=$(( $(date +%s) - t0 ))


# --- the tests under Wine ------------------------------------------------------
t0=$(date +%s)
# Known not to work under Wine, and so not run here (the README's Windows
# section names them):
# - a connect that stalls: the fixture fills a listener's accept queue so
#   that further connects hang; Windows (and Wine) refuse them instead, so
#   the waits these tests build never begin;
# - in the window tests under Wine, text comes out about twice as wide as
#   on Linux, so the layout and elision tests fail (cause not found: a
#   small program under the same Wine measures the design font right); the
#   main window makes room for its wider captions, so the login server's
#   box is narrower there and the tests that read its whole text fail too;
# - the forwarding tests (RouterForward.*) pass, but their processes often
#   do not end afterwards under Wine (a different one each run), so the run
#   would wait for ctest's time-out.
exclude='ClosingTheWindow\.|RelayTest\.RequestDuringAWait|RelayTest\.AWaitWhoseNumberWasRetaken|RelayTest\.AWaitEndedByTheEndOfTheRun'
exclude+='|ui\.Layout\.|ui\.LoginServerLabel\.|ui\.LoginFromMainWindow\.(OkChanges|UnderAnOverride)|ui\.HelpWindow\.(Typing|TheMainWindowTakesNoInput|LinesWrapAtTheBoxWidth)'
exclude+='|ui\.LoginServerInTheRelay\.AServerSetInTheWindow'
exclude+='|RouterForward\.'
# Now and then a test process under Wine fails to start at all (gone in
# 0.01 s, no output); a failed test is run once more.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 -E "$exclude" --repeat until-pass:2 \
  | tee "$build/ctest.log"
t_tests=$(( $(date +%s) - t0 ))

# --- the smoke run of ostrel.exe --------------------------------------------------
t0=$(date +%s)
"$top/scripts/smoke-windows.py" "$build" | tee "$build/smoke.log"
t_smoke=$(( $(date +%s) - t0 ))

# --- the installer, and the installed program in the tray -------------------------
t0=$(date +%s)
OSTREL_WINDOWS_BUILT="$build" OSTREL_WINDOWS_PACKAGE="$build/package" "$top/scripts/package-windows.sh" \
  | tee "$build/package.log"
setup_exe=$(tail -n 1 "$build/package.log")
# Setup's pages as a new user meets them, in a prefix of their own: the
# welcome page, the upgrade that keeps the log-in choice, the uninstaller.
"$top/scripts/installer-windows.py" "$build" "$setup_exe" | tee "$build/installer.log"
# Wine's own tray window first (two starts quiet and two busy, for time),
# then trayer as the xembed tray (five and five) with the upgrades, the end
# of the session and the uninstall.
"$top/scripts/tray-windows.py" "$build" "$setup_exe" --tray wine --starts 2 --skip upgrade,session,uninstall --trace \
  | tee "$build/tray.log"
"$top/scripts/tray-windows.py" "$build" "$setup_exe" --tray xembed --trace | tee -a "$build/tray.log"
# A user's first install through setup's pages in a prefix made afresh,
# then starts soon after the last run's --quit, minimise cycles and a wait in
# the tray with clients going through the relay (the tip changes), as the
# machine is and again under stress-ng, with Wine's tray
# trace kept (tray-trace-soak.log; a slot not drawn leaves tray-blank-*).
"$top/scripts/tray-windows.py" "$build" "$setup_exe" --tray xembed --prefix "$build/wineprefix-soak" --fresh \
  --install pages --starts 0 --skip busy,upgrade,session,uninstall --restarts 3 --cycles 4 --idle 30 \
  --activity --loads machine,stress --trace --tag soak | tee -a "$build/tray.log"
t_installer=$(( $(date +%s) - t0 ))

echo "windows times: setup ${t_setup} s, build ${t_build} s, wine prefix ${t_wine} s, tests ${t_tests} s," \
  "smoke ${t_smoke} s, installer and tray ${t_installer} s"
read -r failed total < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$build/ctest.log" | tail -n 1)
# The smoke run, the package check, the installer's pages and the three tray
# runs count one each.
echo "windows: $((total - failed + 6)) passed, $failed failed"
