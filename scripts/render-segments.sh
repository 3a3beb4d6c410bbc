#!/bin/sh
# Exports the production in the current directory as SEGMENTS pieces at once
# and joins them into OUT:
#
#   render-segments.sh OUT SEGMENTS [HOSTS...]
#
# Without HOSTS the pieces run on this machine, VARNETH_JOBS at a time
# (default: one per processor). With HOSTS they run over ssh, one at a time
# on each host (GNU parallel's sshlogin syntax: user@host, N/host for N at
# a time, ":" for this machine); every host needs the production in the
# same directory as here and the player at the same path. Each piece is a
# Matroska file (H.264 pictures, FLAC sound) covering whole frames
# --from/--to; varneth-join copies the pictures and encodes the sound once
# for OUT's container (.mp4 or .mkv), so the result has every frame once and
# the sound without a seam.
#
# VARNETH_EXPORT_OPTIONS passes export options to every piece (--size WxH,
# --fps N, --from S, --to S, --crf Q, --aa N, --motion-blur S). VARNETH and VARNETH_JOIN name the
# programs (default: build/varneth and build/varneth-join of this checkout,
# else varneth and varneth-join on the PATH). The pieces are written to a
# directory ".segments-*" beside OUT and removed after the join, or kept
# when it fails.
set -eu

HERE=$(cd "$(dirname "$0")/.." && pwd)
"$HERE/scripts/segment-spans.sh" --check "render-segments.sh OUT SEGMENTS [HOSTS...]" "$@"
OUT=$1
SEGMENTS=$2
shift 2
pick() {
    if [ -x "$HERE/build/$1" ]; then echo "$HERE/build/$1"; else echo "$1"; fi
}
VARNETH=${VARNETH:-$(pick varneth)}
VARNETH_JOIN=${VARNETH_JOIN:-$(pick varneth-join)}
OPTIONS=${VARNETH_EXPORT_OPTIONS:-}
command -v parallel >/dev/null 2>&1 || { echo "render-segments: GNU parallel is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

HOSTS="$*"

# Pieces go beside OUT, by a path that is the same on every host.
WORK=$(dirname "$OUT")/.segments-$$
mkdir -p "$WORK"
LIST="$WORK/pieces"
# shellcheck disable=SC2086  # the options are meant to split
SPAN=$("$HERE/scripts/segment-spans.sh" "$VARNETH" "$SEGMENTS" "$LIST" $OPTIONS) || { rm -rf "$WORK"; exit 1; }
read -r FIRST END FPS SEGMENTS <<SPAN
$SPAN
SPAN

echo "render-segments: frames $FIRST to $END at $FPS per second in $SEGMENTS pieces"
# --from/--to after the options: the last of each wins.
COMMAND="cd '$(pwd)' && mkdir -p '$WORK' && '$VARNETH' --export '$WORK'/piece{1}.mkv $OPTIONS --from {2} --to {3}"
if [ -n "$HOSTS" ]; then
    LOGINS=""
    for h in $HOSTS; do
        case "$h" in
            */*|:) LOGINS="$LOGINS,$h" ;;
            *) LOGINS="$LOGINS,1/$h" ;;
        esac
    done
    parallel --colsep ' ' --line-buffer --tagstring 'piece {1}' --halt now,fail=1 \
        --sshlogin "${LOGINS#,}" --workdir "$(pwd)" --return "$WORK/piece{1}.mkv" --cleanup "$COMMAND" < "$LIST"
else
    parallel --colsep ' ' --line-buffer --tagstring 'piece {1}' --halt now,fail=1 \
        -j "${VARNETH_JOBS:-100%}" "$COMMAND" < "$LIST"
fi

set --
while read -r index _; do
    set -- "$@" "$WORK/piece$index.mkv"
done < "$LIST"
if "$VARNETH_JOIN" "$OUT" "$@"; then
    rm -rf "$WORK"
else
    echo "render-segments: the pieces are kept in $WORK" >&2
    exit 1
fi
