#!/bin/sh
# Sets up the machine, builds everything and runs every test: first the normal
# build (tests, benchmarks compiled, tools, sample production) and the Debian
# package made from it, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

JOBS=$(nproc 2>/dev/null || echo 2)

# Windowed tests need an X server; start a private one when there is no display.
run_with_display() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    fi
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
run_with_display ctest --test-dir build --output-on-failure -j "$JOBS"
# The Debian package of that build: lintian clean, and the installed player
# plays the installed production (no third build: the package is made from
# this one, hardened like every build).
./scripts/package-check.sh build

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNETH_SANITIZE=ON \
      -DVARNETH_BENCH=OFF -DVARNETH_CONTENT=OFF
cmake --build build-sanitize -j "$JOBS"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_with_display ctest --test-dir build-sanitize --output-on-failure -j "$JOBS"
echo "all tests passed"
