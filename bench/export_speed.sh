#!/bin/sh
# The export's speed against drawing alone and against the serial export,
# on the sample production (build/production), at 800x600 and 1920x1080,
# 60 frames per second, over its first SECONDS of demo time:
#
#   bench/export_speed.sh [SECONDS]        (default 10)
#
# drawing alone  the player, varneth --headless --watch --frames N --stats:
#                frames drawn and shown off-screen, nothing read back (--watch
#                reads the copy's engine.ini with the size; its clock is
#                real time, so it covers about the same span when it runs
#                near 60 frames a second)
# serial         varneth --export with VARNETH_EXPORT_SERIAL=1: each frame
#                read back, converted and encoded before the next is drawn
# pipelined      varneth --export as it runs by default: read back through
#                pixel buffers, converted and encoded on a worker thread
#
# Then the pipelined export with extra samples, where the player has the
# option (its --help says so; a variant it lacks is skipped with a note):
#
# --aa 4            four samples a pixel
# --motion-blur 8   eight sub-frames a frame
#
# Each of these costs several times a plain frame, so they run over the
# first VARIANT seconds only (VARNETH_BENCH_VARIANT_SECONDS, default 2),
# beside a plain pipelined export of that same span ("plain" in their
# lines); their ratios are against that plain export, against drawing alone
# (of the whole span) and against real time.
#
# Frames per second are of the drawn span (after loading; the export's own
# progress figure, the player's average frame time); CPU is milliseconds of
# processor time a frame, all threads, loading included: the steadier figure
# on a shared machine. Each figure is the best of VARNETH_BENCH_RUNS runs
# (default 2), the ways taking turns, so that a burst of other work weighs
# on none of them alone; still, run it when the machine is otherwise idle
# (the load is printed before and after). VARNETH_BUILD names the build
# directory (default build/ of this checkout).
set -eu

HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VARNETH_BUILD:-$HERE/build}
VARNETH=$BUILD/varneth
PRODUCTION=$BUILD/production
SPAN=${1:-10}
RUNS=${VARNETH_BENCH_RUNS:-2}
VARIANT_SPAN=${VARNETH_BENCH_VARIANT_SECONDS:-2}
FPS=60
FRAMES=$((SPAN * FPS))
[ -x "$VARNETH" ] || { echo "export_speed: no $VARNETH (ninja -C build varneth)" >&2; exit 1; }
[ -f "$PRODUCTION/invitation.far" ] || { echo "export_speed: no $PRODUCTION (ninja -C build production)" >&2; exit 1; }

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/varneth-export-speed-XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT INT TERM
export XDG_CONFIG_HOME="$SCRATCH/config" XDG_RUNTIME_DIR="$SCRATCH/runtime" SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# CPU milliseconds a frame from /usr/bin/time's "user system" seconds
# ($1) over $2 frames (default the whole span's).
cpu_per_frame() {
    awk -v n="${2:-$FRAMES}" '{ printf "%.1f", ($1 + $2) * 1000 / n }' "$1"
}

# a / b with two decimals.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
}

