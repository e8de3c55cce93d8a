#!/usr/bin/env bash
# Counts the calls each exchange makes, the library's and the bare client's, against the canned
# peer: natively the system calls of the calling thread (strace -c, which follows no other thread,
# so the peer's are left out), and under Wine the Windows Sockets calls that Wine traces for the
# calling thread (WINEDEBUG=+winsock). Each figure is the difference between N exchanges and none,
# divided by N, so that connecting is left out; a receive that would block counts too, and how
# often that happens while a reply is on its way depends on the machine's pace.
# Usage: bench/count-calls.sh [exchanges per count, default 1000] [root of the build directories]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v strace >/dev/null; then
    echo "bench/count-calls.sh: strace is missing (Debian package strace)" >&2
    exit 1
fi
count=${1:-1000}
root=${2:-build}
source scripts/processors.sh
jobs=$(usable_processors)
jobs=$((jobs < 8 ? jobs : 8))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset native-release -B "$root/native-release" >/dev/null
cmake --build "$root/native-release" -j "$jobs" --target bench_kevu >/dev/null
cmake --preset win32-release -B "$root/win32-release" >/dev/null
cmake --build "$root/win32-release" -j "$jobs" --target bench_kevu >/dev/null

# "name count" lines from strace -c's table: its calls column is the fourth.
native_calls() {
    strace -c -o "$work/strace" "$root/native-release/bin/bench_kevu" --repeat "$1" "$2" >/dev/null
    awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { print $NF, $4 }' "$work/strace"
}

# "name count" lines from Wine's trace, by the Wine function that wrote them, in the build's own
# prefix (wine-run.sh keeps Wine quiet): those of the thread that started Windows Sockets first,
# the benchmark's main thread (the peer's threads start later). A call's line of its result
# ("status") is left out; each sock_ioctl line is one request to Wine's socket driver.
wine_calls() {
    WINEPREFIX="$(cd "$root/win32-release" && pwd)/wineprefix" WINEDEBUG=+winsock \
        wine "$root/win32-release/bin/bench_kevu.exe" --repeat "$1" "$2" 2>"$work/trace" >/dev/null
    tr -d '\r' <"$work/trace" | awk -F: '
        $2 == "trace" && $3 == "winsock" && main == "" && $4 ~ /^WSAStartup/ { main = $1 }
        $2 == "trace" && $3 == "winsock" && $1 == main { split($4, words, " "); if (words[2] != "status") ++calls[words[1]] }
        END { for (name in calls) print name, calls[name] }'
}

# The calls per exchange that differ between the two lists: "name per-exchange", most first.
per_exchange() {
    awk -v count="$count" '
        FNR == NR { none[$1] = $2; next }
        { more = $2 - none[$1]; if (more > 0) printf "%s %.1f\n", $1, more / count }' "$1" "$2" |
        sort -k2 -rn | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 } END { print "" }'
}

echo "| calls per exchange ($count exchanges) | Linux $(uname -m): system calls | win32 under Wine: lines of its Windows Sockets trace, by function |"
echo "|---|---|---|"
for exchange in frame frame-bare map map-bare value value-bare; do
    native_calls "$exchange" 0 >"$work/native0"
    native_calls "$exchange" "$count" >"$work/native1"
    wine_calls "$exchange" 0 >"$work/wine0"
    wine_calls "$exchange" "$count" >"$work/wine1"
    echo "| $exchange | $(per_exchange "$work/native0" "$work/native1") | $(per_exchange "$work/wine0" "$work/wine1") |"
done
