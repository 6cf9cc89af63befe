#!/usr/bin/env bash
# Starts a tiny host program 500 times from a batch file through
# COMMAND.COM /C, next to dash running the same 500 commands, and prints
# both times and their ratio (best of RUNS runs each), once with the
# program named by its folder and once found through PATH. Then counts
# the shell's own system calls per start with strace -c (the child's are
# its own): one line of the batch file that starts the program, against a
# line that only runs REM.
#
#   benchmarks/program_start.sh [BUILD_DIR] [STARTS] [RUNS]
#
# BUILD_DIR is the CMake build folder holding bin/COMMAND.COM (default
# ./build; a Release build measures what users get). The tiny program is
# the host's true(1), copied to C:\BIN\TINY.EXE. Needs dash and strace
# (Debian packages dash, strace).
set -euo pipefail

build=${1:-build}
starts=${2:-500}
runs=${3:-5}
shell_exe=$(realpath "$build/bin/COMMAND.COM")
dash_bin=$(command -v dash || true)
[ -n "$dash_bin" ] || { echo "dash is missing: apt-get install -y dash" >&2; exit 2; }
[ -x "$shell_exe" ] || { echo "no $build/bin/COMMAND.COM: build the command_pl target" >&2; exit 2; }

work=$(mktemp -d /tmp/start-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cp /usr/bin/true "$work/bin/TINY.EXE"
cp /usr/bin/true "$work/bin/tiny"

# The same program started $starts times: by its folder, and through PATH.
{ echo '@echo off'; for _ in $(seq "$starts"); do echo 'C:\BIN\TINY'; done; } > "$work/DIRECT.BAT"
{ echo '@echo off'; echo 'set PATH=C:\BIN;Z:\'; for _ in $(seq "$starts"); do echo 'TINY'; done; } > "$work/SEARCH.BAT"
{ echo '@echo off'; for _ in $(seq "$starts"); do echo 'REM'; done; } > "$work/REMS.BAT"
for _ in $(seq "$starts"); do echo "$work/bin/tiny"; done > "$work/direct.sh"
for _ in $(seq "$starts"); do echo 'tiny'; done > "$work/search.sh"
sed -i 's/$/\r/' "$work"/*.BAT

run_batch() {  # run_batch FILE
    (cd "$work" && env -i BRANNIX_DRIVES="C=$work" BRANNIX_CURRENT='C:\' \
        "$shell_exe" /C "$1" </dev/null)
}
run_dash() {  # run_dash SCRIPT
    (cd "$work" && env -i PATH="$work/bin:/usr/bin:/bin" "$dash_bin" "$1" </dev/null)
}

best_time() {  # the shortest of $runs wall-clock times of "$@", in seconds
    local best= start end
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" \
            'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.4f", b }')
    done
    echo "$best"
}

report() {  # report NAME BATCH_TIME DASH_TIME
    awk -v n="$1" -v b="$2" -v d="$3" -v k="$starts" 'BEGIN {
        printf "%-7s COMMAND.COM %7.3f s (%6.1f us/start) | dash %7.3f s (%6.1f us/start) | ratio %.2f\n",
            n, b, b / k * 1e6, d, d / k * 1e6, b / d }'
}

echo "$starts starts of true(1), best of $runs runs"
report direct "$(best_time run_batch DIRECT.BAT)" "$(best_time run_dash direct.sh)"
report PATH "$(best_time run_batch SEARCH.BAT)" "$(best_time run_dash search.sh)"

if command -v strace >/dev/null; then
    calls() {  # calls FILE: the shell's own system calls for one batch file
        (cd "$work" && env -i BRANNIX_DRIVES="C=$work" BRANNIX_CURRENT='C:\' \
            strace -c -o "$work/strace.out" "$shell_exe" /C "$1" </dev/null >/dev/null 2>&1)
        awk '$NF == "total" { print $(NF-2) }' "$work/strace.out"
    }
    rems=$(calls REMS.BAT)
    direct=$(calls DIRECT.BAT)
    search=$(calls SEARCH.BAT)
    awk -v r="$rems" -v d="$direct" -v s="$search" -v k="$starts" 'BEGIN {
        printf "system calls of the shell per line: REM %.1f, start by folder %.1f, start through PATH %.1f\n",
            r / k, d / k, s / k
        printf "per start beyond a REM line: by folder %.1f, through PATH %.1f\n", (d - r) / k, (s - r) / k }'
    # dash, for scale
    (cd "$work" && env -i PATH="$work/bin:/usr/bin:/bin" strace -c -o "$work/strace.out" \
        "$dash_bin" search.sh </dev/null >/dev/null 2>&1)
    awk -v k="$starts" '$NF == "total" { printf "dash: %.1f system calls per start through PATH\n", $(NF-2) / k }' \
        "$work/strace.out"
else
    echo "(strace is missing: apt-get install -y strace, for the system-call counts)"
fi
