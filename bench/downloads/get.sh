#!/usr/bin/env bash
# `quillferry get` of 1 GiB from nginx on loopback, the whole process from start to exit, against
# curl fetching the same file from the same nginx: medians of interleaved rounds (curl, then
# quillferry, then curl, ...), so that a busy moment on the machine hits both alike.
# Runs inside scripts/with-test-session (a throwaway home, a private session bus and keyring);
# the served file and the downloads live in /dev/shm, so the disk does not decide.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${QF_TEST_SESSION:-}" != 1 ]; then
  exec "$root/scripts/with-test-session" "$0" "$@"
fi
if [ -n "${QF_BENCH_BUILD:-}" ]; then
  build=$QF_BENCH_BUILD
else
  build=$root/build-release
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target quillferry >/dev/null
fi
exe=$build/bin/quillferry
rounds=${QF_BENCH_ROUNDS:-5}
gib=1073741824

work=$(mktemp -d /dev/shm/qf-bench-get.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds_of() { # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

port=$(free_port)
mkdir -p "$work/nginx" "$work/www/shared" "$work/out"
# The device's listing as a file: one open item, the 1 GiB file.
printf '{"files":[{"id":"big.bin","name":"big.bin","size":%s,"sharedAt":"2026-01-01T00:00:00.000","type":"file","protected":false}]}' \
  "$gib" > "$work/www/listing.json"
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
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location = /shared { default_type application/json; alias $work/www/listing.json; }
  }
}
CONF

echo "Preparing a 1 GiB file in /dev/shm ..."
head -c $gib /dev/urandom > "$work/www/shared/big.bin"
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

echo
echo "== quillferry get of 1 GiB, whole process, against curl (medians of $rounds interleaved rounds) =="
: > "$work/curl.times"
: > "$work/ours.times"
for _ in $(seq "$rounds"); do
  seconds_of curl -s -o "$work/out/curl.bin" "http://127.0.0.1:$port/shared/big.bin" >> "$work/curl.times"
  cmp -s "$work/out/curl.bin" "$work/www/shared/big.bin" || { echo "curl's copy differs"; exit 1; }
  rm -f "$work/out/"*
  seconds_of "$exe" get "127.0.0.1:$port" big.bin --to "$work/out" >> "$work/ours.times"
  cmp -s "$work/out/big.bin" "$work/www/shared/big.bin" || { echo "the download differs"; ls -l "$work/out"; exit 1; }
  rm -f "$work/out/"*
done
curl_s=$(median < "$work/curl.times")
ours_s=$(median < "$work/ours.times")
printf 'curl:        %8.1f MiB/s  (median %.3f s; rounds: %s)\n' "$(awk -v s="$curl_s" 'BEGIN { print 1024 / s }')" \
  "$curl_s" "$(paste -sd' ' "$work/curl.times")"
printf 'quillferry:  %8.1f MiB/s  (median %.3f s; rounds: %s)\n' "$(awk -v s="$ours_s" 'BEGIN { print 1024 / s }')" \
  "$ours_s" "$(paste -sd' ' "$work/ours.times")"
ratio=$(awk -v a="$curl_s" -v b="$ours_s" 'BEGIN { printf "%.3f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r >= 0.9) ? "PASS" : "MISS" }')
echo "throughput ratio (quillferry / curl): $ratio  (goal >= 0.9) $verdict"
