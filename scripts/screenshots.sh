#!/bin/bash
# Renders screenshots of the four windows into docs/screenshots/ by running
# the real program under a virtual X display and clicking through it.
# Needs Xvfb, xdotool and ImageMagick's import. The program is started with
# a settings directory of its own and listens on OSTREL_LISTEN_BASE (52900
# by default) so that it does not meet a relay already running. It asks no
# router anything (OSTREL_ROUTER=off) and its login server is on loopback,
# so the main window shows 127.0.0.1:5190 as the login server; no client
# connects, so nothing is ever sent there.
#
# usage: scripts/screenshots.sh [path/to/ostrel]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/ostrel}
out=$root/docs/screenshots
display=${SCREENSHOT_DISPLAY:-:97}
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# No notification area on a bare X server: the main window starts shown.
XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work OSTREL_LISTEN_BASE=${OSTREL_LISTEN_BASE:-52900} \
  OSTREL_ROUTER=off OSTREL_LOGIN_HOST=127.0.0.1 OSTREL_LOGIN_PORT=5190 \
  QT_QPA_PLATFORM=xcb "$program" 2>"$work/ostrel.log" &
app_pid=$!

# Waits for a window with the given title and prints its id.
window() {
  for _ in $(seq 100); do
    if id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ]; then
      echo "$id"
      return
    fi
    sleep 0.1
  done
  echo "no window \"$1\" came up" >&2
  cat "$work/ostrel.log" >&2
  exit 1
}

# Clicks at (x, y) pixels from the top left of a window's client area.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

shot() {
  sleep 0.5 # let the window paint
  import -window "$1" "$out/$2.png"
  echo "wrote docs/screenshots/$2.png"
}

main=$(window "Ostrel v1.3")
xdotool mousemove 0 0
shot "$main" main
# The dialogs are wider than the main window and are centred over it
# without regard to the screen's edges: keep them on the screen.
xdotool windowmove "$main" 150 150

# The Replace Port label (lblRepPort: 232, 168, 41 x 17 px).
click "$main" 252 176
port=$(window "Enter New Port:")
shot "$port" port
click "$port" 164 52 # Cancel (cmdCancel: 128, 40, 73 x 25 px)

# The login server label (lblLoginServer: 82, 192, 191 x 17 px).
sleep 0.3
click "$main" 177 200
login=$(window "Enter Login Server:")
shot "$login" login
click "$login" 284 52 # Cancel (cmdCancel: 248, 40, 73 x 25 px)

# View Instructions (cmdHelp: 144, 136, 129 x 25 px).
sleep 0.3
click "$main" 208 148
help=$(window "Instructions")
shot "$help" instructions
