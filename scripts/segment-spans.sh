#!/bin/sh
# The pieces of an export for the segment scripts (render-segments.sh,
# render-slurm.sh):
#
#   segment-spans.sh VARNETH SEGMENTS [EXPORT OPTIONS...]
#
# Asks the player which frames the export with those options covers
# (--print-span) and splits them into SEGMENTS runs of whole frames (fewer
# when there are fewer frames). Prints "FIRST END FPS PIECES", then one line
# "INDEX FROM TO" a piece: INDEX from 0000, FROM and TO in seconds with
# enough digits to round back to their frames exactly.
set -eu

[ $# -ge 2 ] || { echo "usage: segment-spans.sh VARNETH SEGMENTS [EXPORT OPTIONS...]" >&2; exit 2; }
VARNETH=$1
SEGMENTS=$2
shift 2

# shellcheck disable=SC2046  # the three numbers are meant to split
set -- $("$VARNETH" --print-span "$@")
[ $# -eq 3 ] || { echo "segment-spans: the player did not say which frames to export" >&2; exit 1; }
FIRST=$1
END=$2
FPS=$3
FRAMES=$((END - FIRST))
if [ "$SEGMENTS" -gt "$FRAMES" ]; then SEGMENTS=$FRAMES; fi

echo "$FIRST $END $FPS $SEGMENTS"
i=0
while [ "$i" -lt "$SEGMENTS" ]; do
    a=$((FIRST + FRAMES * i / SEGMENTS))
    b=$((FIRST + FRAMES * (i + 1) / SEGMENTS))
    awk -v i="$i" -v a="$a" -v b="$b" -v r="$FPS" 'BEGIN { printf "%04d %.9f %.9f\n", i, a / r, b / r }'
    i=$((i + 1))
done
