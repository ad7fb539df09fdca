#!/bin/sh
# Sets up, builds and runs Dialvane's whole job inside the sandbox, against
# the project's simulated ISP: nothing on this machine is changed. With a
# display it opens there; without one it plays the road through under its
# own Xvfb and writes screenshots (see scripts/tour.sh).
#
# run.sh --real-pppd [FOLDER]: plays the whole road against the real pppd
# and chat instead, in an emulated machine (tests/vm/real-pppd.sh), and
# writes its screenshots to FOLDER (default: screenshots/real-pppd).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ "${1:-}" = --real-pppd ]; then
    ./scripts/build.sh >/dev/null
    if [ "$(id -u)" -ne 0 ]; then
        SUDO=sudo
    else
        SUDO=
    fi
    # shellcheck disable=SC2086
    exec $SUDO env DIALVANE_VM_SCENARIOS="${DIALVANE_VM_SCENARIOS:-road}" \
        ./tests/vm/real-pppd.sh build "${2:-screenshots/real-pppd}"
fi
exec ./scripts/tour.sh "$@"
