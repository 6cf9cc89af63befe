#!/usr/bin/env bash
# COPY through COMMAND.COM /C next to cp doing the same: COPY /B of one
# 1 GiB file, and COPY *.TXT of 10,000 small files into a folder. Prints
# both times and the ratio of each (best of RUNS runs, output to a file).
#
#   benchmarks/copy_files.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is the CMake build folder holding bin/COMMAND.COM (default
# ./build; a RelWithDebInfo tree measures what users run, the Debug tree
# of scripts/test is several times slower). The files are made under TMPDIR (default /tmp); it needs about
# 2.2 GB free.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
command_com=$(realpath "$build/bin/COMMAND.COM")
[ -x "$command_com" ] || { echo "no $build/bin/COMMAND.COM: build the command_pl target" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

big="$work/big"
small="$work/small"
mkdir -p "$big" "$small/in"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$big/BIG.DAT"
for i in $(seq -w 0 9999); do printf 'file %s\r\n' "$i" > "$small/in/F$i.TXT"; done
echo "one file of $(stat -c %s "$big/BIG.DAT") bytes; $(ls "$small/in" | wc -l) small files"
# Others' work on the machine moves both figures: the load is shown with them.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

clear_big() { rm -f "$big/copy.dat"; }
clear_small() { rm -rf "$small/out"; mkdir "$small/out"; }

cp_big=$(best_time -p clear_big cp "$big/BIG.DAT" "$big/copy.dat")
dos_big=$(best_time -p clear_big sh -c "cd '$big' && '$command_com' /C copy /b big.dat copy.dat")
cmp -s "$big/BIG.DAT" "$big/copy.dat" || { echo "COPY /B made a different file" >&2; exit 1; }
printf '%-26s %8ss\n' "cp, 1 GiB" "$cp_big"
printf '%-26s %8ss  %sx cp\n' "COPY /B, 1 GiB" "$dos_big" "$(ratio "$dos_big" "$cp_big")"
cp_small=$(best_time -p clear_small sh -c "cd '$small' && cp in/*.TXT out/")
dos_small=$(best_time -p clear_small sh -c "cd '$small' && '$command_com' /C copy 'in\\*.txt' out")
[ "$(ls "$small/out" | wc -l)" = 10000 ] || { echo "COPY *.TXT missed files" >&2; exit 1; }

printf '%-26s %8ss\n' "cp, 10,000 files" "$cp_small"
printf '%-26s %8ss  %sx cp\n' "COPY *.TXT, 10,000 files" "$dos_small" "$(ratio "$dos_small" "$cp_small")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
