#!/bin/bash
# Renders the windows of the cross-built ostrel.exe under Wine into
# docs/screenshots/windows/, as a new user meets them: the first run with its
# hint under the Login Server box, the Replace Port dialog with a text that
# is not plain digits ("Stored as 4"), the login server dialog, the tray
# icon's tip with a client connected, and the main window of a later start.
# Escape closes each dialog. Wine's own fonts only
# (no Arial, no MS Sans Serif): the windows show the system's dialog font.
#
# Needs a Windows build (scripts/test-windows.sh or a build of the ostrel
# target in build-windows/), the cache of scripts/setup-windows.sh, Wine,
# Xvfb, openbox, xdotool, socat and ImageMagick's import.
#
# Every run asks no router anything (OSTREL_ROUTER=off), and no client
# connects but one of this script's own, on loopback. The first run must
# have no login server set, and runs inside a private network namespace
# whose only interface is loopback; the later start has its login server on
# loopback. The Wine prefix is made afresh.
#
# usage: scripts/screenshots-windows.sh [build-windows]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
program=$build/ostrel.exe
out=$root/docs/screenshots/windows
display=${SCREENSHOT_DISPLAY:-:96}
base=${OSTREL_LISTEN_BASE:-53900}
cache=${OSTREL_WINDOWS_CACHE:-$HOME/.cache/ostrel-windows}
cache=$(ls -d "$cache"/*/ | head -n 1)
cache=${cache%/}
[ -f "$program" ] || { echo "no $program" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

runtime_dir() { dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")")"; }
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPATH="Z:$cache/qt/bin;Z:$(runtime_dir libstdc++-6.dll);Z:$(runtime_dir libwinpthread-1.dll)"
unset QT_QPA_PLATFORM QT_QPA_FONTDIR
export OSTREL_ROUTER=off OSTREL_LISTEN_BASE=$base

Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wine wineboot -i >"$work/wineboot.log" 2>&1
# Wine's server makes the programs' sockets, in the network namespace it was
# started in: each run below starts it afresh, the first run in its own
# namespace, the later start in the machine's.
wineserver -w

# Waits for a window with the given title and prints its id.
window() {
  for _ in $(seq 300); do
    if id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n1) && [ -n "$id" ]; then
      echo "$id"
      return
    fi
    sleep 0.1
  done
  echo "no window \"$1\" came up" >&2
  cat "$work"/*.log >&2
  exit 1
}
# Waits until no window has the given title.
gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "the window \"$1\" stayed" >&2
  exit 1
}
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
# Shoots the window with the given title (Wine may replace its X window
# while it maps it, so the id is looked up afresh at each try).
shot() {
  sleep 0.8 # let the window paint
  for _ in $(seq 20); do
    if import -window "$(window "$1")" "$out/$2.png" 2>/dev/null; then
      echo "wrote docs/screenshots/windows/$2.png"
      return
    fi
    sleep 0.2
  done
  echo "could not shoot \"$1\"" >&2
  exit 1
}
# Opens the dialog behind the box at (x, y) of the main window, shoots it
# after typing text, and closes it with Escape.
dialog() {
  local main=$1 x=$2 y=$3 title=$4 text=$5 name=$6 id
  click "$main" "$x" "$y"
  id=$(window "$title")
  [ -n "$text" ] && xdotool type --window "$id" --delay 60 "$text"
  xdotool mousemove 0 0
  shot "$title" "$name"
  xdotool key Escape # to the dialog, which has the focus
  gone "$title"
  echo "Escape closed \"$title\""
}

# The first run: no login server set, no network but loopback.
unshare -n sh -c 'ip link set lo up && exec wine "$0"' "$program" >"$work/first.log" 2>&1 &
first=$!
main=$(window "Ostrel v1.3")
xdotool windowmove "$main" 200 120
xdotool mousemove 0 0
shot "Ostrel v1.3" firstrun-wine
# The Replace Port box (lblRepPort: 232, 168, 41 x 17 px) and the login
# server box (lblLoginServer: 192 px down, to the log's right edge).
dialog "$main" 252 176 "Enter New Port:" "4.4" port-wine
dialog "$main" 230 200 "Enter Login Server:" "" login-wine
wine "$program" --quit >"$work/quit.log" 2>&1 || true
wait "$first" || true
wineserver -w

# A later start, its login server a loopback listener that holds every
# connection open, and one client connected through the relay: it starts in
# the tray, and the icon's tip in Wine's own tray window tells of the
# client. A second start brings the window up.
login=$((base + 10))
socat TCP-LISTEN:"$login",bind=127.0.0.1,reuseaddr,fork SYSTEM:"sleep 600" >"$work/login.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do ss -ltn "sport = :$login" | grep -q LISTEN && break; sleep 0.1; done
env OSTREL_LOGIN_HOST=127.0.0.1 OSTREL_LOGIN_PORT="$login" wine "$program" >"$work/later.log" 2>&1 &
later=$!
for _ in $(seq 300); do ss -ltn "sport = :$base" | grep -q LISTEN && break; sleep 0.1; done
sleep 600 | socat - TCP:127.0.0.1:"$base" >"$work/client.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q "Channel #1 Created" "$work/later.log" && break; sleep 0.1; done
grep -q "Channel #1 Created" "$work/later.log" || { echo "the client's channel was not made" >&2; cat "$work/later.log" "$work/client.log" >&2; ss -tn >&2; exit 1; }
tray=$(window "Wine System Tray")
# The first icon: a square at the window's left, as high as the window.
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove --window "$tray" "$((HEIGHT / 2 - 2))" "$((HEIGHT / 2))"
sleep 0.2
xdotool mousemove --window "$tray" "$((HEIGHT / 2))" "$((HEIGHT / 2))"
sleep 2 # the tip comes after a pause of the pointer
import -window root -crop 420x160+0+0 +repage "$out/tooltip-wine.png"
echo "wrote docs/screenshots/windows/tooltip-wine.png"

env OSTREL_LOGIN_HOST=127.0.0.1 OSTREL_LOGIN_PORT="$login" wine "$program" >"$work/second.log" 2>&1 || true
main=$(window "Ostrel v1.3")
xdotool windowmove "$main" 200 120
xdotool mousemove 0 0
shot "Ostrel v1.3" main-wine
wine "$program" --quit >"$work/quit.log" 2>&1 || true
wait "$later" || true
