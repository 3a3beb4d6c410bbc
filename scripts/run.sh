#!/bin/sh
# Sets up the machine, builds everything and plays the production: in a window
# when there is a display, otherwise headless, capturing the whole production
# (2720 frames, 68 s at 40 frames per second) as BMP files. VARNETH_FRAMES
# sets another frame count. Extra arguments go to the player (options first,
# then an optional object file for viewer mode).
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

# Each 800 x 600 frame is a 1.4 MiB BMP; capture what the disk can hold.
FRAMES=${VARNETH_FRAMES:-2720}
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
fit=$(( (free_kib - 512 * 1024) / 1420 ))
if [ "$fit" -lt "$FRAMES" ]; then
    if [ "$fit" -lt 1 ]; then fit=1; fi
    echo "run: only room for $fit frames on this disk"
    FRAMES=$fit
fi
echo "run: no display; rendering off-screen and capturing $FRAMES frames"
before=0
if [ -d screenshots ]; then before=$(ls screenshots | grep -c '^shot[0-9]*\.bmp$' || true); fi
"$ROOT/build/varneth" --headless --capture --frames "$FRAMES" "$@"
after=$(ls screenshots 2>/dev/null | grep -c '^shot[0-9]*\.bmp$' || true)
echo "run: $((after - before)) frames written to $DATA/screenshots/ (shot<N>.bmp, 25 ms of demo time apart)"
echo "run: make a video with: ffmpeg -framerate 40 -start_number $before -i $DATA/screenshots/shot%d.bmp -i $DATA/data/music/soundtrack.ogg -shortest -pix_fmt yuv420p production.mp4"
