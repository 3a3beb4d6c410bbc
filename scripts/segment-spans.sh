#!/bin/sh
# The pieces of an export, for the segment scripts (render-segments.sh,
# render-slurm.sh):
#
#   segment-spans.sh --check "NAME.sh OUT SEGMENTS ..." OUT SEGMENTS ...
#       exits 2, saying why as NAME (or giving the usage line), unless OUT
#       ends in .mp4 or .mkv and SEGMENTS is a count from 1 to 63
#   segment-spans.sh VARNETH SEGMENTS LIST [EXPORT OPTIONS...]
#       asks the player which frames the export with those options covers
#       (--print-span), splits them into SEGMENTS runs of whole frames (fewer
#       when there are fewer frames), writes one line "INDEX FROM TO" a
#       piece to LIST (INDEX from 0000, FROM and TO in seconds with enough
#       digits to round back to their frames exactly) and prints
#       "FIRST END FPS PIECES"
set -eu

if [ "${1:-}" = --check ]; then
    [ $# -ge 4 ] || { echo "usage: ${2:-segment-spans.sh --check USAGE OUT SEGMENTS}" >&2; exit 2; }
    name=${2%%.sh*}
    set -- "$1" "$name" "$3" "$4"
    case "$4" in
        ''|*[!0-9]*) echo "$2: SEGMENTS must be a count, not \"$4\"" >&2; exit 2 ;;
    esac
    # varneth-join takes up to 63 pieces on its command line.
    if [ "$4" -lt 1 ] || [ "$4" -gt 63 ]; then
        echo "$2: from 1 to 63 pieces" >&2
        exit 2
    fi
    case "$3" in
        *.mp4|*.MP4|*.mkv|*.MKV) ;;
        *) echo "$2: OUT must end in .mp4 or .mkv (the pieces' H.264 pictures are copied into it)" >&2
           exit 2 ;;
    esac
    exit 0
fi

[ $# -ge 3 ] || { echo "usage: segment-spans.sh VARNETH SEGMENTS LIST [EXPORT OPTIONS...]" >&2; exit 2; }
VARNETH=$1
SEGMENTS=$2
LIST=$3
shift 3

# shellcheck disable=SC2046  # the three numbers are meant to split
set -- $("$VARNETH" --print-span "$@")
[ $# -eq 3 ] || { echo "segment-spans: the player did not say which frames to export" >&2; exit 1; }
FIRST=$1
END=$2
FPS=$3
FRAMES=$((END - FIRST))
if [ "$SEGMENTS" -gt "$FRAMES" ]; then SEGMENTS=$FRAMES; fi

: > "$LIST"
i=0
while [ "$i" -lt "$SEGMENTS" ]; do
    a=$((FIRST + FRAMES * i / SEGMENTS))
    b=$((FIRST + FRAMES * (i + 1) / SEGMENTS))
    awk -v i="$i" -v a="$a" -v b="$b" -v r="$FPS" 'BEGIN { printf "%04d %.9f %.9f\n", i, a / r, b / r }' >> "$LIST"
    i=$((i + 1))
done
echo "$FIRST $END $FPS $SEGMENTS"
