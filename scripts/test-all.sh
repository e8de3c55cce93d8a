#!/usr/bin/env bash
# Builds every target and runs every test: the fuzzers for a bounded time, the Linux build under
# AddressSanitizer and UndefinedBehaviorSanitizer, the 32-bit Windows build under 32-bit Wine and
# the 64-bit one under 64-bit Wine; what each release build installs, and the Debian packages; then
# the Windows download for both bitnesses, made and tested.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests

echo "== fuzzers"
bash fuzz/run.sh "${KEVU_FUZZ_SECONDS:-60}"

# As many build jobs as processors this run may use. Most tests spend their time waiting on a
# device's replies and pauses, not on a processor: on a small machine twice as many run at once,
# up to eight.
source scripts/processors.sh
jobs=$(usable_processors)
test_jobs=$((2 * jobs < 8 ? 2 * jobs : 8))
test_jobs=$((test_jobs > jobs ? test_jobs : jobs))
# Under Wine the programs' socket and waiting calls all pass through one server process: past
# eight test jobs the run is no faster, and the server's delays only eat into receive windows.
wine_test_jobs=$((test_jobs < 8 ? test_jobs : 8))
# Each target's tests run in the background, beside the next target's build and the other
# targets' tests (each Windows target has a Wine server of its own), their output kept in a log and
# shown whole once they are over.
declare -A test_pids=()
start_tests() {
  local preset=$1
  if [ "$preset" = native ]; then
    ctest --preset "$preset" -j "$test_jobs" >"build/$preset/tests.log" 2>&1 &
  else
    # A test whose program Wine itself failed to start or brought down (a crash of the loader, seen
    # about once in a few hundred starts under load) is run once more, and only such a test: one
    # that fails in another way, or twice, fails.
    /usr/bin/python3 scripts/wine_ctest.py --session "build/$preset/wine-run.sh" --preset "$preset" -j "$wine_test_jobs" \
      >"build/$preset/tests.log" 2>&1 &
  fi
  test_pids[$preset]=$!
}
# A build that fails ends the run: the tests under way end with it.
stop_tests() {
  local pid
  for pid in "${test_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait
}
trap stop_tests EXIT
for preset in native win32 win64; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  start_tests "$preset"
done
failed=()
for preset in native win32 win64; do
  status=0
  wait "${test_pids[$preset]}" || status=$?
  echo "== $preset: tests"
  cat "build/$preset/tests.log"
  if [ "$status" != 0 ]; then
    failed+=("$preset")
  fi
done
trap - EXIT
if [ ${#failed[@]} -gt 0 ]; then
  echo "== tests failed: ${failed[*]}" >&2
  exit 1
fi

# The library across a real link with delay and partitions, between network namespaces of its own.
echo "== the network: delays and partitions"
status=0
bash tests/network/run.sh build/native || status=$?
if [ "$status" = 77 ]; then
  echo "(the network test was not run: see why above)"
elif [ "$status" != 0 ]; then
  exit "$status"
fi

# The C caller of each Windows build drew the same two fetches from a fresh simulated device.
echo "== the 64-bit DLL draws the pixels the 32-bit one draws"
for picture in camera colours; do
  cmp "build/win32/bin/pictures/$picture.bmp" "build/win64/bin/pictures/$picture.bmp"
done

# What a user installs and unpacks, from the release builds.
for preset in native-release win32-release win64-release; do
  bash scripts/test-install.sh "$preset"
done

echo "== the Windows download, one zip for both bitnesses, made and used as a Windows user unpacks it"
bash scripts/release.sh
bash scripts/test-windows-zip.sh
