#!/usr/bin/env bash
# The standalone program's CPU share with its editor open for 10 s under
# Xvfb (the update check off, settings in a temporary folder).
# Usage: bench/shell/standalone-cpu.sh [build-dir]
set -euo pipefail
build="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
app="$(find "$build/plugin" -path '*/Standalone/Brimvault Limiter' -type f -perm -u+x | head -n 1)"
settings="$(mktemp -d)"
trap 'rm -rf "$settings"' EXIT

ORVANE_NO_UPDATE_CHECK= XDG_CONFIG_HOME="$settings" \
xvfb-run --auto-servernum --server-args="-screen 0 1920x1200x24" bash -s "$app" <<'INNER'
app="$1"
"$app" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
for _ in $(seq 1 60); do
    xdotool search --onlyvisible --name '^Brimvault Limiter$' >/dev/null 2>&1 && break
    sleep 0.5
done
sleep 2
ticks=$(getconf CLK_TCK)
read -r -a a < "/proc/$pid/stat"
start=$(date +%s.%N)
sleep 10
read -r -a b < "/proc/$pid/stat"
end=$(date +%s.%N)
# utime and stime are fields 14 and 15 (indexes 13 and 14).
cpu=$(( (b[13] + b[14]) - (a[13] + a[14]) ))
awk -v c="$cpu" -v t="$ticks" -v s="$start" -v e="$end" \
    'BEGIN { printf "standalone CPU over %.1f s: %.2f s, %.1f %% of one core\n", e - s, c / t, 100 * c / t / (e - s) }'
INNER
