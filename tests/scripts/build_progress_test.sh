#!/usr/bin/env bash
# scripts/start's progress filter passes each compile or link line on the
# moment it arrives, under its heading, and nothing else: the next line is
# written only once the one before it has come through, so a filter that
# sat on its input would never let this test go on.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/build_tree.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shown=$work/shown
fail() { echo "FAIL: $*"; echo "--- shown:"; cat "$shown"; exit 1; }

# Waits up to 20 seconds for a line in what the filter has shown.
arrives() {
  for _ in $(seq 200); do
    grep -qxF -- "$1" "$shown" && return 0
    sleep 0.1
  done
  return 1
}

exec 3> >(brannix_show_progress "heading" 2>"$shown")
filter=$!
echo "-- Configuring done" >&3
echo "[  2%] Building CXX object platform/CMakeFiles/x.dir/clock.cpp.o" >&3
arrives "[  2%] Building CXX object platform/CMakeFiles/x.dir/clock.cpp.o" ||
  fail "the first step was held back"
echo "gmake[2]: Entering directory '/somewhere'" >&3
echo "[100%] Linking CXX executable bin/COMMAND.COM" >&3
arrives "[100%] Linking CXX executable bin/COMMAND.COM" || fail "the link step was held back"
exec 3>&-
wait "$filter" 2>/dev/null || true

expected=$'heading\n[  2%] Building CXX object platform/CMakeFiles/x.dir/clock.cpp.o\n[100%] Linking CXX executable bin/COMMAND.COM'
[ "$(cat "$shown")" = "$expected" ] || fail "not the heading and the two steps alone"

# An up-to-date tree: no step, no heading.
printf 'gmake: Nothing to be done\n[100%%] Built target programs\n' |
  brannix_show_progress "heading" 2>"$shown"
[ ! -s "$shown" ] || fail "an up-to-date build said something"
echo "1 passed, 0 failed"
