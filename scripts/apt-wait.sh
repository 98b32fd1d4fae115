# Sourced by the setup scripts: apt_get runs apt-get (through sudo when not
# root) and, while another apt or dpkg run holds the package manager's lock
# (an unattended upgrade right after a fresh install, say), waits for it
# instead of failing. OSTREL_APT_LOCK_WAIT caps the wait in seconds (30
# minutes unless set). Any other failure is returned as it is.

apt_sudo=()
if [ "$(id -u)" -ne 0 ]; then
  apt_sudo=(sudo)
fi

apt_lock_held() {
  grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock (the )?(administration )?directory' "$1"
}

apt_get() {
  local deadline=$((SECONDS + ${OSTREL_APT_LOCK_WAIT:-1800})) errors status told=0
  errors=$(mktemp)
  while :; do
    status=0
    # DPkg::Lock::Timeout makes apt itself wait for the dpkg lock; the loop
    # covers the package lists' lock and any apt that gives up anyway.
    "${apt_sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" 2>"$errors" || status=$?
    if [ "$status" -ne 0 ] && apt_lock_held "$errors" && [ "$SECONDS" -lt "$deadline" ]; then
      if [ "$told" -eq 0 ]; then
        echo "setup: another program is using the package manager; waiting for it to finish" >&2
        told=1
      fi
      sleep 5
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
  done
}
