#!/usr/bin/env bash
# Benchmarks of the file server, each against nginx (or its budget) in the same run.
# Builds a Release tree in build-release/ and uses files in a temporary folder under /tmp.
# Figures that compare with nginx run in interleaved rounds (nginx, ours, nginx, ours, ...) and
# print medians, so that a moment of noise on the machine hits both alike.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QF_BENCH_BUILD:-$root/build-release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qf_bench_serve >/dev/null
serve=$build/bench/server/qf_bench_serve
rounds=${QF_BENCH_ROUNDS:-3}
seconds=${QF_BENCH_SECONDS:-5} # of each wrk run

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
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
# The median of the numbers given one per line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "PASS" or "MISS": whether `value op goal` holds (op one of >= <= <).
verdict() { awk -v v="$1" -v g="$3" -v op="$2" 'BEGIN { ok = (op == ">=" ? v >= g : op == "<=" ? v <= g : v < g); print (ok ? "PASS" : "MISS") }'; }
result() { printf '%-58s %10s   goal %s %-8s %s\n' "$1" "$2" "$3" "$4" "$(verdict "$2" "$3" "$4")"; }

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
    listen 127.0.0.1:$nginx_port backlog=511;
    root $work/www;
    location = /shared { default_type application/json; try_files /shared.json =404; }
    location = /healthz { default_type text/plain; }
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

# 8 downloads of the same file at once: prints "<aggregate bytes per second> <slowest / fastest>".
parallel_downloads() {
  local url=$1 size=$2 start end i curls=()
  start=$(date +%s.%N)
  for i in 1 2 3 4 5 6 7 8; do
    curl -s -o /dev/null -w '%{time_total}\n' "$url" > "$work/parallel.$i" & curls+=($!)
  done
  wait "${curls[@]}"
  end=$(date +%s.%N)
  cat "$work"/parallel.? | sort -g | awk -v size="$size" -v s="$start" -v e="$end" \
    '{ t[NR] = $1 } END { printf "%.0f %.3f\n", 8 * size / (e - s), t[NR] / t[1] }'
}

# wrk for $seconds s: prints "<requests per second> <p99 ms> <cpu microseconds per request>".
load() {
  local connections=$1 url=$2 pid=$3 script=${4:-} before after out
  local args=(-t2 "-c$connections" "-d${seconds}s" --latency)
  [ -n "$script" ] && args+=(-s "$script")
  before=$(cpu_seconds "$pid")
  out=$(wrk "${args[@]}" "$url")
  after=$(cpu_seconds "$pid")
  if grep -q 'Non-2xx' <<<"$out"; then echo "wrk saw failed answers:" >&2; echo "$out" >&2; fi
  awk -v cpu="$(calc "$after - $before")" '
    /Requests\/sec/ { rps = $2 }
    $1 == "99%" { v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
                  p99 = v * (unit == "us" ? 0.001 : unit == "s" ? 1000 : 1) }
    /requests in/ { n = $1 }
    END { printf "%s %.3f %.1f\n", rps, p99, (n > 0 ? cpu * 1e6 / n : 0) }' <<<"$out"
}

mkdir -p "$work/www" "$work/uploads"
echo "Preparing a 1 GiB file ..."
big_size=1073741824
head -c "$big_size" /dev/urandom > "$work/www/big.bin"
head -c 10485760 /dev/urandom > "$work/www/ten.bin"
head -c 4096 /dev/urandom > "$work/www/item.bin"
echo OK > "$work/www/healthz"
start_nginx
echo "$rounds interleaved rounds per figure, medians; wrk runs last ${seconds} s"

echo
echo "== One 1 GiB download without a limit (curl) =="
start_server "$work/www/big.bin"
: > "$work/one.nginx"; : > "$work/one.ours"
for _ in $(seq "$rounds"); do
  download "http://127.0.0.1:$nginx_port/big.bin" "$nginx_worker" >> "$work/one.nginx"
  download "http://127.0.0.1:$server_port/shared/big.bin" "$server_pid" >> "$work/one.ours"
