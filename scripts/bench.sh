#!/bin/sh
# The benchmark: start-up time and memory of dialvane next to a minimal
# Motif program and xlogo, and the connected window's CPU use and reaction
# to the link coming up and going down, and the redial pause's CPU use.
# Takes about three minutes; prints
# Markdown tables (the source of docs/benchmark.md) and fails when a row
# could not be measured. Needs root: every program runs inside the tests'
# sandbox, never against the machine's /etc, /run, /dev or network.
#   scripts/bench.sh [--runs N] [--link-runs N] [--cpu-seconds N] [--no-link]
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

build="build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target dialvane_bench >/dev/null
exec "$build/bench/dialvane_bench" "$@"
