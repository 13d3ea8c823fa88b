#!/usr/bin/env bash
# Block processing under AddressSanitizer, in one sanitised build tree beside
# the main build (JUCE compiles once there): the processor's tests, and the
# built VST3 bundle loaded by a host, both run with host blocks of 1, 32, 64
# and 1024 samples and with a block size that changes between calls, against
# latencies up to 2148 samples (Master at 96 kHz), through prepare, release
# and destruction as a host's session close does them.
set -euo pipefail

root="${BRIMVAULT_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
build="${BRIMVAULT_BUILD_DIR:-$root/build}-asan"
jobs="${BRIMVAULT_JOBS:-$(nproc)}"

targets=(brimvault_processor_tests brimvault_plugin_tests BrimvaultLimiter_VST3)
runs=("$build/tests/processor/brimvault_processor_tests"
      "$build/tests/plugin/brimvault_plugin_tests")

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBRIMVAULT_SANITIZE_ADDRESS=ON -DBRIMVAULT_BUILD_BENCH=OFF > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
timeout 1800 cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# Leak checking is off: JUCE's singletons and the host's cached module live
# until exit by design. Any heap error stops the run with its report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1 ${ASAN_OPTIONS:-}"

status=0
for binary in "${runs[@]}"; do
    echo "asan: $(basename "$binary")"
    timeout 900 "$binary" --gtest_brief=1 || status=1
done
exit $status
