#!/usr/bin/env bash
# Builds the fuzzers with clang, in a build of their own (native only), and runs each one for a
# bounded time on its corpus, side by side where there are processors for them:
#
#     bash fuzz/run.sh [seconds for each fuzzer, default 60]
#
# Exits non-zero when a fuzzer finds a crash or a broken promise of the library; the input that
# did it is kept under <build>/artifacts/<fuzzer>/ and its path printed. Once the fault is fixed,
# add that input to fuzz/corpus/<fuzzer>/. The corpora in the repository are only read: what the
# fuzzers find goes to <build>/corpus/<fuzzer>/. KEVU_FUZZ_BUILD names another build folder.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KEVU_FUZZ_BUILD:-$root/build/fuzz}

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz/run.sh: $tool is missing (Debian packages clang and libclang-rt-14-dev)" >&2
    exit 1
  fi
done

source "$root/scripts/processors.sh"
fuzzers=(fuzz_device fuzz_decode fuzz_simulator fuzz_recording)
echo "== fuzzers: configure (the fuzz preset) and build in $build"
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target "${fuzzers[@]}" -j "$(usable_processors)"

# The device fuzzer's inputs hold a camera frame and more; the decoder's are one packet.
declare -A max_len=([fuzz_device]=40000 [fuzz_decode]=31700)
# The simulator's are one client's stream to one of its servers; every command is short.
max_len[fuzz_simulator]=512
# The recording reader's are a file of a few records; deflated ones are the deepest.
max_len[fuzz_recording]=8192

# Each fuzzer keeps one processor busy: as many run at once as this run may use, each writing its
# exit status beside its log.
slots=$(usable_processors)
for fuzzer in "${fuzzers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
    wait -n || true
  done
  work="$build/corpus/$fuzzer"
  artifacts="$build/artifacts/$fuzzer"
  mkdir -p "$work" "$artifacts"
  echo "== $fuzzer: $seconds s on fuzz/corpus/$fuzzer (log: $build/$fuzzer.log)"
  (
    status=0
    "$build/bin/$fuzzer" -max_total_time="$seconds" -max_len="${max_len[$fuzzer]}" -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$fuzzer" \
      >"$build/$fuzzer.log" 2>&1 || status=$?
    echo "$status" >"$build/$fuzzer.status"
  ) &
done
wait

passed=0
failed=0
for fuzzer in "${fuzzers[@]}"; do
  log="$build/$fuzzer.log"
  if [ "$(cat "$build/$fuzzer.status")" = 0 ]; then
    echo "== $fuzzer:"
    grep -E "^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)" "$log" || true
    passed=$((passed + 1))
  else
    echo "fuzz/run.sh: $fuzzer failed; the end of its log:" >&2
    tail -n 60 "$log" >&2
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
