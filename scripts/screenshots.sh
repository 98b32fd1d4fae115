#!/bin/bash
# Renders screenshots of the windows into docs/screenshots/ by running the
# real program under a virtual X display with a window manager (openbox) and
# an xembed notification area (trayer), and clicking through it.
# Needs Xvfb, openbox, trayer, xdotool, ImageMagick's import, x11-utils and,
# for the dark style, Qt's GTK platform theme (qt6-gtk-platformtheme).
#
# Every run asks no router anything (OSTREL_ROUTER=off) and no client
# connects, so nothing is ever sent to a login server. The runs that show a
# later start have their login server on loopback (OSTREL_LOGIN_HOST); the
# first run must have none set, and runs inside a private network namespace
# (unshare -rn) whose only interface is loopback, so that it cannot reach
# anything else either. Each run has a settings and runtime directory of its
# own and listens from OSTREL_LISTEN_BASE (52900 by default).
#
# usage: scripts/screenshots.sh [path/to/ostrel]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/ostrel}
out=$root/docs/screenshots
display=${SCREENSHOT_DISPLAY:-:97}
base=${OSTREL_LISTEN_BASE:-52900}
mkdir -p "$out"

work=$(mktemp -d)
pids=()
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
  --transparent false --tint 0xdddddd >"$work/trayer.log" 2>&1 &
pids+=($!)
# Runs the program in the background: run NAME [VAR=value ...]
run() {
  local name=$1
  shift
  mkdir -p "$work/$name/config" "$work/$name/runtime"
  env XDG_CONFIG_HOME="$work/$name/config" XDG_RUNTIME_DIR="$work/$name/runtime" OSTREL_LISTEN_BASE="$base" \
    OSTREL_ROUTER=off QT_QPA_PLATFORM=xcb "$@" "$program" 2>"$work/$name.log" &
  app_pid=$!
}
later() {
  run "$1" OSTREL_LOGIN_HOST=127.0.0.1 OSTREL_LOGIN_PORT=5190 "${@:2}"
}
stop() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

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
  cat "$work"/*.log >&2
  exit 1
}
# Waits for the program's line on standard error.
logged() {
  for _ in $(seq 100); do grep -q "$2" "$work/$1.log" 2>/dev/null && return; sleep 0.1; done
  echo "\"$2\" was not logged" >&2
  cat "$work/$1.log" >&2
  exit 1
}
# The middle of the notification area, where its one icon sits.
icon_at() {
  local tray
  tray=$(xdotool search --onlyvisible --class trayer | head -n1)
  eval "$(xdotool getwindowgeometry --shell "$tray")"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}
# Waits until the notification area holds an icon (it grows from nothing).
docked() {
  for _ in $(seq 100); do
    local tray
    tray=$(xdotool search --onlyvisible --class trayer | head -n1)
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    [ "$WIDTH" -gt 10 ] && return
    sleep 0.1
  done
  echo "no icon came to the notification area" >&2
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
# A part of the screen: area NAME WIDTHxHEIGHT+X+Y
area() {
  sleep 0.8
  import -window root -crop "$2" +repage "$out/$1.png"
  echo "wrote docs/screenshots/$1.png"
}

# The first run: no login server set. The window comes up with the Login
# Server box marked, beside the icon.
mkdir -p "$work/first/config" "$work/first/runtime"
unshare -rn env XDG_CONFIG_HOME="$work/first/config" XDG_RUNTIME_DIR="$work/first/runtime" \
  OSTREL_LISTEN_BASE="$base" OSTREL_ROUTER=off QT_QPA_PLATFORM=xcb "$program" 2>"$work/first.log" &
app_pid=$!
main=$(window "Ostrel v1.3")
docked
xdotool windowmove "$main" 260 180
xdotool mousemove 0 0
area firstrun 800x600+0+0
stop

# A later start, in the tray: the icon's menu.
later tray
docked
read -r ix iy < <(icon_at)
xdotool mousemove "$ix" "$iy" click 3
sleep 0.5
area traymenu 260x120+$((ix - 200))+$((iy - 110))
xdotool key Escape

# The windows, brought up by a double-click on the icon.
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
main=$(window "Ostrel v1.3")
xdotool windowmove "$main" 150 150
xdotool mousemove 0 0
shot "$main" main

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
stop

# The login port held by another program: the icon's tool tip says so.
socat TCP-LISTEN:"$base",bind=127.0.0.1,reuseaddr,fork SYSTEM:true >"$work/holder.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do ss -ltn "sport = :$base" | grep -q LISTEN && break; sleep 0.1; done
later held
logged held "Cannot Listen on Port $base"
docked
read -r ix iy < <(icon_at)
xdotool mousemove "$((ix - 1))" "$iy"
sleep 0.2
xdotool mousemove "$ix" "$iy"
sleep 1.5
area tooltip 420x90+$((ix - 400))+$((iy - 80))
# The window says it too, under the credit line.
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
main=$(window "Ostrel v1.3")
xdotool mousemove 0 0
shot "$main" failure
stop
kill "${pids[-1]}" 2>/dev/null || true

# A dark style: Qt's GTK theme with GTK's dark Adwaita.
later dark QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
docked
read -r ix iy < <(icon_at)
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
main=$(window "Ostrel v1.3")
xdotool mousemove 0 0
shot "$main" dark
stop
