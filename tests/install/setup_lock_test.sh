#!/usr/bin/env bash
# scripts/setup.sh while another program holds the package manager's locks
# (the dpkg front-end lock and the package lists' lock, as an apt run right
# after a fresh install does): it waits for them and then installs what is
# missing. The missing package is a tiny one from Debian's archive, taken
# away again at the end.
set -euo pipefail
top=$1
package=hello
hold=15

if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  echo "SKIP: installing a package needs root or sudo without a password"
  exit 77
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  echo "SKIP: $package is installed already, so setup would have nothing to wait for"
  exit 77
fi
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

work=$(mktemp -d)
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 purge -y -qq "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The same kind of lock apt and dpkg take (fcntl record locks), held for
# $hold seconds; "held" appears once both are taken.
"${sudo[@]}" python3 - "$work/held" "$hold" <<'PY' &
import fcntl, sys, time
locks = [open(path, "a") for path in ("/var/lib/dpkg/lock-frontend", "/var/lib/apt/lists/lock")]
for f in locks:
    fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[1], "w").close()
time.sleep(float(sys.argv[2]))
PY
holder=$!
for _ in $(seq 1 100); do
  [ -e "$work/held" ] && break
  sleep 0.1
done
[ -e "$work/held" ] || { echo "FAIL: the locks were not taken"; exit 1; }

start=$SECONDS
if ! OSTREL_SETUP_EXTRA=$package "$top/scripts/setup.sh" >"$work/setup.log" 2>&1; then
  cat "$work/setup.log"
  echo "FAIL: setup.sh failed while the lock was held"
  exit 1
fi
took=$((SECONDS - start))
cat "$work/setup.log"
grep -q "waiting for it to finish" "$work/setup.log" || { echo "FAIL: setup.sh did not say it was waiting"; exit 1; }
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
  || { echo "FAIL: $package was not installed"; exit 1; }
# It cannot have finished before the locks were given back.
[ "$took" -ge $((hold - 2)) ] || { echo "FAIL: setup.sh finished after $took s, before the lock was free"; exit 1; }
echo "PASS: setup.sh waited for the lock and installed $package after $took s"
