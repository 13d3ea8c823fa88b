#!/usr/bin/env bash
# Builds the MIDI-learn tests with ThreadSanitizer in a build folder of their
# own and runs them: the input thread, the host's thread, the message thread
# and shutdown from a fourth thread must not race.
set -euo pipefail

root="${BRIMVAULT_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
build="${BRIMVAULT_BUILD_DIR:-$root/build}-tsan-midi"
jobs="${BRIMVAULT_JOBS:-8}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRIMVAULT_SANITIZE_THREAD=ON -DBRIMVAULT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target orvane_midi_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

run=("$build/tests/midi/orvane_midi_tests" --gtest_brief=1)
# Newer kernels randomise the address space more than this ThreadSanitizer
# expects; run without randomisation where the sanitizer refuses to start.
if ! "${run[@]}" --gtest_list_tests >/dev/null 2>&1 && command -v setarch >/dev/null; then
    run=(setarch "$(uname -m)" -R "${run[@]}")
fi

"${run[@]}"
