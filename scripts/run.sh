#!/usr/bin/env bash
# Sets up, builds and starts ostrel. OSTREL_JOBS sets the number of build
# jobs (the machine's core count unless set).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/jobs.sh
. "$top/scripts/jobs.sh"
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --parallel "$jobs" --target ostrel
# Started from here the program asks no router unless told to: set
# OSTREL_ROUTER=on (or point OSTREL_UPNP_URL / OSTREL_NATPMP_GATEWAY somewhere).
export OSTREL_ROUTER="${OSTREL_ROUTER-off}"
exec "$top/build/ostrel" "$@"
