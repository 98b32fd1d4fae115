#!/usr/bin/env bash
# The README's line that installs the Debian package, run as it stands: as
# root on a machine without sudo it runs apt-get itself, as another user it
# runs apt-get through sudo. id, sudo and apt-get are stand-ins on a PATH of
# their own that write down how they were called.
# Usage: readme_install_test.sh SOURCE_DIR VERSION
set -euo pipefail
src=$1 version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

deb="./build-package/ostrel_${version}_amd64.deb"
line=$(grep -F "apt-get install $deb" "$src/README.md" || true)
[ "$(wc -l <<<"$line")" -eq 1 ] && [ -n "$line" ] || { echo "FAIL: no single install line for $deb in the README" >&2; exit 1; }

# uid, whether sudo is there, what must have run
cases="0 no apt-get install $deb
0 yes apt-get install $deb
1000 yes sudo apt-get install $deb"
while read -r uid has_sudo want; do
  bin=$work/bin-$uid-$has_sudo
  mkdir -p "$bin"
  printf '#!/bin/bash\n[ "$1" = -u ] && echo %s\n' "$uid" >"$bin/id"
  printf '#!/bin/bash\necho "apt-get $*" >>"%s/calls"\n' "$work" >"$bin/apt-get"
  if [ "$has_sudo" = yes ]; then
    printf '#!/bin/bash\necho -n "sudo " >>"%s/calls"\nexec "$@"\n' "$work" >"$bin/sudo"
  fi
  chmod +x "$bin"/*
  rm -f "$work/calls"
  # Nothing but the stand-ins on the PATH: the machine's own sudo is not found.
  status=0
  env -i PATH="$bin" /bin/bash -c "$line" >"$work/out" 2>&1 || status=$?
  what="uid $uid, sudo $has_sudo"
  [ "$status" -eq 0 ] || bad "$what: the line failed with status $status: $(cat "$work/out")"
  got=$(cat "$work/calls" 2>/dev/null || true)
  [ "$got" = "$want" ] || bad "$what: ran '$got', not '$want'"
done <<<"$cases"

[ "$fail" -eq 0 ] && echo "PASS: the README's install line runs as root and through sudo"
exit "$fail"
