#!/usr/bin/env bash
# `quillferry shared` against a running owner (quillferry --headless): the median of warm runs,
# beside the same command run in process with no owner, in the same session.
# Runs inside scripts/with-test-session (a throwaway home, a private session bus and keyring).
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
runs=${QF_BENCH_RUNS:-20}

work=$(mktemp -d /tmp/qf-bench-cli.XXXXXX)
owner=
cleanup() {
  if [ -n "$owner" ]; then kill "$owner" 2>/dev/null || true; wait "$owner" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

for i in $(seq 10); do head -c 4096 /dev/urandom > "$work/item-$i.bin"; done
"$exe" share "$work"/item-*.bin >/dev/null

# Milliseconds of each of $runs runs of `quillferry shared`, after three warm-up runs.
times() {
  for _ in 1 2 3; do "$exe" shared >/dev/null; done
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$exe" shared >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done
}
median_ms() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'; }

echo "== quillferry shared, median of $runs warm runs =="
alone=$(times | median_ms)
echo "in process, no owner running: $alone ms"

# The owner gets a network of its own when the machine allows it, so nothing it announces or
# serves reaches the machine's network; the command line reaches it through its local socket.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  unshare --net sh -c 'ip link set lo up; exec "$0" --headless' "$exe" 2>"$work/owner.log" &
else
  "$exe" --headless 2>"$work/owner.log" &
fi
owner=$!
for _ in $(seq 300); do grep -q "Listening for the command line" "$work/owner.log" && break; sleep 0.1; done
grep -q "Listening for the command line" "$work/owner.log" || { echo "the owner did not start"; cat "$work/owner.log"; exit 1; }

with_owner=$(times | median_ms)
echo "against the running owner:    $with_owner ms"
awk -v t="$with_owner" 'BEGIN { printf "goal: under 100 ms ... %s\n", (t < 100 ? "PASS" : "MISS") }'
