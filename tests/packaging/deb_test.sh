#!/usr/bin/env bash
# Builds the player's package from a release configure of its own, checks what
# it holds, and, as root in CI (or with EF_PACKAGING_INSTALL=1), installs it into
# this system, starts the installed launcher under Xvfb, and removes it again.
# Usage: deb_test.sh SOURCE_DIR
# EF_PACKAGING_WORKDIR=DIR keeps the build in DIR for another run.
set -euo pipefail
export LC_ALL=C.UTF-8
SRC=$(cd "$1" && pwd)
SITE=https://play.emberfold.example
TITLE='Emberfold: сервер minecraft за туманной рекой'
ICON_SIZES=(16 32 48 64 128 256)

say() { printf '== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

keep=${EF_PACKAGING_WORKDIR:-}
if [ -n "$keep" ]; then
  mkdir -p "$keep" && work=$(cd "$keep" && pwd)
  rm -rf "$work/build/package" "$work/root" "$work/home"
else
  work=$(mktemp -d)
fi
installed_here=0
launcher_pid='' xvfb_pid='' dbus_pid='' proxy_pid=''
cleanup() {
  [ -n "$launcher_pid" ] && kill -- "-$launcher_pid" 2>/dev/null || true
  [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null || true
  if [ "$installed_here" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 emberfold-launcher >/dev/null 2>&1 || true
  fi
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

# --- build and package
say "configuring a release build in $work/build"
cmake -S "$SRC" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DEMBERFOLD_SITE_URL=$SITE -DEMBERFOLD_BUILD_TESTS=OFF -DEMBERFOLD_BUILD_BENCH=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }
say "building the launcher"
ninja -C "$work/build" -j2 emberfold-launcher ui_dist >"$work/build.log" 2>&1 \
  || { tail -50 "$work/build.log"; fail "build failed"; }
say "packaging"
(cd "$work/build" && cpack) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }

shopt -s nullglob
debs=("$work"/build/package/*.deb)
[ ${#debs[@]} = 1 ] || fail "expected one package, found: ${debs[*]:-none}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "emberfold-launcher_1.0.0_${arch}.deb" ] || fail "unexpected package file name $(basename "$deb")"

# --- what the package holds: exactly these files (directories aside)
expected=$(
  {
    echo ./usr/bin/emberfold-launcher
    echo ./usr/share/applications/emberfold-launcher.desktop
    for n in "${ICON_SIZES[@]}"; do echo "./usr/share/icons/hicolor/${n}x${n}/apps/emberfold-launcher.png"; done
  } | sort)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "package contents differ from the expected set (above: - expected, + found)"
fi
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/emberfold-launcher" { print $1 }')
[ "$mode" = -rwxr-xr-x ] || fail "the executable is installed as '$mode', not -rwxr-xr-x"

# --- control fields: field | expected value
while IFS='|' read -r field want; do
  got=$(dpkg-deb -f "$deb" "$field")
  [ "$got" = "$want" ] || fail "control field $field is '$got', expected '$want'"
done <<EOF
Package|emberfold-launcher
Version|1.0.0
Section|games
Maintainer|Emberfold developers
Architecture|$arch
EOF
depends=$(dpkg-deb -f "$deb" Depends)
# dpkg-shlibdeps ran: the runtime libraries behind the window and the HTTP client are named.
for lib in libc6 libwx libcurl; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
grep -qP '[\x{0400}-\x{04FF}]' <<<"$description" || fail "Description has no Russian text: $description"

# --- the unpacked files themselves
dpkg-deb -x "$deb" "$work/root"
out=$(desktop-file-validate "$work/root/usr/share/applications/emberfold-launcher.desktop" 2>&1) \
  && [ -z "$out" ] || fail "desktop-file-validate: $out"
for n in "${ICON_SIZES[@]}"; do
  got=$(identify -format '%m %wx%h' "$work/root/usr/share/icons/hicolor/${n}x${n}/apps/emberfold-launcher.png")
  [ "$got" = "PNG ${n}x${n}" ] || fail "icon ${n}x${n} is '$got'"
done
say "package contents, control fields and files are as expected"

# --- install into this system and start it
if [ "$(id -u)" != 0 ] || { [ "${CI:-}" != true ] && [ "${EF_PACKAGING_INSTALL:-}" != 1 ]; }; then
  say "install step skipped (runs as root with CI=true or EF_PACKAGING_INSTALL=1)"
  exit 0
fi

say "installing $deb"
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt-get install failed"; }
[ -x /usr/bin/emberfold-launcher ] || fail "/usr/bin/emberfold-launcher missing after install"

mkdir -p "$work/home"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
display=:$(head -n1 "$work/display")

# A private session bus, so that nothing is started on the machine's own.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
bus_address=$(sed -n 1p <<<"$bus")
dbus_pid=$(sed -n 2p <<<"$bus")

# The launcher's requests go through a recording proxy: no network is needed,
# and it shows which site the installed build talks to.
rm -f "$work/proxy.port" "$work/proxy.log"
python3 "$(dirname "$0")/proxy_recorder.py" "$work/proxy.port" "$work/proxy.log" &
proxy_pid=$!
for _ in $(seq 100); do [ -s "$work/proxy.port" ] && break; sleep 0.1; done
[ -s "$work/proxy.port" ] || fail "the recording proxy did not start"
proxy=http://127.0.0.1:$(cat "$work/proxy.port")

say "starting /usr/bin/emberfold-launcher on $display"
env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$display" LANG=C.UTF-8 \
  DBUS_SESSION_BUS_ADDRESS="$bus_address" NO_AT_BRIDGE=1 \
  https_proxy="$proxy" http_proxy="$proxy" no_proxy= \
  setsid /usr/bin/emberfold-launcher >"$work/launcher.log" 2>&1 &
launcher_pid=$!

window_with_title() {
  local id name
  for id in $(DISPLAY=$display xwininfo -root -tree | grep -oE '^ +0x[0-9a-f]+'); do
    name=$(DISPLAY=$display xprop -id "$id" _NET_WM_NAME 2>/dev/null) || continue
    if [ "$name" = "_NET_WM_NAME(UTF8_STRING) = \"$TITLE\"" ]; then
      echo "$id"; return 0
    fi
  done
  return 1
}
window=''
for _ in $(seq 120); do
  kill -0 "$launcher_pid" 2>/dev/null || { cat "$work/launcher.log"; fail "the launcher exited before its window appeared"; }
  window=$(window_with_title) && break
  sleep 0.5
done
[ -n "$window" ] || { cat "$work/launcher.log"; fail "no window titled '$TITLE' appeared"; }
say "window $window is up"

# It must keep running once shown, not fail a moment later.
sleep 3
kill -0 "$launcher_pid" 2>/dev/null || { cat "$work/launcher.log"; fail "the launcher exited after showing its window"; }
window_with_title >/dev/null || fail "the window disappeared"

# At start the launcher asks the site for news, the manifest and its version.
host=${SITE#https://}
for _ in $(seq 60); do
  grep -qF "CONNECT $host:443 " "$work/proxy.log" 2>/dev/null && break
  sleep 0.5
done
grep -qF "CONNECT $host:443 " "$work/proxy.log" 2>/dev/null \
  || fail "the installed launcher never asked for $host:443; it asked for: $(cat "$work/proxy.log" 2>/dev/null)"
say "the installed launcher talks to $host"

kill -- "-$launcher_pid"
wait "$launcher_pid" 2>/dev/null || true
launcher_pid=''

say "removing the package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 emberfold-launcher >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt-get remove failed"; }
installed_here=0
[ ! -e /usr/bin/emberfold-launcher ] || fail "/usr/bin/emberfold-launcher still there after removal"
say "installed, started and removed"
