#!/usr/bin/env bash
# Runs two batch workloads with COMMAND.COM /C and the same work as a dash
# script (and as a bash script, when bash is there), and prints lines per
# second for both and their ratio:
#
#   loop  a counter from 000 to LIMIT kept in three digit variables,
#         stepped with IF, SET and GOTO (every GOTO reads the file again
#         from its first line, as batch files are read);
#   for   FOR over FILES files, each name echoed to NUL;
#   big   the loop with its batch file in a folder of BIG other files
#         (compared with the loop in its small folder: aim no slower),
#         whole runs, and per line: each loop's time less that of the
#         same loop run to 001, which takes off what a run costs once
#         (the start, the one listing of the folder);
#   env   the loop with a DOS environment of about 30 KB (compared with
#         the loop with an empty one);
#   calls system calls per batch line of the loop, counted with strace -c
#         over a whole run less those of a run of one line (aim at most 2).
#
#   benchmarks/batch_loop.sh [BUILD_DIR] [LIMIT] [FILES] [RUNS] [BIG]
#
# BUILD_DIR is the CMake build folder holding bin/COMMAND.COM (default
# ./build; a RelWithDebInfo build measures what users get). A "line" is one
# command line the shell runs: for the batch files, the lines ECHO ON
# shows; for dash, the commands `set -x` shows. Both are counted in a
# separate run, so the timed runs print nothing. Both run with an empty
# host environment (the DOS one then holds COMSPEC, PATH and the two
# variables the batch files read), the size of a DOS user's environment.
# Needs dash (Debian package dash), bc and strace.
set -euo pipefail

