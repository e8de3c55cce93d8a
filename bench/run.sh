#!/usr/bin/env bash
# Builds both release presets and runs the benchmarks: on Linux with Google Benchmark, then the
# 32-bit Windows build under Wine. Usage: bench/run.sh [root of the build directories, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-build}
jobs=$(nproc)

cmake --preset native-release -B "$root/native-release" >/dev/null
cmake --build "$root/native-release" -j "$jobs" --target bench_decode bench_serve >/dev/null
echo "== native (Linux, $(uname -m))"
"$root/native-release/bin/bench_decode"
echo
echo "== kevu serve (Linux)"
"$root/native-release/bin/bench_serve"

cmake --preset win32-release -B "$root/win32-release" >/dev/null
cmake --build "$root/win32-release" -j "$jobs" --target bench_decode >/dev/null
echo
echo "== win32 (i686) under Wine"
"$root/win32-release/wine-run.sh" "$root/win32-release/bin/bench_decode.exe"
