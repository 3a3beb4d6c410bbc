#!/bin/sh
# Installs every Debian package Varneth needs to build, test and run.
# Idempotent: packages already present are skipped, apt-get update runs at most once.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git ccache
clang libclang-rt-14-dev llvm
libsdl2-dev libsdl2-mixer-dev libx11-dev libimgui-dev
libturbojpeg0-dev
libfreetype-dev fonts-dejavu-core
libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 mesa-utils-bin
googletest libgtest-dev libgmock-dev libbenchmark-dev
zlib1g-dev libvorbis-dev libogg-dev
xvfb xauth xfonts-base
libassimp-dev assimp-testmodels libpng-dev libcjson-dev
libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
parallel help2man dpkg-dev fakeroot file lintian
libirrlicht-dev time
slurm-wlm munge
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "setup: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
