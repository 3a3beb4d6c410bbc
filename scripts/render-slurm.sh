#!/bin/sh
# Exports the production in the current directory as SEGMENTS pieces on a
# Slurm cluster and joins them into OUT:
#
#   render-slurm.sh OUT SEGMENTS [SBATCH OPTIONS...]
#
# The pieces are one job array, task i exporting piece i's --from/--to (the
# split of render-segments.sh, from scripts/segment-spans.sh); the join
# (varneth-join) is a second job that starts once every task has ended well
# (afterok) and is cancelled when one cannot. SBATCH OPTIONS (--partition,
# --account, --time, ...) go to both jobs. Every node needs the production's
# folder and OUT's folder at the same paths as here (a shared file system),
# and the player and varneth-join at the same paths.
#
# Retries: a task whose export fails runs it again itself, up to
# VARNETH_SLURM_TRIES runs in all (default 3), at once and on the node it
# has; the tasks are submitted with --requeue, so that Slurm puts a task
# whose node fails or is taken back into the queue. (A task requeueing
# itself with scontrol would wait out Slurm's requeue delay of about two
# minutes first.) Each task's log keeps every try.
#
# VARNETH_EXPORT_OPTIONS passes export options to every piece (--size WxH,
# --fps N, --from S, --to S, --crf Q, --aa N, --motion-blur S). VARNETH and VARNETH_JOIN name the
# programs (default: build/varneth and build/varneth-join of this checkout,
# else varneth and varneth-join on the PATH). Pieces and logs go to a
# directory ".segments-*" beside OUT; the join removes the pieces when it
# succeeds and keeps them when it fails. The script ends once the jobs are
# submitted: it prints their ids and how to follow them.
set -eu

HERE=$(cd "$(dirname "$0")/.." && pwd)
"$HERE/scripts/segment-spans.sh" --check "render-slurm.sh OUT SEGMENTS [SBATCH OPTIONS...]" "$@"
OUT=$1
SEGMENTS=$2
shift 2
pick() {
    if [ -x "$HERE/build/$1" ]; then echo "$HERE/build/$1"; else command -v "$1" || echo "$1"; fi
}
absolute() {
    case "$1" in
        /*) echo "$1" ;;
        *) echo "$(pwd)/$1" ;;
    esac
}
VARNETH=$(absolute "${VARNETH:-$(pick varneth)}")
VARNETH_JOIN=$(absolute "${VARNETH_JOIN:-$(pick varneth-join)}")
OPTIONS=${VARNETH_EXPORT_OPTIONS:-}
TRIES=${VARNETH_SLURM_TRIES:-3}
case "$TRIES" in
    ''|0|*[!0-9]*) echo "render-slurm: VARNETH_SLURM_TRIES must be a count from 1" >&2; exit 2 ;;
esac
OUT=$(absolute "$OUT")
PRODUCTION=$(pwd)
# The jobs' scripts quote every path in single quotes.
for path in "$OUT" "$PRODUCTION" "$VARNETH" "$VARNETH_JOIN" "$OPTIONS"; do
    case "$path" in
        *\'*) echo "render-slurm: paths and options with a single quote are not supported: $path" >&2; exit 2 ;;
    esac
done

# Pieces and logs go beside OUT, on the shared file system.
WORK=$(mktemp -d "$(dirname "$OUT")/.segments-XXXXXX")
LIST="$WORK/pieces"
# shellcheck disable=SC2086  # the options are meant to split
SPAN=$("$HERE/scripts/segment-spans.sh" "$VARNETH" "$SEGMENTS" "$LIST" $OPTIONS) || { rm -rf "$WORK"; exit 1; }
read -r FIRST END FPS SEGMENTS <<SPAN
$SPAN
SPAN

# A task: its line of the list and its export, tried again where it fails.
cat > "$WORK/piece.sh" <<TASK
#!/bin/sh
set -u
line=\$(sed -n "\$((SLURM_ARRAY_TASK_ID + 1))p" '$LIST')
set -- \$line
[ \$# -eq 3 ] || { echo "render-slurm: no piece \$SLURM_ARRAY_TASK_ID in $LIST" >&2; exit 1; }
cd '$PRODUCTION' || exit 1
try=1
while :; do
    echo "render-slurm: piece \$1 from \$2 s to \$3 s, try \$try of $TRIES on \$(hostname) (requeued \${SLURM_RESTART_COUNT:-0} times)"
    # --from/--to after the options: the last of each wins.
    if '$VARNETH' --export '$WORK'/piece\$1.mkv $OPTIONS --from "\$2" --to "\$3"; then exit 0; fi
    [ "\$try" -lt $TRIES ] || break
    echo "render-slurm: piece \$1 failed; trying again" >&2
    try=\$((try + 1))
done
echo "render-slurm: piece \$1 failed $TRIES times" >&2
exit 1
TASK

PIECES=""
while read -r index _; do
    PIECES="$PIECES '$WORK/piece$index.mkv'"
done < "$LIST"
cat > "$WORK/join.sh" <<JOIN
#!/bin/sh
set -u
if '$VARNETH_JOIN' '$OUT'$PIECES; then
    rm -f '$WORK'/piece*.mkv '$LIST'
    echo "render-slurm: wrote $OUT"
else
    echo "render-slurm: the join failed; the pieces are kept in $WORK" >&2
    exit 1
fi
JOIN
chmod +x "$WORK/piece.sh" "$WORK/join.sh"

echo "render-slurm: frames $FIRST to $END at $FPS per second in $SEGMENTS pieces"
# "$@" is left with the sbatch options.
ARRAY=$(sbatch --parsable --job-name=varneth-pieces --array=0-$((SEGMENTS - 1)) --requeue \
    --chdir="$PRODUCTION" --output="$WORK/piece-%a.log" --open-mode=append "$@" "$WORK/piece.sh") ||
    { echo "render-slurm: sbatch refused the pieces; nothing was submitted" >&2; rm -rf "$WORK"; exit 1; }
ARRAY=${ARRAY%%;*}
JOIN=$(sbatch --parsable --job-name=varneth-join --dependency=afterok:"$ARRAY" --kill-on-invalid-dep=yes \
    --chdir="$PRODUCTION" --output="$WORK/join.log" "$@" "$WORK/join.sh") ||
    { echo "render-slurm: sbatch refused the join; cancelling the pieces (job $ARRAY)" >&2; scancel "$ARRAY"; exit 1; }
JOIN=${JOIN%%;*}

cat <<DONE
render-slurm: pieces: job array $ARRAY (tasks 0-$((SEGMENTS - 1))); join: job $JOIN, after all of them
  follow:  squeue -j $ARRAY,$JOIN
  history: sacct -j $ARRAY,$JOIN --format=JobID,JobName,State,ExitCode,Restarts,NodeList
  logs:    $WORK/piece-N.log (task N), $WORK/join.log
  cancel:  scancel $ARRAY $JOIN
OUT:       $OUT once job $JOIN has ended well
DONE