# The variants the player offers: "NAME|OPTIONS" lines; a note on stderr
# for each it lacks.
HELP=$("$VARNETH" --help 2>&1 || true)
VARIANTS=""
for variant in "aa 4|--aa 4" "motion-blur 8|--motion-blur 8" "aa 4, motion-blur 8|--aa 4 --motion-blur 8"; do
    option=${variant#*|}
    option=${option%% *}
    if printf '%s\n' "$HELP" | grep -q -e "^ *$option\b" -e "[ ,]$option\b"; then
        VARIANTS="$VARIANTS$variant
"
    else
        echo "export_speed: this varneth has no $option; its variant is skipped" >&2
    fi
done

# One pipelined export of the first $2 seconds at size $1 with the options
# after them; sets fps and cpu, or fails the script with the player's
# messages.
export_once() {
    size=$1 seconds=$2
    shift 2
    VARNETH_EXPORT_SERIAL=0 /usr/bin/time -f '%U %S' -o "$SCRATCH/variant.time" \
        "$VARNETH" --export "$SCRATCH/variant.mp4" --size "$size" --fps "$FPS" --to "$seconds" "$@" \
        >/dev/null 2>"$SCRATCH/variant.err" || { cat "$SCRATCH/variant.err" >&2; exit 1; }
    fps=$(grep -o '[0-9.]* frames/s' "$SCRATCH/variant.err" | tail -n 1 | cut -d' ' -f1)
    cpu=$(cpu_per_frame "$SCRATCH/variant.time" $((seconds * FPS)))
    rm -f "$SCRATCH/variant.mp4"
}

# True when frames per second $1 beat $2.
faster() {
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'
}

echo "export_speed: $SPAN s of the sample production at $FPS fps ($FRAMES frames), best of $RUNS; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %22s %22s %22s   %-15s %-17s %-s\n' size "drawing alone" "serial export" "pipelined export" \
    "pipelined/draw" "pipelined/serial" "pipelined/real time"
for size in 800x600 1920x1080; do
    width=${size%x*}
    height=${size#*x}
    # A copy with the screen that size, without bars, so that the player
    # draws the pictures the export draws.
    copy="$SCRATCH/production-$size"
    cp -R "$PRODUCTION" "$copy"
    sed -i "s/^SetScreenMode(.*/SetScreenMode(false, $width, $height, 32, 24, 8, false, false)/" \
        "$copy/data/scripts/engine.ini"
    cd "$copy"

    draw=0 serial=0 pipelined=0
    run=0
    while [ "$run" -lt "$RUNS" ]; do
        run=$((run + 1))
        /usr/bin/time -f '%U %S' -o "$SCRATCH/draw.time" \
            "$VARNETH" --headless --watch --frames "$FRAMES" --stats "$SCRATCH/draw.stats" >/dev/null 2>"$SCRATCH/draw.err" ||
            { cat "$SCRATCH/draw.err" >&2; exit 1; }
        fps=$(awk '$1 == "average" { printf "%.1f", 1000 / $2 }' "$SCRATCH/draw.stats")
        # The player's clock is real time: drawn slowly, the span reaches the
        # production's end and the player stops there, short of N frames.
        drawn=$(awk '$1 == "frames" { print $2 }' "$SCRATCH/draw.stats")
        [ "${drawn:-0}" -lt "$FRAMES" ] &&
            echo "export_speed: $size drawing alone reached the production's end after $drawn of $FRAMES frames" >&2
        if faster "$fps" "$draw"; then draw=$fps drawCpu=$(cpu_per_frame "$SCRATCH/draw.time" "$drawn"); fi

        for mode in serial pipelined; do
            flag=0
            [ "$mode" = serial ] && flag=1
            VARNETH_EXPORT_SERIAL=$flag /usr/bin/time -f '%U %S' -o "$SCRATCH/$mode.time" \
                "$VARNETH" --export "$SCRATCH/$mode.mp4" --size "$size" --fps "$FPS" --to "$SPAN" \
                >/dev/null 2>"$SCRATCH/$mode.err" || { cat "$SCRATCH/$mode.err" >&2; exit 1; }
            # The last progress line: "export: N of N frames (100%), F frames/s (...)".
            fps=$(grep -o '[0-9.]* frames/s' "$SCRATCH/$mode.err" | tail -n 1 | cut -d' ' -f1)
            cpu=$(cpu_per_frame "$SCRATCH/$mode.time")
            if [ "$mode" = serial ]; then
                if faster "$fps" "$serial"; then serial=$fps serialCpu=$cpu; fi
            elif faster "$fps" "$pipelined"; then
                pipelined=$fps pipelinedCpu=$cpu
            fi
            rm -f "$SCRATCH/$mode.mp4"
        done
    done
    printf '%-10s %9s fps %5s ms %9s fps %5s ms %9s fps %5s ms   %-15s %-17s %-s\n' "$size" \
        "$draw" "$drawCpu" "$serial" "$serialCpu" "$pipelined" "$pipelinedCpu" \
        "$(awk -v a="$pipelined" -v b="$draw" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v a="$pipelined" -v b="$serial" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v a="$pipelined" -v b="$FPS" 'BEGIN { printf "%.2f", a / b }')"

    # The variants, best of RUNS each, the plain export of the same span
    # taking turns with them.
    if [ -n "$VARIANTS" ]; then
        plain=0 plainCpu=-
        # Read from a here-document, not a pipe: the loop stays in this
        # shell, so a failed run ends the script and "plain" carries over.
        while IFS='|' read -r name options; do
            [ -n "$name" ] || continue
            best=0 bestCpu=-
            run=0
            while [ "$run" -lt "$RUNS" ]; do
                run=$((run + 1))
                export_once "$size" "$VARIANT_SPAN"
                if faster "$fps" "$plain"; then plain=$fps plainCpu=$cpu; fi
                # Word splitting of the options is meant: "--aa 4".
                # shellcheck disable=SC2086
                export_once "$size" "$VARIANT_SPAN" $options
                if faster "$fps" "$best"; then best=$fps bestCpu=$cpu; fi
            done
            printf '%-10s %-22s %9s fps %5s ms   plain %s fps %s ms   variant/plain %s   variant/draw %s   variant/real time %s\n' \
                "$size" "$options (${VARIANT_SPAN} s)" "$best" "$bestCpu" "$plain" "$plainCpu" \
                "$(ratio "$best" "$plain")" "$(ratio "$best" "$draw")" "$(ratio "$best" "$FPS")"
        done <<VARIANTS
$VARIANTS
VARIANTS
    fi
    cd "$HERE"
    rm -rf "$copy"
done
echo "export_speed: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
