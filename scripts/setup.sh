#!/usr/bin/env bash
# Installs the Debian packages that building and testing Ostrel need, when
# they are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev socat
  clang libclang-rt-14-dev
  fonts-liberation2
  libminiupnpc-dev
  desktop-file-utils appstream lintian dpkg-dev file man-db hicolor-icon-theme
  dbus-daemon xvfb x11-utils trayer
  tshark
)
if [ "${OSTREL_SETUP_EXTRA:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${OSTREL_SETUP_EXTRA})
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
# shellcheck source=scripts/apt-wait.sh
. "$(dirname "$0")/apt-wait.sh"
apt_get update -qq
apt_get install -y -qq "${missing[@]}"
