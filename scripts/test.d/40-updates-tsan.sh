#!/usr/bin/env bash
# The update checker's tests under ThreadSanitizer: the worker, the deadline
# thread, cancel and the message thread meet in them. The sanitised tree lives
# beside the main build and can be shared by other sanitised test runs.
set -euo pipefail

root="${BRIMVAULT_ROOT:?}"
build="${BRIMVAULT_BUILD_DIR:?}-tsan"
jobs="${BRIMVAULT_JOBS:-8}"

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBRIMVAULT_SANITIZE_THREAD=ON -DBRIMVAULT_BUILD_BENCH=OFF > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
timeout 1800 cmake --build "$build" --parallel "$jobs" --target orvane_updates_tests

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout 600 "$build/tests/updates/orvane_updates_tests" --gtest_brief=1
