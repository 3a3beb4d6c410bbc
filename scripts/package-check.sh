#!/bin/sh
# Makes the Debian package from a finished build and checks it the way a
# packager and a user meet it:
#   - lintian --pedantic reports no error and no warning (E: and W: lines
#     fail the check; I: and P: lines are shown and allowed, see
#     docs/install.md for the ones the package keeps);
#   - unpacked into a throwaway root (dpkg -x: nothing is installed), the
#     command of the desktop entry, started as a launcher starts it (in a
#     fresh, empty home folder, no settings), plays the installed production
#     headless for a few frames, captures them into the home's pictures
#     folder and writes nothing anywhere else.
# Usage: scripts/package-check.sh [BUILD_DIR]   (default: build)
# The build must be complete (cmake --build BUILD_DIR), with the sample
# production. The .deb stays in BUILD_DIR.
set -eu
cd "$(dirname "$0")/.."
BUILD=$(cd "${1:-build}" && pwd)
FRAMES=5

fail() {
    echo "package-check: $*" >&2
    exit 1
}

command -v lintian >/dev/null || fail "lintian is missing (./scripts/setup.sh installs it)"
[ -f "$BUILD/production/invitation.far" ] || fail "$BUILD has no sample production: build it first"

rm -f "$BUILD"/varneth_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log" >&2; fail "cpack failed"; }
set -- "$BUILD"/varneth_*.deb
[ -f "$1" ] || fail "cpack made no .deb"
DEB=$1
echo "package-check: $DEB"

# lintian reports each finding on one line, its kind first.
REPORT="$BUILD/lintian.txt"
lintian --pedantic --display-info --tag-display-limit 0 "$DEB" >"$REPORT" 2>&1 || true
cat "$REPORT"
if grep -q '^[EW]: ' "$REPORT"; then
    fail "lintian reports errors or warnings (above)"
fi

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/varneth-package-XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT INT TERM
ROOT="$SCRATCH/root"
HOME_DIR="$SCRATCH/home"
mkdir -p "$ROOT" "$HOME_DIR" "$SCRATCH/runtime"
chmod 700 "$SCRATCH/runtime"
dpkg -x "$DEB" "$ROOT"
[ -f "$ROOT/usr/share/varneth/invitation.far" ] || fail "the package holds no production"
find "$ROOT" | sort >"$SCRATCH/before.txt"

# The desktop entry's command without its field codes (%f: no file when
# started from the menu). With no Path key a launcher starts it in the home
# folder, which holds no production.
DESKTOP="$ROOT/usr/share/applications/varneth.desktop"
EXEC=$(sed -n 's/^Exec=//p' "$DESKTOP" | sed 's/ *%[fFuU]//g')
PROGRAM=${EXEC%% *}
[ -x "$ROOT/usr/bin/$PROGRAM" ] || fail "the desktop entry runs $PROGRAM, which the package does not install"
! grep -q '^Path=' "$DESKTOP" || fail "the desktop entry sets a working folder"
cd "$HOME_DIR"
status=0
env -u XDG_PICTURES_DIR -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$HOME_DIR" XDG_RUNTIME_DIR="$SCRATCH/runtime" SDL_AUDIODRIVER=dummy PATH="$ROOT/usr/bin:$PATH" \
    $EXEC --headless --capture --frames "$FRAMES" >"$SCRATCH/player.txt" 2>&1 || status=$?
cat "$SCRATCH/player.txt"
[ "$status" -eq 0 ] || fail "the installed player ended with code $status"

SHOTS="$HOME_DIR/Pictures/varneth/screenshots"
count=$(find "$SHOTS" -name 'shot*.bmp' 2>/dev/null | wc -l)
[ "$count" -eq "$FRAMES" ] || fail "$count of $FRAMES frames in $SHOTS"
[ "$(ls -A "$HOME_DIR")" = Pictures ] || fail "the player wrote into the home folder besides Pictures"
find "$ROOT" | sort | cmp -s - "$SCRATCH/before.txt" || fail "the player wrote into the install"
echo "package-check: lintian clean; the installed player played $FRAMES frames into $SHOTS"
