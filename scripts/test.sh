#!/bin/sh
# Sets up, builds and runs every test. With --sanitize the build uses
# AddressSanitizer and UndefinedBehaviorSanitizer (folder build-sanitize).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=build
flags=""
if [ "${1:-}" = "--sanitize" ]; then
    build=build-sanitize
    flags="-DDIALVANE_SANITIZE=ON"
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

# shellcheck disable=SC2086
cmake -S . -B "$build" $flags
cmake --build "$build" -j "$(nproc)"
cd "$build"
status=0
ctest --output-on-failure -j 2 --timeout 300 > ctest.log 2>&1 || status=$?
cat ctest.log
# A skipped test proves nothing: in CI it counts as a failure.
if [ "${CI:-}" = "true" ] && grep -Eq '\*\*\*Skipped|[1-9][0-9]* tests? (were )?skipped|Not Run' ctest.log; then
    echo "test.sh: some tests were skipped or not run; CI does not accept that" >&2
    exit 1
fi
exit $status
