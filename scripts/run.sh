#!/bin/sh
# Sets up, builds and runs Dialvane's whole job inside the sandbox, against
# the project's simulated ISP: nothing on this machine is changed. With a
# display it opens there; without one it plays the road through under its
# own Xvfb and writes screenshots (see scripts/tour.sh).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./scripts/tour.sh "$@"
