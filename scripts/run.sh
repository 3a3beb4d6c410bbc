#!/bin/sh
# Sets up the machine, builds everything and plays the production: in a window
# when there is a display, otherwise headless, capturing 400 frames as BMP
# files. Extra arguments go to the player (options first, then an optional
# object file for viewer mode).
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
./scripts/setup.sh

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"

# The player reads its data relative to the working directory: the sample
# production built into build/production, else the repository's own data/.
DATA="$ROOT"
if [ -d build/production/data ] || [ -f build/production/invitation.far ]; then
    DATA="$ROOT/build/production"
fi
cd "$DATA"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$ROOT/build/varneth" "$@"
fi

echo "run: no display; rendering off-screen and capturing 400 frames"
before=0
if [ -d screenshots ]; then before=$(ls screenshots | grep -c '^shot[0-9]*\.bmp$' || true); fi
"$ROOT/build/varneth" --headless --capture --frames 400 "$@"
after=$(ls screenshots 2>/dev/null | grep -c '^shot[0-9]*\.bmp$' || true)
echo "run: $((after - before)) frames written to $DATA/screenshots/ (shot<N>.bmp, 25 ms of demo time apart)"
