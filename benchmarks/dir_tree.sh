#!/usr/bin/env bash
# Lists a generated tree of 100,000 files with DIR /S /B and DIR /S
# through COMMAND.COM /C, output to a file, next to ls -lR of the same
# tree; prints the times and the ratios (best of RUNS runs each).
#
#   benchmarks/dir_tree.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is the CMake build folder holding bin/COMMAND.COM (default
# ./build). Needs python3 to generate the tree.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
command_com=$(realpath "$build/bin/COMMAND.COM")
[ -x "$command_com" ] || { echo "no $build/bin/COMMAND.COM: build the command_pl target" >&2; exit 2; }

work=$(mktemp -d /tmp/dir-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"

# 100 folders of 10 folders of 100 files: 100,000 files in 1,101 folders
# 8.3 names, a few bytes each.
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(100):
    for b in range(10):
        folder = os.path.join(root, "D%03d" % a, "S%d" % b)
        os.makedirs(folder)
        for c in range(100):
            with open(os.path.join(folder, "F%03d.TXT" % c), "w") as f:
                f.write("x" * (c % 7))
PY
echo "tree: $(find "$tree" -type f | wc -l) files in $(find "$tree" -type d | wc -l) folders"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

dos() { (cd "$tree" && "$command_com" /C "$@"); }

ls_time=$(best_time ls -lR "$tree")
ls_lines=$(wc -l < "$work/out")
bare_time=$(best_time dos dir /s /b)
bare_lines=$(wc -l < "$work/out")
full_time=$(best_time dos dir /s)
full_lines=$(wc -l < "$work/out")

printf '%-12s %8ss %9s lines\n' "ls -lR" "$ls_time" "$ls_lines"
printf '%-12s %8ss %9s lines  %.2fx ls -lR\n' "DIR /S /B" "$bare_time" "$bare_lines" \
    "$(ratio "$bare_time" "$ls_time")"
printf '%-12s %8ss %9s lines  %.2fx ls -lR\n' "DIR /S" "$full_time" "$full_lines" \
    "$(ratio "$full_time" "$ls_time")"
