#!/usr/bin/env bash
# The Debian package from CPack, checked as a player's machine would get it.
#   package_test.sh build BUILD_DIR                  make it when missing or older than what it holds
#   package_test.sh unpack BUILD_DIR     unpack into a temporary root and run the game there
#   package_test.sh validate BUILD_DIR   lintian, desktop-file-validate, appstreamcli
# The version, names and icon sizes to expect are in BUILD_DIR/packaging/package.env.
# Nothing is installed on the system; 77 means a tool is missing (the test is skipped).
set -euo pipefail
mode=$1 build=$2
newest_deb() { ls -t "$build"/packages/fishgame_*.deb 2>/dev/null | head -n 1 || true; }
deb=$(newest_deb)
# shellcheck source=/dev/null
. "$build/packaging/package.env"
sizes=${sizes//;/ }

case $mode in
build)
  stale=1
  if [ -n "$deb" ]; then
    stale=$(find "$build/src/app/fishgame" "$build/tools/sandbox/fish-sandbox" "$build/packaging" \
              \( -path "$build/packaging/shot-*" -prune \) -o -type f -newer "$deb" -print -quit 2>/dev/null)
  fi
  if [ -n "$stale" ]; then
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$build/packages-cpack.log" 2>&1) \
      || { cat "$build/packages-cpack.log"; exit 1; }
    deb=$(newest_deb)
  fi
  [ -n "$deb" ] || { echo "no package in $build/packages"; exit 1; }
  echo "package: $deb"
  ;;

unpack)
  command -v dpkg-deb >/dev/null || exit 77
  [ -n "$deb" ] || { echo "no package in $build/packages"; exit 1; }
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  fail() { echo "FAIL: $*"; exit 1; }
  game=$root/usr/games/fishgame
  [ -x "$game" ] || fail "no usr/games/fishgame"
  [ -x "$root/usr/libexec/fishgame/fishgame-sandbox" ] || fail "no usr/libexec/fishgame/fishgame-sandbox"
  desktop=$root/usr/share/applications/$id.desktop
  [ -f "$desktop" ] || fail "no desktop entry $id.desktop"
  [ -f "$root/usr/share/metainfo/$id.metainfo.xml" ] || fail "no metainfo"
  [ -f "$root/usr/share/man/man6/fishgame.6.gz" ] || fail "no manual page"
  [ -f "$root/usr/share/doc/fishgame/copyright" ] || fail "no copyright file"
  for s in $sizes; do
    png=$root/usr/share/icons/hicolor/${s}x${s}/apps/$id.png
    [ -f "$png" ] || fail "no ${s}x${s} icon"
    # IHDR width and height, big-endian, at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [ "$dims" = "${s}x${s}" ] || fail "the ${s}x${s} icon is $dims"
  done
  # Nothing points back into the build: no run path, no build folder in the binaries.
  if readelf -d "$game" | grep -qE 'RPATH|RUNPATH'; then fail "fishgame has a run path"; fi
  if grep -qF "$build" "$game"; then fail "fishgame names the build folder $build"; fi

  got=$("$game" --version)
  [ "$got" = "fishgame ($name) $version" ] || fail "--version printed \"$got\""
  grep -qx "Name=$name" "$desktop" || fail "the desktop entry's Name is not \"$name\""
  "$game" --help | grep -q -- '--headless' || fail "--help does not list --headless"

  # The player's folders inside the temporary root, and the unpacked game run from elsewhere.
  mkdir -p "$root/home"
  (cd / && env -i PATH=/usr/bin:/bin HOME="$root/home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
     "$game" --headless --frames 2 --screenshot "$root/frame.png") >"$root/run.log" 2>&1 \
     || { cat "$root/run.log"; fail "the unpacked game did not run"; }
  [ -s "$root/frame.png" ] || fail "no frame drawn"
  [ -f "$root/home/.local/share/fishgame/settings.db" ] || fail "the game kept no settings in its home"
  if grep -q "not found" "$root/run.log"; then cat "$root/run.log"; fail "something was not found"; fi
  "$root/usr/libexec/fishgame/fishgame-sandbox" --help >/dev/null || fail "the sandbox does not start"
  echo "unpacked $deb: fishgame $version ran from $root"
  ;;

validate)
  for t in dpkg-deb lintian desktop-file-validate appstreamcli; do command -v "$t" >/dev/null || exit 77; done
  [ -n "$deb" ] || { echo "no package in $build/packages"; exit 1; }
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  bad=0
  out=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1) || bad=1
  echo "desktop-file-validate: ${out:-clean}"
  [ -z "$out" ] || bad=1
  out=$(appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$id.metainfo.xml" 2>&1) || bad=1
  echo "appstreamcli validate --no-net: $out"
  if grep -qE '^[EWIP]: ' <<<"$out"; then bad=1; fi
  # Errors fail; warnings are shown.
  out=$(lintian --fail-on error --allow-root "$deb" 2>&1) || bad=1
  echo "lintian: ${out:-clean}"
  exit $bad
  ;;
*)
  echo "usage: package_test.sh build|unpack|validate BUILD_DIR ..." >&2
  exit 2
  ;;
esac
