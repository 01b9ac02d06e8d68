#!/usr/bin/env bash
# Benchmarks of the download thread, each against curl (or its budget) in the same run.
# nginx serves the files; everything is written into /dev/shm so the disk does not decide.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QF_BENCH_BUILD:-$root/build-release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qf_bench_fetch >/dev/null
fetch=$build/bench/downloads/qf_bench_fetch
rounds=${QF_BENCH_ROUNDS:-3}
gib=1073741824

work=$(mktemp -d /dev/shm/qf-bench-downloads.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b == 0 ? 0 : a / b) }'; }
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'; }

nginx_port=$(free_port)
mkdir -p "$work/nginx" "$work/www/shared" "$work/out"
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
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF

echo "Preparing a 1 GiB file in /dev/shm ..."
head -c $gib /dev/urandom > "$work/www/shared/big.bin"
head -c 10485760 /dev/urandom > "$work/www/shared/ten.bin"
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.05; done
url=http://127.0.0.1:$nginx_port/shared

echo
echo "== 1 GiB download from nginx (best of $rounds) =="
best_curl=0 cpu_curl=0 best_ours=0 cpu_ours=0
for _ in $(seq "$rounds"); do
  # curl: wall seconds and its own CPU seconds
  out=$( { /usr/bin/time -f 'cpu %U %S' curl -s -o "$work/out/curl.bin" -w 'speed %{speed_download}\n' "$url/big.bin"; } 2>&1 )
  speed=$(echo "$out" | field speed)
  cpu=$(echo "$out" | awk '/^cpu/ { print $2 + $3 }')
  cmp -s "$work/out/curl.bin" "$work/www/shared/big.bin" || { echo "curl's copy differs"; exit 1; }
  rm -f "$work/out/curl.bin"
  if awk -v a="$speed" -v b="$best_curl" 'BEGIN { exit !(a > b) }'; then best_curl=$speed cpu_curl=$cpu; fi

  out=$("$fetch" --port "$nginx_port" --folder "$work/out" --size $gib big.bin)
  seconds=$(echo "$out" | field seconds)
  speed=$(awk -v s="$seconds" -v b=$gib 'BEGIN { print b / s }')
  cpu=$(echo "$out" | field cpu)
  cmp -s "$work/out/big.bin" "$work/www/shared/big.bin" || { echo "the download differs"; exit 1; }
  rm -f "$work/out/"*
  if awk -v a="$speed" -v b="$best_ours" 'BEGIN { exit !(a > b) }'; then best_ours=$speed cpu_ours=$cpu; fi
done
printf 'curl:        %8.1f MiB/s  %.3f CPU s/GiB\n' "$(awk -v s="$best_curl" 'BEGIN { print s / 1048576 }')" "$cpu_curl"
printf 'quillferry:  %8.1f MiB/s  %.3f CPU s/GiB\n' "$(awk -v s="$best_ours" 'BEGIN { print s / 1048576 }')" "$cpu_ours"
echo "throughput ratio (quillferry / curl): $(ratio "$best_ours" "$best_curl")  (goal >= 0.9)"

echo
echo "== Peak memory: 4 parallel 1 GiB downloads =="
out=$("$fetch" --port "$nginx_port" --folder "$work/out" --size $gib big.bin big.bin big.bin big.bin)
idle=$(echo "$out" | field idle_kib)
peak=$(echo "$out" | field peak_kib)
ok=yes
for f in "$work/out/"big*.bin; do cmp -s "$f" "$work/www/shared/big.bin" || ok=NO; done
ls "$work/out" | grep -c '^big' | grep -qx 4 || ok=NO
rm -f "$work/out/"*
above=$(awk -v p="$peak" -v i="$idle" 'BEGIN { printf "%.1f", (p - i) / 1024 }')
echo "idle RSS: $(awk -v i="$idle" 'BEGIN { printf "%.1f", i / 1024 }') MiB, peak RSS: $(awk -v p="$peak" 'BEGIN { printf "%.1f", p / 1024 }') MiB, above idle: $above MiB (all four intact: $ok)"
echo "ratio to the 64 MiB budget: $(ratio "$above" 64)  (goal < 1)"

echo
echo "== 10 MiB download at 1 MiB/s =="
out=$("$fetch" --port "$nginx_port" --folder "$work/out" --size 10485760 --limit 1048576 ten.bin)
seconds=$(echo "$out" | field seconds)
cmp -s "$work/out/ten.bin" "$work/www/shared/ten.bin" || echo "the download differs"
rm -f "$work/out/"*
echo "took $seconds s; ratio to 10 s: $(ratio "$seconds" 10)  (goal 0.97 .. 1.03)"

echo
echo "== Main thread while three downloads run at full speed (each of $rounds rounds) =="
for _ in $(seq "$rounds"); do
  out=$("$fetch" --port "$nginx_port" --folder "$work/out" --size $gib big.bin big.bin big.bin)
  delay=$(echo "$out" | field max_timer_delay_ms)
  seconds=$(echo "$out" | field seconds)
  rm -f "$work/out/"*
  idle=$("$fetch" --idle-ms "$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')" | field max_timer_delay_ms)
  echo "longest lateness of a 16 ms timer: $delay ms during the downloads, $idle ms on the same machine without them  (goal < 16 ms)"
done
