#!/bin/bash
# Side-by-side figures for the player, in one run on one machine:
#
#   bench/peers/run.sh [peers|archive|production|all] [BUILD_DIR]
#
# peers       the peer scene (peer_scene.h) at 20 and 40 copies, shadows off
#             and on: the player on the written production (--stats), the
#             SDL2 + OpenGL floor program and the Irrlicht program (under
#             xvfb-run), one after another; average, minimum and maximum wall
#             milliseconds per frame and the CPU milliseconds per frame (all
#             threads, the GL driver's too), the first 10 frames left out,
#             and the player's ratios to the peers; then whether Irrlicht's
#             shadows reach its picture at all (one still frame drawn with
#             shadows on and off, compared byte for byte).
# archive     varneth-far extract of a 16 MiB packed entry (Huffman, then
#             run-length, with a password) against gzip -dc of the same
#             content packed with gzip -9: CPU seconds and peak memory.
# production  the sample production headless at 800 x 600 in real time:
#             start (launch to first frame) and frame times from --stats.
#
# FRAMES (default 150) sets the frames per peer run, PRODUCTION_FRAMES
# (default 2720) the production's. On a machine shared with other work the
# CPU figures hold better than the wall-clock ones.
set -euo pipefail

what=${1:-all}
build=$(cd "${2:-$(dirname "$0")/../../build}" && pwd)
frames=${FRAMES:-150}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The player runs once per user and reads the user's settings file: give
# these runs a lock and settings of their own.
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
export SDL_AUDIODRIVER=dummy

ninja -C "$build" varneth varneth-far peer_production peer_floor >/dev/null
have_irrlicht=0
if ninja -C "$build" peer_irrlicht >/dev/null 2>&1; then have_irrlicht=1; fi

