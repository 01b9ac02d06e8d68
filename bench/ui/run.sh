#!/usr/bin/env bash
# Frame pacing of the real screens, offscreen, while three downloads from this project's file
# server run over loopback, beside the same screens idle. Prints intervals; asserts nothing.
# Environment: QF_BENCH_SECONDS (each phase, default 6), QF_BENCH_LIMIT (bytes per second per
# download, default 4 MiB), QF_BENCH_BUILD (build directory, default build-release).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QF_BENCH_BUILD:-$root/build-release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target qf_bench_frames >/dev/null
frames=$build/bench/ui/qf_bench_frames
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data QT_QPA_PLATFORM=offscreen
export QML_IMPORT_PATH=$build/qml QT_LOGGING_RULES="quillferry.*=false"
for screen in home downloads peer-files; do
  echo "== $screen =="
  "$frames" --screen "$screen" --seconds "${QF_BENCH_SECONDS:-6}" --limit "${QF_BENCH_LIMIT:-4194304}"
  echo
done