build=${1:-build}
limit=${2:-999}
files=${3:-3000}
runs=${4:-3}
big=${5:-5000}
shell_exe=$(realpath "$build/bin/COMMAND.COM")
dash_bin=$(command -v dash || true)
[ -n "$dash_bin" ] || { echo "dash is missing: apt-get install -y dash" >&2; exit 2; }
[[ "$limit" =~ ^[0-9]{3}$ ]] || { echo "LIMIT is three digits, 001 to 999" >&2; exit 2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/batch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
for i in $(seq -w 1 "$files"); do : > "$work/files/F$i.TXT"; done
cp "$here/batch_loop.bat" "$work/LOOP.BAT"
cp "$here/batch_for.bat" "$work/EACH.BAT"
cp "$here/batch_loop.dash" "$here/batch_for.dash" "$work/"
mkdir -p "$work/big"
for i in $(seq -w 1 "$big"); do : > "$work/big/LONG FILE NAME $i.TXT"; done
cp "$here/batch_loop.bat" "$work/big/LOOP.BAT"
printf '@echo off\r\n' > "$work/ONE.BAT"
# About 30 KB of variables ahead of the ones the loop reads.
filler=$(printf 'x%.0s' $(seq 200))
env_file="$work/env30k"
for i in $(seq 1 150); do echo "FILLER$i=$filler"; done > "$env_file"
mapfile -t env_filler < "$env_file"  # read once: a `cat` per run would be timed too

run_batch() {  # run_batch FILE [echo] [LIMIT]: COMMAND.COM /C FILE with C: the work folder
    (cd "$work" && env -i BRANNIX_DRIVES="C=$work" BRANNIX_CURRENT='C:\' LIMIT=${3:-$limit} \
        ECHO=${2:-off} "$shell_exe" /C "$1" </dev/null)
}
run_big() {  # run_big [LIMIT]: the loop with C: the folder of $big files
    (cd "$work/big" && env -i BRANNIX_DRIVES="C=$work/big" BRANNIX_CURRENT='C:\' \
        LIMIT=${1:-$limit} ECHO=off "$shell_exe" /C LOOP.BAT </dev/null)
}
run_env() {  # the loop with a 30 KB environment (/E makes room for it)
    (cd "$work" && env -i "${env_filler[@]}" BRANNIX_DRIVES="C=$work" BRANNIX_CURRENT='C:\' \
        LIMIT=$limit ECHO=off "$shell_exe" /E:32768 /C LOOP.BAT </dev/null)
}
syscalls() {  # syscalls FILE: the system calls of COMMAND.COM /C FILE
    (cd "$work" && env -i BRANNIX_DRIVES="C=$work" BRANNIX_CURRENT='C:\' LIMIT=$limit \
        ECHO=off strace -f -c -o "$work/strace.out" "$shell_exe" /C "$1" </dev/null >/dev/null)
    awk '$NF == "total" { print $(NF-2) ~ /^[0-9]+$/ ? $(NF-2) : $(NF-1) }' "$work/strace.out"
}
run_dash() {  # run_dash SCRIPT [-x]
    (cd "$work" && env -i LIMIT=$limit "$dash_bin" ${2:-} "$1" </dev/null)
}
bash_bin=$(command -v bash || true)
run_bash() {  # run_bash SCRIPT [-x]
    (cd "$work" && env -i LIMIT=$limit "$bash_bin" --norc --noprofile ${2:-} "$1" </dev/null)
}

# Lines each workload runs.
batch_loop_lines=$(run_batch LOOP.BAT on | grep -c '^C:\\>' || true)
batch_for_lines=$(run_batch EACH.BAT on | grep -c '^C:\\>' || true)
dash_loop_lines=$(run_dash batch_loop.dash -x 2>&1 >/dev/null | grep -c '^+ ' || true)
dash_for_lines=$(run_dash batch_for.dash -x 2>&1 >/dev/null | grep -c '^+ ' || true)

now() { date +%s.%N; }
best_time() {  # best_time COMMAND...: the shortest of $runs wall-clock times
    local best= t0 t1 t
    for _ in $(seq "$runs"); do
        t0=$(now)
        "$@" >/dev/null 2>&1
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

report() {  # report NAME BATCH_LINES BATCH_TIME DASH_LINES DASH_TIME
    local bl=$2 bt=$3 dl=$4 dt=$5
    local brate drate
    brate=$(echo "$bl / $bt" | bc -l)
    drate=$(echo "$dl / $dt" | bc -l)
    printf '%-5s COMMAND.COM %8d lines %8.3f s %10.0f lines/s | dash %8d lines %8.3f s %10.0f lines/s | ratio %.2f\n' \
        "$1" "$bl" "$bt" "$brate" "$dl" "$dt" "$drate" "$(echo "$brate / $drate" | bc -l)"
}

loop_time=$(best_time run_batch LOOP.BAT)
report loop "$batch_loop_lines" "$loop_time" \
    "$dash_loop_lines" "$(best_time run_dash batch_loop.dash)"
report for "$batch_for_lines" "$(best_time run_batch EACH.BAT)" \
    "$dash_for_lines" "$(best_time run_dash batch_for.dash)"

if [ -n "$bash_bin" ]; then
    bash_report() {  # bash_report NAME BATCH_LINES BATCH_TIME SCRIPT
        local lines
        lines=$(run_bash "$4" -x 2>&1 >/dev/null | grep -c '^+ ' || true)
        printf '%-5s COMMAND.COM %8d lines %8.3f s %10.0f lines/s | bash %8d lines %8.3f s %10.0f lines/s | ratio %.2f\n' \
            "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$lines" "$5" "$(echo "$lines / $5" | bc -l)" \
            "$(echo "($2 / $3) / ($lines / $5)" | bc -l)"
    }
    bash_report loop "$batch_loop_lines" "$loop_time" batch_loop.dash \
        "$(best_time run_bash batch_loop.dash)"
fi

compare() {  # compare NAME LINES TIME BASE_TIME: a variant against the plain loop
    printf '%-5s COMMAND.COM %8d lines %8.3f s %10.0f lines/s | small folder, empty environment %8.3f s | ratio %.2f\n' \
        "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4" "$(echo "$3 / $4" | bc -l)"
}
big_time=$(best_time run_big)
compare big "$batch_loop_lines" "$big_time" "$loop_time"
big_net=$(echo "$big_time - $(best_time run_big 001)" | bc -l)
small_net=$(echo "$loop_time - $(best_time run_batch LOOP.BAT off 001)" | bc -l)
printf 'big   per line, net of a run to 001: %8.3f s | small folder %8.3f s | ratio %.2f\n' \
    "$big_net" "$small_net" "$(echo "$big_net / $small_net" | bc -l)"
compare env "$batch_loop_lines" "$(best_time run_env)" "$loop_time"

if command -v strace >/dev/null; then
    loop_calls=$(syscalls LOOP.BAT)
    one_calls=$(syscalls ONE.BAT)
    printf 'calls COMMAND.COM %8d lines %8d system calls, %d for a one-line file | %.2f per line\n' \
        "$batch_loop_lines" "$loop_calls" "$one_calls" \
        "$(echo "($loop_calls - $one_calls) / ($batch_loop_lines - 1)" | bc -l)"
else
    echo "calls: strace is missing (apt-get install -y strace)"
fi
