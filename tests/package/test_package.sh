#!/usr/bin/env bash
# The installable package: unpacked into a throw-away root (dpkg -x), its
# program is started offscreen with a throw-away HOME. It must make its data
# folders and database in the user's data folder and write nothing beside the
# executable; the desktop entry, the icons and the metainfo must be in place.
#
# The package is made by scripts/package (scripts/test runs it first) into
# $KELVO_PACKAGE_DIR. Exit code 77 (skipped) only when the package tools are
# missing on this machine.
set -uo pipefail
dir="${KELVO_PACKAGE_DIR:?KELVO_PACKAGE_DIR is not set}"
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: dpkg-deb is not installed, the package cannot be unpacked"
  exit 77
fi
deb="$(ls "$dir"/kelvo-studio-manager_*.deb 2>/dev/null | head -n 1)"
if [ -z "$deb" ]; then
  if ! command -v cpack >/dev/null 2>&1 || ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
    echo "SKIP: the package tools (cpack, dpkg-shlibdeps) are missing, so no package was made"
    exit 77
  fi
  echo "FAIL: no package in $dir: run scripts/package (scripts/test does)"
  exit 1
fi

work="$(mktemp -d)"
app_pid=""
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

root="$work/root"
home="$work/home"
mkdir -p "$root" "$home"
dpkg -x "$deb" "$root" || fail "dpkg -x could not unpack $deb"

exe="$root/usr/bin/kelvo-studio-manager"
[ -x "$exe" ] || fail "no executable at usr/bin/kelvo-studio-manager"
for f in usr/share/applications/kelvo-studio-manager.desktop \
         usr/share/metainfo/studio.kelvo.StudioManager.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/kelvo-studio-manager.svg \
         usr/share/icons/hicolor/256x256/apps/kelvo-studio-manager.png \
         usr/share/kelvo-studio-manager/assets/icons/add.svg \
         usr/share/doc/kelvo-studio-manager/copyright; do
  [ -s "$root/$f" ] || fail "missing $f"
done
grep -q '^Categories=.*Office;' "$root/usr/share/applications/kelvo-studio-manager.desktop" \
  || fail "the desktop entry is not in the Office category"
grep -q '^Comment\[uk\]=' "$root/usr/share/applications/kelvo-studio-manager.desktop" \
  || fail "the desktop entry has no Ukrainian comment"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$root/usr/share/applications/kelvo-studio-manager.desktop" \
    || fail "desktop-file-validate refused the desktop entry"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/studio.kelvo.StudioManager.metainfo.xml" \
    || fail "appstreamcli refused the metainfo"
fi
grep -q '<launchable type="desktop-id">kelvo-studio-manager.desktop</launchable>' \
  "$root/usr/share/metainfo/studio.kelvo.StudioManager.metainfo.xml" \
  || fail "the metainfo does not launch the desktop entry"
dpkg-deb -f "$deb" Depends | grep -q 'qt6-translations-l10n' \
  || fail "the package does not depend on Qt's Ukrainian translations"
size="$(file -b "$root/usr/share/icons/hicolor/256x256/apps/kelvo-studio-manager.png" 2>/dev/null || true)"
case "$size" in
  *"256 x 256"*|"") ;;
  *) fail "the raster icon is not 256 x 256: $size" ;;
esac

# The installed program, with nothing of the user's environment.
before="$(cd "$root" && find . | sort)"
env -i PATH="/usr/bin:/bin" HOME="$home" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" TMPDIR="$work" \
  "$exe" >"$work/app.log" 2>&1 &
app_pid=$!
data="$home/.local/share/kelvo-studio-manager/data"
for _ in $(seq 300); do
  [ -s "$data/db/app.sqlite" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; fail "the installed program ended at start"; }
for d in "$data" "$data/db" "$data/docs" "$data/media" "$data/media/voice_actors" "$data/backups"; do
  [ -d "$d" ] || fail "no folder $d"
done
[ -s "$data/db/app.sqlite" ] || fail "no database in $data/db"
kill "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=""

after="$(cd "$root" && find . | sort)"
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after"); fail "the program wrote into its installed folders"; }
echo "PASS: installed program keeps its data in $data"
