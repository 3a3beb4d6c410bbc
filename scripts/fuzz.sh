#!/bin/sh
# Builds the libFuzzer targets (clang) and runs each in turn for SECONDS
# (default 60) on its corpus, fuzz/corpus/<target>/. The repository's corpus
# is only read: new inputs go to a scratch folder, OUT/<target>/corpus
# (OUT is $VARNETH_FUZZ_OUT, default /tmp/varneth-fuzz-<uid>), which later
# runs carry on from. Crashes, leaks and hangs land in OUT/<target>/crashes/;
# the script lists them and exits 1 when there is any.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 object bmp
#
# Corpus folders are given as absolute paths: libFuzzer reads seed files
# while the targets run, and a target may change its working directory.
# One fuzzer process at a time, at the lowest priority: the build machine is
# shared. Per target the summary gives executions, seconds, and coverage and
# features first with the corpora loaded and at the end.
set -eu
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
if [ $# -gt 0 ]; then shift; fi
BUILD=${VARNETH_FUZZ_BUILD:-build-fuzz}
OUT=${VARNETH_FUZZ_OUT:-/tmp/varneth-fuzz-$(id -u)}
case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac

if [ $# -gt 0 ]; then
    TARGETS="$*"
else
    TARGETS=$(for src in fuzz/*_fuzz.cpp; do basename "$src" _fuzz.cpp; done)
fi
for target in $TARGETS; do
    if [ ! -f "fuzz/${target}_fuzz.cpp" ]; then
        echo "fuzz.sh: no fuzz target $target (fuzz/${target}_fuzz.cpp)" >&2
        exit 2
    fi
done

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DVARNETH_FUZZ=ON -DVARNETH_TESTS=OFF \
    -DVARNETH_BENCH=OFF -DVARNETH_CONTENT=OFF >/dev/null
# shellcheck disable=SC2046
nice -n 19 cmake --build "$BUILD" -j 2 --target $(for t in $TARGETS; do printf '%s_fuzz ' "$t"; done)

# Leaks count as findings; a single input may take at most 25 seconds.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen

# "#123 DONE cov: 1234 ft: 5678 ..." -> "1234 5678"
figures() {
    grep -E "$1" "$2" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p'
}

failed=0
summary=""
mkdir -p "$OUT"
marker="$OUT/.started"
touch "$marker"
for target in $TARGETS; do
    work="$OUT/$target"
    mkdir -p "$work/corpus" "$work/crashes"
    log="$work/last.log"
    echo "== $target: ${SECONDS_EACH}s, new inputs in $work/corpus"
    status=0
    began=$(date +%s)
    # CPU seconds as well as wall-clock ones: on a busy machine a target at
    # the lowest priority may get a small share of its time.
    timer=""
    rm -f "$work/cpu"
    [ -x /usr/bin/time ] && timer="/usr/bin/time -f %U+%S -o $work/cpu"
    # shellcheck disable=SC2086
    nice -n 19 $timer "$BUILD/fuzz/${target}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=25 \
        -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "$PWD/fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    took=$(( $(date +%s) - began ))
    cpu=$(awk -F+ 'NF == 2 { printf "%d", $1 + $2 }' "$work/cpu" 2>/dev/null || true)
    start=$(figures 'INITED' "$log")
    end=$(figures '\s(DONE|NEW|REDUCE|pulse) ' "$log")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    line=$(printf '%-18s %5ss (cpu %4ss) execs %-10s new inputs %-5s cov/ft start %-12s end %s' "$target" \
        "$took" "${cpu:-?}" "${runs:-?}" "${added:-?}" "$(echo "${start:-? ?}" | tr ' ' /)" "$(echo "${end:-${start:-? ?}}" | tr ' ' /)")
    if [ "$status" -ne 0 ]; then
        failed=1
        line="$line FAILED (exit $status, log $log)"
    fi
    echo "$line"
    summary="$summary$line
"
done

echo
echo "== summary (${SECONDS_EACH}s per target)"
printf '%s' "$summary"
crashes=$(find "$OUT" -path '*/crashes/*' -type f -newer "$marker" 2>/dev/null | sort)
if [ -n "$crashes" ]; then
    echo
    echo "== findings (replay one with: $BUILD/fuzz/<target>_fuzz FILE)"
    echo "$crashes"
    failed=1
fi
echo
echo "To keep what a run found: $BUILD/fuzz/<target>_fuzz -merge=1 fuzz/corpus/<target> $OUT/<target>/corpus"
exit $failed
