#!/usr/bin/env bash
# Sets up the Windows cross build: installs Debian's MinGW-w64 toolchain,
# Wine and NSIS, fetches Debian's own qt6-base and miniupnpc source packages,
# and builds Qt for Windows (Core, Gui, Widgets, Network, Test and the windows
# platform plugin), a static miniupnpc and GoogleTest into a cache outside
# the source tree:
#
#   ${OSTREL_WINDOWS_CACHE:-~/.cache/ostrel-windows}/<key>/{qt,miniupnpc,gtest}
#
# <key> names the versions of everything that went in, so a cache built from
# the same packages is reused as it is and a newer package builds a new one.
# Prints the cache's folder as its last line. Each step prints its wall time.
#
# OSTREL_WINDOWS_JOBS: parallel jobs for the builds (default: nproc, at most 10).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
toolchain="$top/cmake/mingw-w64-x86_64.cmake"

# Raised whenever the way the cache is built changes.
recipe=1

jobs=${OSTREL_WINDOWS_JOBS:-$(nproc)}
[ "$jobs" -gt 10 ] && jobs=10

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

step_start=0
step() { step_start=$(date +%s); echo "== windows setup: $1" >&2; }
step_done() { echo "   ($1: $(( $(date +%s) - step_start )) s)" >&2; }

# --- packages -------------------------------------------------------------
step "packages"
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 nsis zip unzip dpkg-dev perl cmake ninja-build
  qt6-base-dev qt6-base-dev-tools googletest fonts-liberation2
  xvfb x11-utils openbox trayer xdotool imagemagick stress-ng
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  # shellcheck source=scripts/apt-wait.sh
  . "$top/scripts/apt-wait.sh"
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}" >/dev/null
fi
step_done packages

version() { dpkg-query -W -f='${Version}' "$1"; }
qt_version=$(version qt6-base-dev)
upnpc_version=$(version libminiupnpc-dev 2>/dev/null || apt-cache policy libminiupnpc-dev | sed -n 's/ *Candidate: //p')
gtest_version=$(version googletest)
mingw_version=$(version g++-mingw-w64-x86-64-posix)
key=$(printf 'qt%s-miniupnpc%s-gtest%s-mingw%s-r%s' \
  "$qt_version" "$upnpc_version" "$gtest_version" "$mingw_version" "$recipe" | tr -c 'A-Za-z0-9.+\n-' '_')
cache_root=${OSTREL_WINDOWS_CACHE:-$HOME/.cache/ostrel-windows}
cache="$cache_root/$key"

if [ -f "$cache/complete" ]; then
  echo "== windows setup: cache present" >&2
  echo "$cache"
  exit 0
fi
mkdir -p "$cache"
work="$cache/work"
rm -rf "$work"
mkdir -p "$work"

# --- source packages --------------------------------------------------------
# apt-get source needs deb-src entries; they are made from the machine's own
# deb entries (same archive, same suites), so nothing new is reached.
step "source packages"
have_src() { apt-get source --print-uris -qq qt6-base >/dev/null 2>&1; }
if ! have_src; then
  src_list=/etc/apt/sources.list.d/ostrel-deb-src.sources
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$src_list" ] && continue
    grep -q '^Types:.*\bdeb\b' "$f" || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$tmp.list" || true
    [ -s "$tmp.list" ] && "${sudo[@]}" install -m 644 "$tmp.list" /etc/apt/sources.list.d/ostrel-deb-src.list
  fi
  [ -s "$tmp" ] && "${sudo[@]}" install -m 644 "$tmp" "$src_list"
  rm -f "$tmp" "$tmp.list"
  # shellcheck source=scripts/apt-wait.sh
  . "$top/scripts/apt-wait.sh"
  apt_get update -qq
fi
(cd "$work" && apt-get source -qq "qt6-base=$qt_version" "miniupnpc=$upnpc_version" >/dev/null 2>&1)
qt_src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
upnpc_src=$(find "$work" -maxdepth 1 -type d -name 'miniupnpc-*' | head -n 1)
[ -d "$qt_src" ] && [ -d "$upnpc_src" ] || { echo "source packages not unpacked" >&2; exit 1; }
step_done "source packages"

# --- Qt for Windows -----------------------------------------------------------
# Qt's configure takes no CROSS_COMPILE from -device-option for CMake builds,
# so the toolchain file names the compilers. The host tools (moc, rcc, uic,
# syncqt's helpers) are Debian's own Qt of the same version, whose CMake
# files live in the multiarch folder. The windows plugin does not link with
# Direct2D / DirectWrite 3 against MinGW's headers, so both are off; Debian's
# source leaves out the Wintab header that tablet input needs, so that is off.
step "Qt configure"
mkdir -p "$work/qt-build"
(cd "$work/qt-build" && "$qt_src/configure" \
  -prefix "$cache/qt" -release -shared \
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
  -qt-host-path /usr \
  -nomake examples -nomake tests -nomake benchmarks -nomake manual-tests -nomake minimal-static-tests \
  -no-opengl -no-dbus -no-icu -no-openssl \
  -qt-zlib -qt-pcre -qt-libpng -qt-freetype -qt-harfbuzz -no-libjpeg \
  -no-feature-direct2d -no-feature-directwrite3 -no-feature-tabletevent \
  -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printsupport \
  -no-feature-testlib_selfcover \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  >"$work/qt-configure.log" 2>&1) || { tail -n 40 "$work/qt-configure.log" >&2; exit 1; }
step_done "Qt configure"

step "Qt build ($jobs jobs)"
cmake --build "$work/qt-build" --parallel "$jobs" >"$work/qt-build.log" 2>&1 \
  || { grep -E 'error|FAILED' "$work/qt-build.log" | head -n 40 >&2; exit 1; }
step_done "Qt build"

step "Qt install"
cmake --install "$work/qt-build" >"$work/qt-install.log" 2>&1 || { tail -n 20 "$work/qt-install.log" >&2; exit 1; }
step_done "Qt install"

# --- miniupnpc and GoogleTest ------------------------------------------------------
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release)

step "miniupnpc"
cmake -S "$upnpc_src" -B "$work/miniupnpc-build" "${cross[@]}" \
  -DCMAKE_INSTALL_PREFIX="$cache/miniupnpc" \
  -DUPNPC_BUILD_STATIC=ON -DUPNPC_BUILD_SHARED=OFF -DUPNPC_BUILD_TESTS=OFF -DUPNPC_BUILD_SAMPLE=OFF \
  >"$work/miniupnpc.log" 2>&1
cmake --build "$work/miniupnpc-build" --parallel "$jobs" >>"$work/miniupnpc.log" 2>&1
cmake --install "$work/miniupnpc-build" >>"$work/miniupnpc.log" 2>&1 || { tail -n 20 "$work/miniupnpc.log" >&2; exit 1; }
step_done miniupnpc

step "GoogleTest"
cmake -S /usr/src/googletest -B "$work/gtest-build" "${cross[@]}" \
  -DCMAKE_INSTALL_PREFIX="$cache/gtest" -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF \
  >"$work/gtest.log" 2>&1
cmake --build "$work/gtest-build" --parallel "$jobs" >>"$work/gtest.log" 2>&1
cmake --install "$work/gtest-build" >>"$work/gtest.log" 2>&1 || { tail -n 20 "$work/gtest.log" >&2; exit 1; }
step_done GoogleTest

# The sources and build trees are not needed any more; the logs stay.
mkdir -p "$cache/logs"
mv "$work"/*.log "$cache/logs/"
rm -rf "$work"
date -u +%FT%TZ >"$cache/complete"
echo "$cache"
