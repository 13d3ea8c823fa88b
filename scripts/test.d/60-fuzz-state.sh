#!/bin/sh
# Builds the state-loading fuzzer with clang (address and undefined-behaviour
# sanitisers, libFuzzer) in its own build directory and runs it for a bounded
# time over a copy of the committed seed corpus. Exits non-zero on a finding.
set -eu

ROOT="${BRIMVAULT_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
BUILD="${BRIMVAULT_FUZZ_BUILD_DIR:-${BRIMVAULT_BUILD_DIR:-$ROOT/build}-fuzz-state}"
SECONDS_TO_RUN="${BRIMVAULT_FUZZ_SECONDS:-60}"

cmake -S "$ROOT/fuzz/state" -B "$BUILD" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j 8 --target brimvault_state_fuzzer

CORPUS="$BUILD/corpus"
rm -rf "$CORPUS" "$BUILD/findings"
mkdir -p "$CORPUS" "$BUILD/findings"
cp "$ROOT"/fuzz/state/corpus/* "$CORPUS"/

# The fuzzer's own log goes to a file: refused inputs make JUCE print an
# assertion line each (tens of thousands in a minute), which would read like
# failures in the test log. Printed here: the summary, or on a finding the end
# of the log without those lines.
LOG="$BUILD/fuzz.log"
status=0
# Leak checking is off: JUCE's singletons live until exit by design.
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
"$BUILD/brimvault_state_fuzzer" \
    -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$BUILD/findings/" -print_final_stats=1 \
    "$CORPUS" >"$LOG" 2>&1 || status=$?

assertions="$(grep -c 'JUCE Assertion failure' "$LOG" || true)"
if [ "$status" -eq 0 ]; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$LOG" || true
    echo "state fuzzer: no finding in ${SECONDS_TO_RUN} s (${assertions} framework assertion lines for refused inputs; whole log in $LOG)"
else
    grep -v 'JUCE Assertion failure' "$LOG" | tail -n 120
    echo "state fuzzer: FAILED with exit status $status; inputs in $BUILD/findings/, whole log in $LOG"
    ls -l "$BUILD/findings/" || true
fi
exit "$status"
