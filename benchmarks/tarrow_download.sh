#!/usr/bin/env bash
# Downloads a 1 GiB package from a local nginx with tarrow and with curl,
# and prints the throughput and the peak memory of both.
#
#   benchmarks/tarrow_download.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is the CMake build folder holding bin/TARROW.EXE (default
# ./build). Needs nginx (Debian package nginx), curl and GNU time.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
tarrow=$(realpath "$build/bin/TARROW.EXE")
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "nginx is missing: apt-get install -y nginx" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install -y time" >&2; exit 2; }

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

# Runs a download under GNU time; prints "seconds peak_kib".
measure() {
    local log=$work/time.log
    /usr/bin/time -f "%e %M" -o "$log" "$@" > "$work/stdout.log" 2>&1 || {
        echo "failed: $*" >&2
        cat "$work/stdout.log" >&2
        exit 1
    }
    cat "$log"
}

report() {
    local name=$1 seconds=$2 kib=$3
    awk -v n="$name" -v s="$seconds" -v k="$kib" -v b="$size" \
        'BEGIN { printf "%-7s %8.2f s  %8.1f MiB/s  peak %7.2f MiB\n", n, s, b / 1048576 / s, k / 1024 }'
}

echo "1 GiB from nginx on 127.0.0.1:$port, $runs runs each"
for run in $(seq "$runs"); do
    rm -f "$work/out/"*
    read -r cs ck < <(measure curl -s -o "$work/out/curl.kpk" "$url")
    report curl "$cs" "$ck"
    rm -f "$work/out/"*
    read -r ts tk < <(cd "$work/out" && BRANNIX_DRIVES="C=$work/out" TARROW_SERVER="127.0.0.1:$port" \
        measure "$tarrow" pull big)
    report tarrow "$ts" "$tk"
    got=$(sum "$work/out/BIG.KPK" | awk '{print $1}')
    [ "$got" = "$expected" ] || { echo "tarrow's file differs (sum $got, expected $expected)" >&2; exit 1; }
done
