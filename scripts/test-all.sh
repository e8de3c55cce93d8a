#!/usr/bin/env bash
# Builds both targets and runs every test: the fuzzers for a bounded time, the Linux build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== fuzzers"
bash fuzz/run.sh "${KEVU_FUZZ_SECONDS:-60}"

# As many jobs as processors this run may use: nproc follows the affinity mask, and a container's
# processor quota, which nproc does not see, may allow fewer. Tests that wait within the library's
# receive windows fail when more run at once than the processors keep going.
usable_processors() {
    local count quota period
    count=$(nproc)
    if [ -r /sys/fs/cgroup/cpu.max ]; then
        read -r quota period </sys/fs/cgroup/cpu.max
    elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
        quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
        period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
    fi
    if [ -n "${quota:-}" ] && [ "$quota" != max ] && [ "$quota" -gt 0 ]; then
        quota=$(((quota + period - 1) / period))
        if [ "$quota" -lt "$count" ]; then
            count=$quota
        fi
    fi
    echo "$count"
}
jobs=$(usable_processors)
# Under Wine the programs' socket and waiting calls all pass through one server process: past
# eight test jobs the run is no faster, and the server's delays only eat into receive windows.
wine_test_jobs=$((jobs < 8 ? jobs : 8))
for preset in native win32; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  if [ "$preset" = win32 ]; then
    # A program that Wine itself fails to start or brings down (a crash of the loader, seen about
    # once in a few hundred starts under load) is run once more; a test that fails twice fails.
    ctest --preset "$preset" -j "$wine_test_jobs" --repeat until-pass:2
  else
    ctest --preset "$preset" -j "$jobs"
  fi
done

# What a user installs and unpacks, from the release builds.
for preset in native-release win32-release; do
  bash scripts/test-install.sh "$preset"
done
