#!/bin/sh
# Sets up, builds and runs Dialvane inside the sandbox: a private mount
# namespace whose /etc, /run and /usr are throw-away overlays, so nothing on
# this machine is changed. With a display it opens there; without one it
# takes screenshots under its own Xvfb instead.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
    echo "run: no display; taking screenshots under a private X server instead"
    exec ./scripts/screenshots.sh
fi
./scripts/build.sh
DIALVANE_SANDBOX_MORE=usr exec ./scripts/sandbox.sh sh -c '
    mkdir -p /usr/include/X11/pixmaps
    cp "$1" /usr/include/X11/pixmaps/phone3.xpm
    exec "$0"' "$PWD/build/dialvane" "$PWD/data/phone3.xpm"
