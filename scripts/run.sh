#!/bin/sh
# Sets up the machine, builds everything and plays the production: in a window
# when there is a display, otherwise by exporting the whole production, with
# its music, as the video production.mp4 beside its data
# (build/production/production.mp4). Extra arguments go to the player: in a
# window its options, then an optional object file for viewer mode; without
# a display the export's options (--size WxH, --fps N, --from S, --to S,
# --crf Q).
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

echo "run: no display; exporting the production to $DATA/production.mp4"
exec "$ROOT/build/varneth" --export production.mp4 "$@"
