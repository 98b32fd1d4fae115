#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program alone (no tests,
# no benchmarks) in build-package/, with Debian's hardening flags, then
# CPack. Leaves build-package/ostrel_<version>_amd64.deb and prints its path.
# Install it with: apt-get install ./build-package/ostrel_<version>_amd64.deb
# (as root, or through sudo). OSTREL_JOBS sets the number of build jobs (the
# machine's core count unless set).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-package"
# shellcheck source=scripts/jobs.sh
. "$top/scripts/jobs.sh"
"$top/scripts/setup.sh"

# The flags Debian builds its own packages with (fortify, stack protector,
# read-only relocations, immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF -DOSTREL_SANITIZE=OFF -DOSTREL_FUZZ=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$out" --parallel "$jobs"
rm -f "$out"/ostrel_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/ostrel_*_amd64.deb)
echo "$deb"
