#!/usr/bin/env bash
# Runs the VST 3 conformance validator on the built bundle, standard or
# extensive suite. Usage: run-vst3-validator.sh standard|extensive <plug-in binary> <source dir>
# The validator is looked for in $BRIMVAULT_VST3_VALIDATOR, then in
# shared/tools/vst3-validator/ beside the source tree or any folder above it.
# Without it the test is skipped (exit 77) and says why.
set -uo pipefail

mode="$1"
binary="$2"
source_dir="$3"

validator="${BRIMVAULT_VST3_VALIDATOR:-}"
if [[ -z "$validator" ]]; then
    dir="$(cd "$source_dir" && pwd)"
    while [[ "$dir" != "/" ]]; do
        dir="$(dirname "$dir")"
        candidate="$dir/shared/tools/vst3-validator/validator"
        if [[ -x "$candidate" ]]; then
            validator="$candidate"
            break
        fi
    done
fi

if [[ -z "$validator" || ! -x "$validator" ]]; then
    echo "SKIPPED: no VST 3 validator found (set BRIMVAULT_VST3_VALIDATOR, or put it in shared/tools/vst3-validator/ above the source tree)"
    exit 77
fi

# <bundle>/Contents/<arch>-linux/<name>.so
bundle="$(dirname "$(dirname "$(dirname "$binary")")")"
if [[ ! -f "$binary" || ! -d "$bundle" ]]; then
    echo "FAILED: the VST3 bundle is not built: $bundle (build the default target first)"
    exit 1
fi

args=()
[[ "$mode" == "extensive" ]] && args+=(-e)

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$validator" "${args[@]}" "$bundle" >"$log" 2>&1
status=$?

# Only the failures and the summary: the full log is thousands of lines.
grep -B3 -A3 -F "Failed]" "$log" || true
result="$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -n 1)"
if [[ -z "$result" ]]; then
    tail -n 40 "$log"
    echo "FAILED: the validator printed no result (exit status $status)"
    exit 1
fi
echo "$mode suite: ${result#Result: }"

failed="$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$result")"
if (( status != 0 || failed != 0 )); then
    echo "FAILED: $failed validator test(s) failed (exit status $status)"
    exit 1
fi
exit 0