done
stop_server
speed_nginx=$(cut -d' ' -f1 "$work/one.nginx" | median); cpu_nginx=$(cut -d' ' -f2 "$work/one.nginx" | median)
speed_ours=$(cut -d' ' -f1 "$work/one.ours" | median); cpu_ours=$(cut -d' ' -f2 "$work/one.ours" | median)
printf 'nginx:       %8.1f MiB/s  %.3f CPU s/GiB\n' "$(calc "$speed_nginx / 1048576")" "$cpu_nginx"
printf 'quillferry:  %8.1f MiB/s  %.3f CPU s/GiB\n' "$(calc "$speed_ours / 1048576")" "$cpu_ours"
result "throughput ratio (quillferry / nginx)" "$(ratio "$speed_ours" "$speed_nginx")" ">=" 0.9

echo
echo "== 8 parallel 1 GiB downloads (curl) =="
start_server "$work/www/big.bin"
: > "$work/eight.nginx"; : > "$work/eight.ours"
for _ in $(seq "$rounds"); do
  parallel_downloads "http://127.0.0.1:$nginx_port/big.bin" "$big_size" >> "$work/eight.nginx"
  parallel_downloads "http://127.0.0.1:$server_port/shared/big.bin" "$big_size" >> "$work/eight.ours"
done
stop_server
aggregate_nginx=$(cut -d' ' -f1 "$work/eight.nginx" | median); spread_nginx=$(cut -d' ' -f2 "$work/eight.nginx" | median)
aggregate_ours=$(cut -d' ' -f1 "$work/eight.ours" | median); spread_ours=$(cut -d' ' -f2 "$work/eight.ours" | median)
printf 'nginx:       %8.1f MiB/s in all, slowest / fastest %.3f\n' "$(calc "$aggregate_nginx / 1048576")" "$spread_nginx"
printf 'quillferry:  %8.1f MiB/s in all, slowest / fastest %.3f\n' "$(calc "$aggregate_ours / 1048576")" "$spread_ours"
result "aggregate ratio (quillferry / nginx)" "$(ratio "$aggregate_ours" "$aggregate_nginx")" ">=" 0.9
result "slowest / fastest stream of quillferry" "$spread_ours" "<=" 1.25

echo
echo "== Random 64 KiB ranges of the 1 GiB file (wrk, 8 connections) =="
start_server "$work/www/big.bin"
: > "$work/ranges.nginx"; : > "$work/ranges.ours"
for _ in $(seq "$rounds"); do
  FILE_SIZE=$big_size load 8 "http://127.0.0.1:$nginx_port/big.bin" "$nginx_worker" "$here/ranges.lua" >> "$work/ranges.nginx"
  FILE_SIZE=$big_size load 8 "http://127.0.0.1:$server_port/shared/big.bin" "$server_pid" "$here/ranges.lua" >> "$work/ranges.ours"
done
stop_server
rps_nginx=$(cut -d' ' -f1 "$work/ranges.nginx" | median); us_nginx=$(cut -d' ' -f3 "$work/ranges.nginx" | median)
rps_ours=$(cut -d' ' -f1 "$work/ranges.ours" | median); us_ours=$(cut -d' ' -f3 "$work/ranges.ours" | median)
printf 'nginx:       %10.0f requests/s  %6.1f CPU us/request\n' "$rps_nginx" "$us_nginx"
printf 'quillferry:  %10.0f requests/s  %6.1f CPU us/request\n' "$rps_ours" "$us_ours"
result "requests per second ratio (quillferry / nginx)" "$(ratio "$rps_ours" "$rps_nginx")" ">=" 0.7

