#!/usr/bin/env bash
# Benchmarks of the file server, each against nginx (or its budget) in the same run.
# Builds a Release tree in build-release/ and uses files in a temporary folder under /tmp.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QF_BENCH_BUILD:-$root/build-release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qf_bench_serve >/dev/null
serve=$build/bench/server/qf_bench_serve
rounds=${QF_BENCH_ROUNDS:-3}

work=$(mktemp -d /tmp/qf-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"; }
status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b == 0 ? 0 : a / b) }'; }

start_server() {
  : > "$work/port"
  "$serve" "$@" > "$work/port" 2>/dev/null &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 200); do grep -q '^port' "$work/port" && break; sleep 0.05; done
  server_port=$(awk '/^port/ { print $2 }' "$work/port")
}
stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; }

start_nginx() {
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
$( [ "$(id -u)" = 0 ] && echo "user root root;" )
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 10000000;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location = /shared { default_type application/json; try_files /shared.json =404; }
  }
}
CONF
  nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  pids+=("$nginx_pid")
  for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done
  nginx_worker=$(pgrep -P "$nginx_pid" | head -1)
}

# One download with curl: prints "<bytes per second> <cpu seconds of the serving process>".
download() {
  local url=$1 pid=$2 before after speed
  before=$(cpu_seconds "$pid")
  speed=$(curl -s -o /dev/null -w '%{speed_download}' "$url")
  after=$(cpu_seconds "$pid")
  echo "$speed $(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }')"
}

mkdir -p "$work/www" "$work/uploads"
echo "Preparing a 1 GiB file ..."
head -c 1073741824 /dev/urandom > "$work/www/big.bin"
head -c 10485760 /dev/urandom > "$work/www/ten.bin"
head -c 4096 /dev/urandom > "$work/www/item.bin"
start_nginx

echo
echo "== 1 GiB download without a limit (curl, best of $rounds) =="
start_server "$work/www/big.bin"
best_ours=0 best_nginx=0 cpu_ours=0 cpu_nginx=0
for _ in $(seq "$rounds"); do
  read -r speed cpu < <(download "http://127.0.0.1:$nginx_port/big.bin" "$nginx_worker")
  if awk -v a="$speed" -v b="$best_nginx" 'BEGIN { exit !(a > b) }'; then best_nginx=$speed cpu_nginx=$cpu; fi
  read -r speed cpu < <(download "http://127.0.0.1:$server_port/shared/big.bin" "$server_pid")
  if awk -v a="$speed" -v b="$best_ours" 'BEGIN { exit !(a > b) }'; then best_ours=$speed cpu_ours=$cpu; fi
done
stop_server
printf 'nginx:       %8.1f MiB/s  %.3f CPU s/GiB\n' "$(awk -v s="$best_nginx" 'BEGIN { print s / 1048576 }')" "$cpu_nginx"
printf 'quillferry:  %8.1f MiB/s  %.3f CPU s/GiB\n' "$(awk -v s="$best_ours" 'BEGIN { print s / 1048576 }')" "$cpu_ours"
echo "throughput ratio (quillferry / nginx): $(ratio "$best_ours" "$best_nginx")  (goal >= 0.9)"

echo
echo "== Peak memory: 4 parallel 1 GiB downloads and one 1 GiB upload =="
start_server --downloads "$work/uploads" "$work/www/big.bin"
sleep 0.5
idle=$(status_kib "$server_pid" VmRSS)
jobs_pids=()
for _ in 1 2 3 4; do
  curl -s -o /dev/null "http://127.0.0.1:$server_port/shared/big.bin" & jobs_pids+=($!)
done
curl -s -o /dev/null -X POST -T "$work/www/big.bin" -H 'x-filename: upload.bin' \
  "http://127.0.0.1:$server_port/upload" & jobs_pids+=($!)
wait "${jobs_pids[@]}"
peak=$(status_kib "$server_pid" VmHWM)
stop_server
cmp -s "$work/www/big.bin" "$work/uploads/upload.bin" && upload_ok=yes || upload_ok=NO
rm -f "$work/uploads/"*
above=$(awk -v p="$peak" -v i="$idle" 'BEGIN { printf "%.1f", (p - i) / 1024 }')
echo "idle RSS: $(awk -v i="$idle" 'BEGIN { printf "%.1f", i / 1024 }') MiB, peak RSS: $(awk -v p="$peak" 'BEGIN { printf "%.1f", p / 1024 }') MiB, above idle: $above MiB (upload intact: $upload_ok)"
echo "ratio to the 64 MiB budget: $(ratio "$above" 64)  (goal < 1)"

echo
echo "== 10 MiB download at 1 MiB/s =="
start_server --limit 1048576 "$work/www/ten.bin"
seconds=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$server_port/shared/ten.bin")
stop_server
echo "took $seconds s; ratio to 10 s: $(ratio "$seconds" 10)  (goal 0.97 .. 1.03)"

echo
echo "== GET /shared with 100 items (wrk, 64 connections, 10 s) =="
start_server --copies 100 "$work/www/item.bin"
curl -s -o "$work/www/shared.json" "http://127.0.0.1:$server_port/shared"
wrk_rps() { wrk -t2 -c64 -d10s "$1" | awk '/Requests\/sec/ { print $2 }'; }
rps_nginx=$(wrk_rps "http://127.0.0.1:$nginx_port/shared")
rps_ours=$(wrk_rps "http://127.0.0.1:$server_port/shared")
stop_server
echo "nginx (same JSON from a file): $rps_nginx requests/s"
echo "quillferry:                    $rps_ours requests/s"
echo "ratio (quillferry / nginx): $(ratio "$rps_ours" "$rps_nginx")"
