#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what lands
# there: exactly the expected files, a desktop entry and AppStream file that
# their validators accept, icons of the size their folder names, and a manual
# page that man reads without warnings and that names every variable and key;
# the installed program starts from PATH and ends cleanly.
# Usage: install_tree_test.sh BUILD_DIR VERSION APP_ID ICONLOOKUP
set -euo pipefail
build=$1 version=$2 appid=$3 iconlookup=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

sizes=(16 22 24 32 48 64 128 256)
expected=(
  bin/ostrel
  share/applications/"$appid".desktop
  share/doc/ostrel/changelog.gz
  share/doc/ostrel/copyright
  share/icons/hicolor/scalable/apps/"$appid".svg
  share/man/man1/ostrel.1.gz
  share/metainfo/"$appid".metainfo.xml
)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$appid.png"); done
diff -u <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) \
        <(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort) \
  || bad "the installed files differ from the expected list (- expected, + installed)"

[ -x "$prefix/bin/ostrel" ] || bad "bin/ostrel is not executable"

desktop=$prefix/share/applications/$appid.desktop
desktop-file-validate "$desktop" || bad "desktop-file-validate rejects $appid.desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = ostrel ] || bad "the desktop entry does not start ostrel from PATH: Exec=$(key Exec)"
[ "$(key Icon)" = "$appid" ] || bad "the desktop entry's icon is not the application id: Icon=$(key Icon)"
[ "$(key Type)" = Application ] || bad "the desktop entry is not of type Application"

metainfo=$prefix/share/metainfo/$appid.metainfo.xml
appstreamcli validate --no-net "$metainfo" || bad "appstreamcli rejects $appid.metainfo.xml"
grep -q "<id>$appid</id>" "$metainfo" || bad "the AppStream id is not $appid"
grep -q "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" \
  || bad "the AppStream file does not launch $appid.desktop"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" \
  || bad "the AppStream file has no dated release $version"
grep -q '<image>http[^<]*/screenshots/main\.png</image>' "$metainfo" || bad "the AppStream file has no screenshot"
! grep -n '@' "$metainfo" || bad "the AppStream file holds an unreplaced @VARIABLE@"

for s in "${sizes[@]}"; do
  png=$prefix/share/icons/hicolor/${s}x${s}/apps/$appid.png
  file -b "$png" | grep -q "^PNG image data, $s x $s," || bad "${s}x${s} icon is $(file -b "$png")"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$appid.svg" || bad "the scalable icon is no SVG"
# The name in the desktop entry finds every size through the icon theme. The
# theme's description comes from the system (hicolor-icon-theme), in a
# folder of its own, so that an icon installed there cannot count.
mkdir -p "$prefix/theme/hicolor"
cp /usr/share/icons/hicolor/index.theme "$prefix/theme/hicolor/"
found=$("$iconlookup" "$(key Icon)" "$prefix/share/icons" "$prefix/theme" | tr '\n' ' ') \
  || bad "the icon theme has no icon $(key Icon)"
want=""
for s in "${sizes[@]}"; do want+="${s}x${s} "; done
[ "$found" = "$want" ] || bad "the icon theme offers $found for $(key Icon), not $want"

man=$prefix/share/man/man1/ostrel.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null)
[ -z "$warnings" ] || bad "man warns about ostrel.1: $warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man" 2>/dev/null)
grep -q "Ostrel $version" <<<"$page" || bad "the manual page does not carry version $version"
for word in OSTREL_LOGIN_HOST OSTREL_LOGIN_PORT OSTREL_LISTEN_BASE OSTREL_UPNP_URL OSTREL_NATPMP_GATEWAY \
            OSTREL_ROUTER Tesmarin.conf ReplacePort LoginServer ForwardPort KeepRunning "Login Server" \
            login.example.net:5190 "Show Ostrel" "Start Ostrel at Log-in" "Keep Running When Closed" --help --version; do
  grep -qF -- "$word" <<<"$page" || bad "the manual page does not mention $word"
done

zcat "$prefix/share/doc/ostrel/changelog.gz" | head -n 1 | grep -q "^ostrel ($version) " \
  || bad "the changelog does not open with version $version"

# The installed program starts from PATH, headless, and ends on SIGTERM with
# status 0. It asks no router and connects nowhere, as no client comes; the
# listening ports may be taken by parallel tests, which it only logs.
mkdir "$prefix/config" "$prefix/runtime"
chmod 700 "$prefix/runtime"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$prefix/bin:$PATH" \
  XDG_CONFIG_HOME="$prefix/config" XDG_RUNTIME_DIR="$prefix/runtime" \
  OSTREL_ROUTER=off OSTREL_LOGIN_HOST=127.0.0.1 OSTREL_LOGIN_PORT=9 OSTREL_LISTEN_BASE=$((20000 + $$ % 9000)) \
  ostrel >"$prefix/run.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2} Sockets Listening$' "$prefix/run.log" && break
  sleep 0.1
done
if grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2} Sockets Listening$' "$prefix/run.log"; then
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  [ $status -eq 0 ] || bad "the installed ostrel ended with status $status on SIGTERM"
else
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  bad "the installed ostrel did not start: $(cat "$prefix/run.log")"
fi

[ $fail -eq 0 ] && echo "install tree under $prefix: all checks passed"
exit $fail