# Summary of a --stats file, frames from 10 on: "average min max cpu".
stats_summary() {
    awk '$1 ~ /^[0-9]+$/ && $1 >= 10 { n++; s += $2; c += $3; if (n == 1 || $2 < lo) lo = $2; if ($2 > hi) hi = $2 }
         END { if (n) printf "%.1f %.1f %.1f %.1f\n", s / n, lo, hi, c / n; else print "- - - -" }' "$1"
}
# The same four figures from a peer program's one-line report.
peer_summary() {
    awk '{ for (i = 1; i < NF; i += 2) v[$i] = $(i + 1) }
         END { if ("average" in v) printf "%.1f %.1f %.1f %.1f\n", v["average"], v["minimum"], v["maximum"], v["cpu_average"]; else print "- - - -" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

run_peers() {
    printf '%-26s %-10s %9s %9s %9s %9s\n' "peer scene" "program" "avg ms" "min ms" "max ms" "cpu ms"
    for copies in 20 40; do
        for shadows in off on; do
            local dir="$work/peers-$copies-$shadows" label="$copies copies, shadows $shadows"
            "$build/bench/peer_production" "$dir" --copies "$copies" --shadows "$shadows"
            (cd "$dir" && "$build/varneth" --headless --frames "$frames" --stats stats.txt >/dev/null 2>&1)
            read -r va vlo vhi vc < <(stats_summary "$dir/stats.txt")
            printf '%-26s %-10s %9s %9s %9s %9s\n' "$label" varneth "$va" "$vlo" "$vhi" "$vc"
            local fa=- fc=- ia=- ic=-
            if [ "$shadows" = off ]; then
                read -r fa flo fhi fc < <(SDL_VIDEODRIVER=offscreen "$build/bench/peer_floor" --copies "$copies" --frames "$frames" | peer_summary)
                printf '%-26s %-10s %9s %9s %9s %9s\n' "" floor "$fa" "$flo" "$fhi" "$fc"
            fi
            # Irrlicht builds its shadow meshes' adjacency in quadratic time at
            # start-up (minutes per 20 copies): 40 copies with shadows only
            # when IRRLICHT_ALL=1.
            if [ "$have_irrlicht" = 1 ] && { [ "$shadows" = off ] || [ "$copies" = 20 ] || [ "${IRRLICHT_ALL:-0}" = 1 ]; }; then
                read -r ia ilo ihi ic < <(xvfb-run -a -s "-screen 0 1024x768x24" "$build/bench/peer_irrlicht" --copies "$copies" --shadows "$shadows" --frames "$frames" 2>/dev/null | peer_summary)
                printf '%-26s %-10s %9s %9s %9s %9s\n' "" irrlicht "$ia" "$ilo" "$ihi" "$ic"
            fi
            printf '%-26s varneth/floor wall %s cpu %s, varneth/irrlicht wall %s cpu %s\n' "" \
                "$(ratio "$va" "$fa")" "$(ratio "$vc" "$fc")" "$(ratio "$va" "$ia")" "$(ratio "$vc" "$ic")"
            eval "cpu_${copies}_${shadows}=$vc wall_${copies}_${shadows}=$va"
        done
    done
    # Whether Irrlicht's shadow volumes reach the picture at all: the same
    # still frame with shadows on and off.
    if [ "$have_irrlicht" = 1 ]; then
        local shot
        for shadows in off on; do
            shot="$work/irrlicht-$shadows.ppm"
            xvfb-run -a -s "-screen 0 1024x768x24" "$build/bench/peer_irrlicht" --copies 20 --shadows "$shadows" \
                --frames 3 --picture "$shot" --still 1 >/dev/null 2>&1 || true
        done
        if [ ! -s "$work/irrlicht-on.ppm" ]; then
            echo "irrlicht: no picture to check its shadows with"
        elif cmp -s "$work/irrlicht-on.ppm" "$work/irrlicht-off.ppm"; then
            echo "irrlicht: its picture with shadows on equals the one with shadows off: no shadow was drawn," \
                "so its shadows-on figures measure a frame without shadows"
        else
            echo "irrlicht: shadows change its picture (they are drawn)"
        fi
    fi
    printf 'varneth shadows on / off: 20 copies wall %s cpu %s, 40 copies wall %s cpu %s\n' \
        "$(ratio "$wall_20_on" "$wall_20_off")" "$(ratio "$cpu_20_on" "$cpu_20_off")" \
        "$(ratio "$wall_40_on" "$wall_40_off")" "$(ratio "$cpu_40_on" "$cpu_40_off")"
}

run_archive() {
    local dir="$work/archive"
    mkdir -p "$dir/in"
    # 16 MiB of text, little-endian floats and runs, in blocks of each.
    python3 - "$dir/in/entry.bin" <<'PY'
import math, struct, sys
out = bytearray()
words = b"the quick brown fox jumps over the lazy dog while varneth draws the valley at dusk ".split()
i = 0
while len(out) < 16 * 1024 * 1024:
    kind = i % 3
    if kind == 0:
        out += b" ".join(words[(i + k) % len(words)] for k in range(600)) + b"\n"
    elif kind == 1:
        out += b"".join(struct.pack("<f", math.sin(0.01 * (i * 512 + k)) * 100.0) for k in range(1024))
    else:
        out += bytes([i % 251]) * (2048 + (i * 37) % 2048)
    i += 1
open(sys.argv[1], "wb").write(out[:16 * 1024 * 1024])
PY
    "$build/varneth-far" pack "$dir/packed.far" --password bench --stages 3,1 "$dir/in" >/dev/null
    gzip -9 -c "$dir/in/entry.bin" >"$dir/entry.gz"
    local t=/usr/bin/time
    $t -f "%U %S %M" -o "$dir/far.time" "$build/varneth-far" extract "$dir/packed.far" entry.bin --password bench -o "$dir/out.bin"
    $t -f "%U %S %M" -o "$dir/gzip.time" sh -c "gzip -dc '$dir/entry.gz' >'$dir/out.gz.bin'"
    cmp "$dir/out.bin" "$dir/in/entry.bin"
    read -r fu fs fm <"$dir/far.time"
    read -r gu gs gm <"$dir/gzip.time"
    local fcpu gcpu
    fcpu=$(awk -v u="$fu" -v s="$fs" 'BEGIN { printf "%.3f", u + s }')
    gcpu=$(awk -v u="$gu" -v s="$gs" 'BEGIN { printf "%.3f", u + s }')
    printf 'archive, 16 MiB entry     %-10s cpu %6ss (user %ss) peak %6d KiB\n' varneth-far "$fcpu" "$fu" "$fm"
    printf '                          %-10s cpu %6ss (user %ss) peak %6d KiB\n' "gzip -dc" "$gcpu" "$gu" "$gm"
    printf '                          far/gzip cpu %s, far peak / entry size %s\n' "$(ratio "$fcpu" "$gcpu")" \
        "$(ratio "$fm" 16384)"
}

run_production() {
    local dir="$work/production"
    ninja -C "$build" production >/dev/null
    cp -r "$build/production" "$dir"
    (cd "$dir" && "$build/varneth" --headless --frames "${PRODUCTION_FRAMES:-2720}" --stats stats.txt >/dev/null 2>&1)
    read -r pa plo phi pc < <(stats_summary "$dir/stats.txt")
    printf 'production                start %s ms, frames avg %s ms (min %s, max %s), cpu %s ms per frame\n' \
        "$(awk '$1 == "start" { printf "%.0f", $2 }' "$dir/stats.txt")" "$pa" "$plo" "$phi" "$pc"
}

case "$what" in
peers) run_peers ;;
archive) run_archive ;;
production) run_production ;;
all) run_peers; run_archive; run_production ;;
*) echo "usage: $0 [peers|archive|production|all] [BUILD_DIR]" >&2; exit 2 ;;
esac