echo
echo "== GET /shared with 100 items (wrk, 64 connections) =="
start_server --copies 100 "$work/www/item.bin"
curl -s -o "$work/www/shared.json" "http://127.0.0.1:$server_port/shared"
: > "$work/list.nginx"; : > "$work/list.ours"
for _ in $(seq "$rounds"); do
  load 64 "http://127.0.0.1:$nginx_port/shared" "$nginx_worker" >> "$work/list.nginx"
  load 64 "http://127.0.0.1:$server_port/shared" "$server_pid" >> "$work/list.ours"
done
stop_server
rps_nginx=$(cut -d' ' -f1 "$work/list.nginx" | median); us_nginx=$(cut -d' ' -f3 "$work/list.nginx" | median)
rps_ours=$(cut -d' ' -f1 "$work/list.ours" | median); us_ours=$(cut -d' ' -f3 "$work/list.ours" | median)
printf 'nginx (same JSON from a file): %10.0f requests/s  %6.1f CPU us/request\n' "$rps_nginx" "$us_nginx"
printf 'quillferry:                    %10.0f requests/s  %6.1f CPU us/request\n' "$rps_ours" "$us_ours"
result "requests per second ratio (quillferry / nginx)" "$(ratio "$rps_ours" "$rps_nginx")" ">=" 0.5

echo
echo "== GET /shared with 1 000 items (wrk, 64 connections) =="
start_server --copies 1000 "$work/www/item.bin"
curl -s -o "$work/www/shared.json" "http://127.0.0.1:$server_port/shared"
: > "$work/list.nginx"; : > "$work/list.ours"
for _ in $(seq "$rounds"); do
  load 64 "http://127.0.0.1:$nginx_port/shared" "$nginx_worker" >> "$work/list.nginx"
  load 64 "http://127.0.0.1:$server_port/shared" "$server_pid" >> "$work/list.ours"
done
stop_server
printf 'nginx (same JSON from a file): %10.0f requests/s  p99 %7.3f ms\n' \
  "$(cut -d' ' -f1 "$work/list.nginx" | median)" "$(cut -d' ' -f2 "$work/list.nginx" | median)"
printf 'quillferry:                    %10.0f requests/s  p99 %7.3f ms\n' \
  "$(cut -d' ' -f1 "$work/list.ours" | median)" "$(cut -d' ' -f2 "$work/list.ours" | median)"
result "p99 of quillferry in ms" "$(cut -d' ' -f2 "$work/list.ours" | median)" "<" 20

# A burst of 200 connections; with "late", the client reads each answer but closes its sockets
# only once all are answered.
burst() {
  local mode=$1 title=$2
  echo
  echo "== A burst of 200 connections, one GET /healthz each$title =="
  start_server "$work/www/item.bin"
  : > "$work/burst.nginx"; : > "$work/burst.ours"
  for _ in $(seq "$rounds"); do
    python3 "$here/burst.py" "$nginx_port" /healthz 200 "$mode" >> "$work/burst.nginx"
    sleep 0.2
    python3 "$here/burst.py" "$server_port" /healthz 200 "$mode" >> "$work/burst.ours"
    sleep 0.2
  done
  stop_server
  if grep -h fail "$work/burst.nginx" "$work/burst.ours"; then echo "a burst failed"; fi
  printf 'nginx:       all answered in %7.1f ms\n' "$(grep -v fail "$work/burst.nginx" | median)"
  printf 'quillferry:  all answered in %7.1f ms\n' "$(grep -v fail "$work/burst.ours" | median)"
  result "all answered by quillferry in ms" "$(grep -v fail "$work/burst.ours" | median)" "<=" 100
}
burst early ""
burst late ", sockets closed only at the end"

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
result "MiB above idle" "$above" "<" 64

echo
echo "== 10 MiB download at 1 MiB/s =="
start_server --limit 1048576 "$work/www/ten.bin"
took=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$server_port/shared/ten.bin")
stop_server
echo "took $took s"
result "ratio to 10 s (goal 0.97 .. 1.03)" "$(ratio "$took" 10)" "<=" 1.03
result "ratio to 10 s (goal 0.97 .. 1.03)" "$(ratio "$took" 10)" ">=" 0.97
