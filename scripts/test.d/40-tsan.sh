#!/usr/bin/env bash
# The concurrent tests under ThreadSanitizer, in one sanitised build tree
# beside the main build (JUCE compiles once for all of them): the MIDI-learn
# engine (input thread, host thread, message thread, shutdown from a fourth)
# the update checker (worker, deadline thread, cancel, message thread) and the
# processor (the quality watch re-preparing on the message thread while an
# audio thread runs blocks, and reset racing a prepare).
set -euo pipefail

root="${BRIMVAULT_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
build="${BRIMVAULT_BUILD_DIR:-$root/build}-tsan"
jobs="${BRIMVAULT_JOBS:-$(nproc)}"

targets=(orvane_midi_tests orvane_updates_tests brimvault_processor_tests)
# binary and its test filter
runs=("$build/tests/midi/orvane_midi_tests|*"
      "$build/tests/updates/orvane_updates_tests|*"
      "$build/tests/processor/brimvault_processor_tests|*Quality*:*ResetDuringAPrepare*:*ReleaseResources*")

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBRIMVAULT_SANITIZE_THREAD=ON -DBRIMVAULT_BUILD_BENCH=OFF > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
timeout 1800 cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

status=0
for entry in "${runs[@]}"; do
    binary="${entry%%|*}"
    run=("$binary" --gtest_brief=1 "--gtest_filter=${entry#*|}")
    # Newer kernels randomise the address space more than this ThreadSanitizer
    # expects; run without randomisation where the sanitizer refuses to start.
    if ! "${run[@]}" --gtest_list_tests >/dev/null 2>&1 && command -v setarch >/dev/null; then
        run=(setarch "$(uname -m)" -R "${run[@]}")
    fi
    echo "tsan: $(basename "$binary")"
    timeout 600 "${run[@]}" || status=1
done
exit $status
