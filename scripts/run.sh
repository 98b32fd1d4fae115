#!/usr/bin/env bash
# Sets up, builds and starts ostrel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target ostrel
# Started from here the program asks no router unless told to: set
# OSTREL_ROUTER=on (or point OSTREL_UPNP_URL / OSTREL_NATPMP_GATEWAY somewhere).
export OSTREL_ROUTER="${OSTREL_ROUTER-off}"
exec "$top/build/ostrel" "$@"
