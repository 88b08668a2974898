#!/usr/bin/env bash
# The packaging checks that need no build: the release address check, the
# desktop entry, and that cpack itself refuses a development address before it
# builds or installs anything.
# Usage: checks_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
export LC_ALL=C.UTF-8
SRC=$1
BUILD=$2
CHECK=$SRC/packaging/check-site-url.sh
ENTRY=$BUILD/packaging/emberfold-launcher.desktop

failed=0
bad() { failed=1; printf 'FAIL: %s\n' "$*" >&2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the address check: address | expected exit code
while IFS='|' read -r url want; do
  bash "$CHECK" "$url" >"$work/out" 2>&1
  got=$?
  if [ "$got" != "$want" ]; then
    bad "check-site-url.sh '$url': exit $got, expected $want ($(cat "$work/out"))"
  elif [ "$want" = 1 ] && ! grep -q "packaging refused: EMBERFOLD_SITE_URL is \"$url\"" "$work/out"; then
    bad "check-site-url.sh '$url': refusal does not name the address: $(cat "$work/out")"
  fi
done <<'EOF'
https://play.emberfold.example|0
https://play.emberfold.example:8443|0
https://localhost|0
http://127.0.0.1:8765|1
http://play.emberfold.example|1
HTTPS://play.emberfold.example|1
ftp://play.emberfold.example|1
play.emberfold.example|1
|1
https://|1
https://play.emberfold.example/|1
https://play.emberfold.example/launcher|1
https://play.emberfold.example?x=1|1
https://play emberfold.example|1
https://play.emberfold.example:|1
https://user@play.emberfold.example|1
https://-bad.example|1
EOF
# A line break after the address must not slip past the pattern.
if bash "$CHECK" $'https://play.emberfold.example\nhttp://evil' >/dev/null 2>&1; then
  bad "check-site-url.sh accepted an address with a line break"
fi
if bash "$CHECK" >/dev/null 2>&1; then bad "check-site-url.sh accepted no address"; fi

# --- the desktop entry as the build writes it
if [ ! -f "$ENTRY" ]; then
  bad "no desktop entry at $ENTRY"
else
  if ! out=$(desktop-file-validate "$ENTRY" 2>&1) || [ -n "$out" ]; then bad "desktop-file-validate: $out"; fi
  while IFS= read -r line; do
    grep -qxF -- "$line" "$ENTRY" || bad "desktop entry lacks the line '$line'"
  done <<'EOF'
[Desktop Entry]
Type=Application
Name=Emberfold Launcher
Exec=emberfold-launcher
Icon=emberfold-launcher
Terminal=false
Categories=Game;
EOF
  # The comment is shown to Russian-speaking players: it must be Cyrillic text.
  grep -qP '^Comment=.*[\x{0400}-\x{04FF}]' "$ENTRY" || bad "desktop entry has no Russian Comment"
fi

# --- cpack refuses before building: the project's own CPack configuration with
# the address overridden and nothing to install, so a broken refusal shows as a
# package appearing. address | expected: refused or packaged
if [ ! -f "$BUILD/CPackConfig.cmake" ]; then
  bad "no CPackConfig.cmake in $BUILD"
else
  while IFS='|' read -r url want; do
    out_dir=$work/cpack-$RANDOM
    mkdir -p "$out_dir"
    cat >"$out_dir/config.cmake" <<EOF
include("$BUILD/CPackConfig.cmake")
set(CPACK_EMBERFOLD_SITE_URL "$url")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_PACKAGE_DIRECTORY "$out_dir/out")
EOF
    (cd "$out_dir" && cpack --config config.cmake) >"$out_dir/log" 2>&1
    rc=$?
    debs=$(find "$out_dir/out" -maxdepth 1 -name '*.deb' 2>/dev/null | wc -l)
    if [ "$want" = refused ]; then
      if [ $rc = 0 ] || [ "$debs" != 0 ] || ! grep -q 'packaging refused' "$out_dir/log"; then
        bad "cpack with '$url' was not refused (exit $rc, $debs packages): $(cat "$out_dir/log")"
      fi
    else
      if [ $rc != 0 ] || [ "$debs" != 1 ]; then
        bad "cpack with '$url' did not package (exit $rc, $debs packages): $(cat "$out_dir/log")"
      fi
    fi
  done <<'EOF'
http://127.0.0.1:8765|refused
https://play.emberfold.example/|refused
https://play.emberfold.example|packaged
EOF
fi

if [ "$failed" = 0 ]; then echo "packaging checks: all good"; fi
[ "$failed" = 0 ]
