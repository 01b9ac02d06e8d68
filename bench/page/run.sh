#!/usr/bin/env bash
# The page at "/" with 1 000 shared items: time to generate it on the server and its size.
# Builds a Release tree in build-release/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QF_BENCH_BUILD:-$root/build-release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qf_bench_page >/dev/null
"$build/bench/page/qf_bench_page" "${QF_BENCH_ITEMS:-1000}" "${QF_BENCH_ROUNDS:-300}"
