#!/usr/bin/env bash
# Runs the counting loop of batch_loop.bat through COMMAND.COM /C twice:
# with a DOS environment of a few bytes, and with one of about 30 KB (250
# variables of 120 bytes from the host, ahead of those the batch file
# sets), and prints both times and their ratio (best of RUNS runs each,
# alternating). Every line of the loop looks variables up, and the loop's
# own variables come last in the block.
#
#   benchmarks/environment_size.sh [BUILD_DIR] [LIMIT] [RUNS]
#
# BUILD_DIR is the CMake build folder holding bin/COMMAND.COM (default
# ./build; a Release build measures what users get).
set -euo pipefail

build=${1:-build}
limit=${2:-999}
runs=${3:-5}
shell_exe=$(realpath "$build/bin/COMMAND.COM")
[ -x "$shell_exe" ] || { echo "no $build/bin/COMMAND.COM: build the command_pl target" >&2; exit 2; }
[[ "$limit" =~ ^[0-9]{3}$ ]] || { echo "LIMIT is three digits, 001 to 999" >&2; exit 2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/env-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$here/batch_loop.bat" "$work/LOOP.BAT"

big=()
value=$(printf 'v%.0s' $(seq 1 105))
for i in $(seq -w 1 250); do big+=("VARIABLE_$i=$value"); done

run_loop() {  # run_loop [NAME=value...]: the loop with these host variables
    (cd "$work" && env -i "$@" BRANNIX_DRIVES="C=$work" BRANNIX_CURRENT='C:\' LIMIT=$limit \
        ECHO=off "$shell_exe" /C LOOP.BAT </dev/null >/dev/null 2>&1)
}
seconds() {  # wall-clock seconds of "$@"
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
size=$(cd "$work" && env -i "${big[@]}" BRANNIX_DRIVES="C=$work" BRANNIX_CURRENT='C:\' \
    "$shell_exe" /C set </dev/null | wc -c)

small_best= large_best=
for _ in $(seq "$runs"); do
    t=$(seconds run_loop)
    small_best=$(awk -v t="$t" -v b="$small_best" 'BEGIN { print (b == "" || t < b) ? t : b }')
    t=$(seconds run_loop "${big[@]}")
    large_best=$(awk -v t="$t" -v b="$large_best" 'BEGIN { print (b == "" || t < b) ? t : b }')
done
awk -v s="$small_best" -v l="$large_best" -v z="$size" 'BEGIN {
    printf "loop to %s: empty environment %.3f s | %d-byte environment %.3f s | ratio %.2f\n",
        "'"$limit"'", s, z, l, l / s }'
