#!/bin/sh
# Builds the Debian package dialvane_VERSION_ARCH.deb in the folder build
# (or the folder given) and prints its path. Installing it is up to you:
#   sudo apt install ./build/dialvane_1.03_amd64.deb
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target dialvane
cd "$build"
cpack -G DEB
ls "$PWD"/dialvane_*.deb
