#!/usr/bin/env bash
# Benchmarks of pushing files to a device, each against curl (or its budget) in the same run.
# Builds a Release tree in build-release/. Files live in a temporary folder on tmpfs (/dev/shm,
# else /tmp), so that the disk does not hide the cost of the sending side.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QF_BENCH_BUILD:-$root/build-release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qf_bench_serve qf_bench_push >/dev/null
serve=$build/bench/server/qf_bench_serve
push=$build/bench/transfers/qf_bench_push
rounds=${QF_BENCH_ROUNDS:-3}

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/qf-bench-push.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b == 0 ? 0 : a / b) }'; }
mib_per_s() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.1f", (s == 0 ? 0 : bytes / s / 1048576) }'; }

start_server() {
  : > "$work/port"
  "$serve" --downloads "$work/uploads" "$@" > "$work/port" 2>/dev/null &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 200); do grep -q '^port' "$work/port" && break; sleep 0.05; done
  server_port=$(awk '/^port/ { print $2 }' "$work/port")
}
stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; }

# One push with qf_bench_push; leaves its figures in $work/push.out.
push_once() {
  "$push" --port "$server_port" "$@" > "$work/push.out"
}
field() { awk -v key="$1" '$1 == key { print $2 }' "$work/push.out"; }

mkdir -p "$work/uploads"
size=1073741824
echo "Preparing a 1 GiB file in $base ..."
head -c "$size" /dev/urandom > "$work/big.bin"
head -c 10485760 /dev/urandom > "$work/ten.bin"

echo
echo "== Pushing 1 GiB without a limit (best of $rounds) =="
start_server
best_curl=0 best_ours=0 growth_max=0 intact=yes
for _ in $(seq "$rounds"); do
  seconds=$(curl -s -o /dev/null -w '%{time_total}' -X POST -T "$work/big.bin" -H 'x-filename: curl.bin' \
    "http://127.0.0.1:$server_port/upload")
  speed=$(awk -v b="$size" -v s="$seconds" 'BEGIN { print b / s }')
  if awk -v a="$speed" -v b="$best_curl" 'BEGIN { exit !(a > b) }'; then best_curl=$speed; fi
  rm -f "$work/uploads/"*

  push_once "$work/big.bin"
  seconds=$(field seconds)
  speed=$(awk -v b="$size" -v s="$seconds" 'BEGIN { print b / s }')
  if awk -v a="$speed" -v b="$best_ours" 'BEGIN { exit !(a > b) }'; then best_ours=$speed; fi
  growth=$(( $(field rss_peak_kib) - $(field rss_before_kib) ))
  [ "$growth" -gt "$growth_max" ] && growth_max=$growth
  cmp -s "$work/big.bin" "$work/uploads/big.bin" || intact=NO
  rm -f "$work/uploads/"*
done
stop_server
printf 'curl:        %8.1f MiB/s\n' "$(mib_per_s "$best_curl" 1)"
printf 'quillferry:  %8.1f MiB/s  (received intact: %s)\n' "$(mib_per_s "$best_ours" 1)" "$intact"
echo "throughput ratio (quillferry / curl): $(ratio "$best_ours" "$best_curl")  (goal >= 0.9)"
growth_mib=$(awk -v k="$growth_max" 'BEGIN { printf "%.1f", k / 1024 }')
echo "sending process grew by at most $growth_mib MiB; ratio to the 64 MiB budget: $(ratio "$growth_mib" 64)  (goal < 1)"

echo
echo "== Pushing 10 MiB at 1 MiB/s =="
start_server
push_once --limit 1048576 "$work/ten.bin"
seconds=$(field seconds)
stop_server
echo "took $seconds s; ratio to 10 s: $(ratio "$seconds" 10)  (goal 0.97 .. 1.03)"
