#!/usr/bin/env bash
# DOS programs on the shell's own x86 processor, two figures:
#
# 1. CPU-bound: SIEVE.COM (tests/dos/sieve.com.asm, PASSES passes of the
#    byte sieve) run by COMMAND.COM /C, and the same .COM run by DOSBox
#    headless (SDL_VIDEODRIVER=dummy, core=dynamic, cycles=max, a -c exit
#    script). DOSBox's own start and end, measured with one pass, is taken
#    off its time, and the shell's the same way, so the figures are the
#    sieve's alone; the raw times are printed too.
# 2. Start to exit: a batch file that starts TINY.COM (tests/dos/tiny.com.asm)
#    STARTS times, against the same batch file starting a tiny host program
#    (the host's true(1) as TINY.EXE), both through COMMAND.COM /C.
#
# Each time is the best of RUNS runs.
#
#   benchmarks/dos_programs.sh [BUILD_DIR] [PASSES] [STARTS] [RUNS]
#
# BUILD_DIR holds bin/COMMAND.COM (default ./build; a Release build
# measures what users get). Needs nasm, and dosbox for the first figure
# (Debian packages nasm, dosbox); without dosbox only the shell's time of
# it is printed.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
passes=${2:-2000}
starts=${3:-300}
runs=${4:-3}
shell_exe=$(realpath "$build/bin/COMMAND.COM")
[ -x "$shell_exe" ] || { echo "no $build/bin/COMMAND.COM: build the command_pl target" >&2; exit 2; }
command -v nasm >/dev/null || { echo "nasm is missing: apt-get install -y nasm" >&2; exit 2; }

work=$(mktemp -d /tmp/dos-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
nasm -f bin -I "$top/tests/dos/" -o "$work/SIEVE.COM" "$top/tests/dos/sieve.com.asm"
nasm -f bin -I "$top/tests/dos/" -o "$work/TINY.COM" "$top/tests/dos/tiny.com.asm"
mkdir -p "$work/host"
cp /usr/bin/true "$work/host/TINY.EXE"
cd "$work"

# The best wall-clock time of `runs` runs of the command, in seconds.
best() {
  local top=""
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    top=$(echo "$t1 - $t0" | bc -l | awk -v b="$top" '{ if (b == "" || $1 < b) print $1; else print b }')
  done
  echo "$top"
}
ours() { BRANNIX_DRIVES="C=$work;D=$work/host" "$shell_exe" /C "$@"; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }

ours_raw=$(best ours sieve "$passes")
ours_one=$(best ours sieve 1)
ours_net=$(echo "$ours_raw - $ours_one" | bc -l)
printf 'sieve, %d passes, COMMAND.COM: %.3f s (%.3f s with start and end)\n' "$passes" "$ours_net" "$ours_raw"
if command -v dosbox >/dev/null; then
  printf '[cpu]\ncore=dynamic\ncycles=max\n[mixer]\nnosound=true\n' >"$work/dosbox.conf"
  dosbox_run() {
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$work/dosbox.conf" \
      -c "mount c $work" -c "c:" -c "sieve $1 > OUT.TXT" -c exit
  }
  box_raw=$(best dosbox_run "$passes")
  grep -q '1899 primes' OUT.TXT || { echo "DOSBox did not run the sieve" >&2; exit 1; }
  box_one=$(best dosbox_run 1)
  box_net=$(echo "$box_raw - $box_one" | bc -l)
  printf 'sieve, %d passes, DOSBox:      %.3f s (%.3f s with start and end)\n' "$passes" "$box_net" "$box_raw"
  echo "  DOSBox / COMMAND.COM: $(ratio "$box_net" "$ours_net") (above 1: ours is faster)"
else
  echo "  dosbox is missing (apt-get install -y dosbox): no comparison"
fi

for _ in $(seq "$starts"); do printf 'tiny\r\n'; done >DOSLOOP.BAT
for _ in $(seq "$starts"); do printf 'd:\\tiny\r\n'; done >HOSTLOOP.BAT
dos_loop=$(best ours dosloop)
host_loop=$(best ours hostloop)
printf '%d starts from a batch file: TINY.COM %.3f s (%.2f ms each), host TINY.EXE %.3f s (%.2f ms each)\n' \
  "$starts" "$dos_loop" "$(echo "$dos_loop * 1000 / $starts" | bc -l)" \
  "$host_loop" "$(echo "$host_loop * 1000 / $starts" | bc -l)"
echo "  TINY.COM / host TINY.EXE: $(ratio "$dos_loop" "$host_loop") (the aim: at most 2)"
