#!/usr/bin/env bash
# Builds both release presets, runs the benchmark natively and the 32-bit Windows build under
# Wine, and prints one table of both runs' rows. Usage: bench/run.sh [root of the build
# directories, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-build}
source scripts/processors.sh
jobs=$(usable_processors)
jobs=$((jobs < 8 ? jobs : 8))
rows=$(mktemp -d)
trap 'rm -rf "$rows"' EXIT

cmake --preset native-release -B "$root/native-release" >/dev/null
cmake --build "$root/native-release" -j "$jobs" --target bench_kevu bench_serve bench_programs bench_replay_memory \
  bench_replay_start >/dev/null
cmake --preset win32-release -B "$root/win32-release" >/dev/null
cmake --build "$root/win32-release" -j "$jobs" --target bench_kevu >/dev/null

"$root/native-release/bin/bench_kevu" >"$rows/native"
"$root/win32-release/wine-run.sh" "$root/win32-release/bin/bench_kevu.exe" | tr -d '\r' >"$rows/wine"

# The rows of both runs by what they measure, in the order they were printed; a row that only one
# run has follows the row it followed there, and shows a dash in the other run's column.
echo "| median [quartiles], in turns in one run | Linux $(uname -m) | win32 i686 under Wine |"
echo "|---|---|---|"
awk -F'\t' '
    FNR == NR { native[$1] = $2; order[++n] = $1; next }
    { wine[$1] = $2 }
    !($1 in native) { after[previous] = after[previous] SUBSEP $1 }
    { previous = $1 in native ? $1 : previous }
    function row(key) {
        printf "| %s | %s | %s |\n", key, (key in native) ? native[key] : "–", (key in wine) ? wine[key] : "–"
    }
    END {
        for (i = 0; i <= n; ++i) {
            if (i > 0)
                row(order[i])
            key = i > 0 ? order[i] : ""
            c = split(after[key], extra, SUBSEP)
            for (j = 2; j <= c; ++j)
                row(extra[j])
        }
    }' "$rows/native" "$rows/wine"

# Whole commands as a person runs them, on loopback against kevusim (its address is the
# benchmark's own, tests/addresses.txt): the median of 11 runs of each, from its start to its end.
address=127.196.2.2
"$root/native-release/bin/kevusim" "$address" >"$rows/kevusim" 2>&1 &
kevusim=$!
trap 'kill "$kevusim" 2>/dev/null || true; rm -rf "$rows"' EXIT
until grep -q "serves at" "$rows/kevusim"; do sleep 0.1; done
printf 'SET bench_a 1\nSET bench_b 2\nSET bench_c 3\n' >"$rows/three-lines"

# whole_command WHAT INPUT COMMAND...: the row of the command's median time, INPUT its standard input.
whole_command() {
    what=$1
    input=$2
    shift 2
    times=()
    for _ in $(seq 11); do
        start=$(date +%s%N)
        "$@" <"$input" >/dev/null
        times+=($(( ($(date +%s%N) - start) / 1000000 )))
    done
    echo "| $what | $(printf '%s\n' "${times[@]}" | sort -n | sed -n 6p) ms |"
}

echo
echo "Whole commands (Linux, loopback, kevusim):"
echo
echo "| command, from its start to its end | median of 11 |"
echo "|---|---|"
whole_command "kevu send ADDRESS \"PRINT:%d:NL_Battery\" (one reply: its echo and its value)" /dev/null \
    "$root/native-release/bin/kevu" send "$address" "PRINT:%d:NL_Battery"
whole_command "kevu shell ADDRESS, a script of three SET lines" "$rows/three-lines" \
    "$root/native-release/bin/kevu" shell "$address"
# The Python package on the same library, timed in the program from the open to the last reply
# (the interpreter's start and the import are not the library's).
KEVU_LIBRARY="$root/native-release/bin/libkevu.so" PYTHONPATH=python /usr/bin/python3 - "$address" <<'PYTHON'
import statistics
import sys
import time

import kevu

times = []
for _ in range(11):
    start = time.perf_counter()
    with kevu.Device(sys.argv[1], rcode=True) as robot:
        robot.send("PRINT:%d:NL_Battery")
        robot.replies()
    times.append((time.perf_counter() - start) * 1000)
print("| Python: kevu.Device(ADDRESS, rcode=True), send(\"PRINT:%%d:NL_Battery\") and replies(), from the open "
      "to the last reply | %.0f ms |" % statistics.median(times))
PYTHON
kill "$kevusim"
wait "$kevusim" 2>/dev/null || true

echo
echo "kevu serve (Linux):"
echo
"$root/native-release/bin/bench_serve"
echo
"$root/native-release/bin/bench_programs"
echo
"$root/native-release/bin/bench_replay_memory"
"$root/native-release/bin/bench_replay_start"
