#!/usr/bin/env bash
# Runs the processor's concurrency tests with ThreadSanitizer in a build
# folder of their own: the quality watch re-preparing on the message thread
# while an audio thread runs blocks, and reset racing a prepare.
set -euo pipefail

root="${BRIMVAULT_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
build="${BRIMVAULT_BUILD_DIR:-$root/build}-tsan-processor"
jobs="${BRIMVAULT_JOBS:-8}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRIMVAULT_SANITIZE_THREAD=ON -DBRIMVAULT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target brimvault_processor_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

run=("$build/tests/processor/brimvault_processor_tests" --gtest_brief=1
     "--gtest_filter=*Quality*:*ResetDuringAPrepare*:*ReleaseResources*")
# Newer kernels randomise the address space more than this ThreadSanitizer
# expects; run without randomisation where the sanitizer refuses to start.
if ! "${run[@]}" --gtest_list_tests >/dev/null 2>&1 && command -v setarch >/dev/null; then
    run=(setarch "$(uname -m)" -R "${run[@]}")
fi

"${run[@]}"
