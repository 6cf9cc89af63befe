#!/usr/bin/env bash
# Downloads a 1 GiB package from a local nginx with tarrow and with curl,
# runs alternating, and prints for both the throughput, the CPU time (user
# plus system) and the peak memory, with the medians and their ratios.
#
#   benchmarks/tarrow_download.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is the CMake build folder holding bin/TARROW.EXE (default
# ./build; a Release build is what the figures are for). Needs nginx
# (Debian package nginx-light or nginx), curl and GNU time; when they are
# missing and apt-get can install them, it does. nginx runs in a private
# folder on a free loopback port and is stopped at the end.
#
# tarrow sums every byte it stores (the BSD checksum, a serial chain of a
# rotation and an addition per byte), which curl does not: the line
# "checksum" shows what tarrow's own checksum routine takes for 1 GiB on
# one thread (built here from downloader/bsum.h), the serial cost tarrow's
# CPU may exceed curl's by. On a machine without a free processor the
# checksum thread and the transfer share one, and tarrow's time is then
# close to its CPU time: the load average is printed with the figures.
# On a busy shared machine BENCH_REALTIME=1 (as root) runs both clients at
# the same real-time priority (chrt -f 20), so neither waits for a
# processor and the figures show the programs rather than the load.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
tarrow=$(realpath "$build/bin/TARROW.EXE")

need() {  # command, Debian package
    command -v "$1" >/dev/null 2>&1 || [ -x "$1" ] && return 0
    if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
        echo "installing $2" >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y "$2" >/dev/null
    fi
    command -v "$1" >/dev/null 2>&1 || [ -x "$1" ] ||
        { echo "$1 is missing: apt-get install -y $2" >&2; exit 2; }
}
need /usr/sbin/nginx nginx-light
need curl curl
need /usr/bin/time time
nginx_bin=/usr/sbin/nginx

work=$(mktemp -d /tmp/tarrow-bench.XXXXXX)
chmod 755 "$work"
nginx_pid=
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

size=$((1024 * 1024 * 1024))
mkdir -p "$work/www" "$work/logs" "$work/out"
head -c "$size" /dev/urandom > "$work/www/big.kpk"
chmod 644 "$work/www/big.kpk"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/logs;
    proxy_temp_path $work/logs;
    fastcgi_temp_path $work/logs;
    uwsgi_temp_path $work/logs;
    scgi_temp_path $work/logs;
    sendfile on;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        location /repo/ {
            default_type application/octet-stream;
            rewrite ^ /big.kpk break;
        }
    }
}
CONF
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/repo/" --max-filesize 1 && break || sleep 0.1
done

url="http://127.0.0.1:$port/repo/?a=pull&p=big&lang="
expected=$(sum "$work/www/big.kpk" | awk '{print $1}')

priority=()
if [ "${BENCH_REALTIME:-0}" = 1 ]; then
    priority=(chrt -f 20)
    echo "both clients at real-time priority: ${priority[*]}"
fi

# Runs a command under GNU time; prints "seconds cpu_seconds peak_kib".
measure() {
    local log=$work/time.log
    "${priority[@]}" /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" > "$work/stdout.log" 2>&1 || {
        echo "failed: $*" >&2
        cat "$work/stdout.log" >&2
        exit 1
    }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$log"
}

report() {
    awk -v n="$1" -v s="$2" -v c="$3" -v k="$4" -v b="$size" 'BEGIN {
        printf "%-8s %7.2f s  %8.1f MiB/s  CPU %6.2f s  peak %7.2f MiB\n",
               n, s, b / 1048576 / s, c, k / 1024 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "1 GiB from nginx on 127.0.0.1:$port, $runs runs each, alternating"
: > "$work/curl.runs"
: > "$work/tarrow.runs"
for _ in $(seq "$runs"); do
    rm -f "$work/out/"*
    read -r cs cc ck < <(measure curl -s -o "$work/out/curl.kpk" "$url")
    report curl "$cs" "$cc" "$ck"
    echo "$cs $cc $ck" >> "$work/curl.runs"
    rm -f "$work/out/"*
    read -r ts tc tk < <(cd "$work/out" && BRANNIX_DRIVES="C=$work/out" \
        TARROW_SERVER="127.0.0.1:$port" measure "$tarrow" pull big)
    report tarrow "$ts" "$tc" "$tk"
    echo "$ts $tc $tk" >> "$work/tarrow.runs"
    stored=$(find "$work/out" -maxdepth 1 -iname big.kpk | head -1)
    got=$(sum "$stored" | awk '{print $1}')
    [ "$got" = "$expected" ] || { echo "tarrow's file differs (sum $got, expected $expected)" >&2; exit 1; }
done
# The checksum alone: tarrow's routine over 1 GiB held in memory.
cat > "$work/bsum_alone.cpp" <<'CPP'
#include <chrono>
#include <cstdio>
#include <vector>
#include "downloader/bsum.h"
int main() {
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 131 + i / 7);
    auto start = std::chrono::steady_clock::now();
    uint16_t sum = 0;
    for (int i = 0; i < 1024; ++i) sum = downloader::bsum_update(sum, block);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.2f %04X\n", took.count(), sum);
}
CPP
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
${CXX:-g++} -O2 -std=c++20 -I"$top" "$work/bsum_alone.cpp" -o "$work/bsum_alone"
read -r sc _ < <("$work/bsum_alone")

col() { awk -v c="$1" '{ print $c }' "$2" | median; }
c_s=$(col 1 "$work/curl.runs"); c_c=$(col 2 "$work/curl.runs"); c_k=$(col 3 "$work/curl.runs")
t_s=$(col 1 "$work/tarrow.runs"); t_c=$(col 2 "$work/tarrow.runs"); t_k=$(col 3 "$work/tarrow.runs")
echo
echo "medians"
report curl "$c_s" "$c_c" "$c_k"
report tarrow "$t_s" "$t_c" "$t_k"
awk -v s="$sc" 'BEGIN { printf "checksum %.2f s (tarrow'"'"'s routine alone, one thread, 1 GiB)\n", s }'
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
awk -v cs="$c_s" -v ts="$t_s" -v cc="$c_c" -v tc="$t_c" -v sc="$sc" -v tk="$t_k" 'BEGIN {
    printf "throughput tarrow/curl %.2fx (curl %.2f s, tarrow %.2f s)\n", cs / ts, cs, ts
    printf "CPU tarrow/curl %.2fx (curl %.2f s, tarrow %.2f s); tarrow/(curl + checksum) %.2fx (%.2f s)\n",
           tc / cc, cc, tc, tc / (cc + sc), cc + sc
    printf "tarrow peak memory %.2f MiB (bound 4 MiB)\n", tk / 1024 }'
