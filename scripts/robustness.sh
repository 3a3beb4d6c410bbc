#!/bin/sh
# Damaged productions in bulk: builds the player, the tools and the
# robustness test, then plays CASES seeded damages to the sample production
# (default 500) starting at FIRST_SEED (default 1). Every case that crashes,
# hangs or runs away with memory is listed with the seed that reproduces it,
# and its damaged copy is kept under BUILD/robustness-failures/seed-N.
#
#   scripts/robustness.sh [CASES] [FIRST_SEED]
#   scripts/robustness.sh 1 417        # one case again: seed 417
#
# BUILD (default build) chooses the build tree, e.g. BUILD=build-sanitize
# for the same cases under ASan and UBSan; HANG_SECONDS (default 120) is
# the time after which a process counts as hung. Exit code 0 when every case
# passed, 1 otherwise.
set -eu
cd "$(dirname "$0")/.."

CASES=${1:-500}
FIRST=${2:-1}
BUILD=${BUILD:-build}
HANG=${HANG_SECONDS:-120}

if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja
fi
ninja -C "$BUILD" varneth varneth-inspect varneth-far robustness_test

KEEP="$PWD/$BUILD/robustness-failures"
LOG="$PWD/$BUILD/robustness.log"
mkdir -p "$KEEP"
echo "robustness: $CASES cases from seed $FIRST in $BUILD (every case in $LOG)"

status=0
VARNETH_DAMAGE_CASES="$CASES" VARNETH_DAMAGE_SEED="$FIRST" VARNETH_DAMAGE_KEEP="$KEEP" \
VARNETH_DAMAGE_HANG_SECONDS="$HANG" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    "$BUILD/tests/robustness_test" --gtest_filter='DamagedProduction.*' >"$LOG" 2>&1 || status=$?

grep '^seed .* FAILED' "$LOG" || true
grep '^damaged productions:' "$LOG" || { tail -20 "$LOG"; status=1; }
if [ "$status" -ne 0 ]; then
    echo "robustness: failures above; rerun one with: scripts/robustness.sh 1 SEED (copies in $KEEP)"
    exit 1
fi
echo "robustness: no crash, hang or runaway memory"
