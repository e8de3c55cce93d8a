#!/usr/bin/env bash
# Builds both targets and runs every test: the fuzzers for a bounded time, the Linux build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== fuzzers"
bash fuzz/run.sh "${KEVU_FUZZ_SECONDS:-60}"

jobs=$(nproc)
for preset in native win32; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done
