#!/usr/bin/env bash
# What the library does across long outages of a 20 ms link (tests/network/link.sh), as tables: not
# a test (run.sh is), a measurement of a few minutes.
#
#   tests/network/measure_outages.sh BUILD_DIR [RUNS]     (as root; RUNS of each condition, default 3)
#
# Conditions: 40 s, 60 s and 20 s partitions against devices that keep idle clients (kevusim
# --idle 300), and 20 s ones against devices that drop them after kevusim's default idle time, each
# with a handle that keeps to its connections and one that reconnects, side by side on devices of
# their own; a 20 s partition under a program that opens the device each second; then
# kevu_cancel's latency across a partition. The calls counted are the whole run's: 2 s before the partition, across it and after.
set -euo pipefail

build=$(cd "${1:?usage: tests/network/measure_outages.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
. "$(dirname "$0")/link.sh"

keeping_device=198.18.0.3
healing_device=198.18.0.4
dropping_keep_device=$device_address
dropping_heal_device=198.18.0.5
start_device "$keeping_device" --idle 300
start_device "$healing_device" --idle 300
start_device "$dropping_keep_device"
start_device "$dropping_heal_device"
set_delay 0
declare -A offsets
for address in "$keeping_device" "$healing_device" "$dropping_keep_device" "$dropping_heal_device"; do
  offsets[$address]=$(device_offset "$address")
done
set_delay 20

client() { timeout 600 ip netns exec "$ns_client" "$build/bin/in_step_client" "$@"; }
rows=$work/rows
: >"$rows"

# RUNS partitions of SECONDS, each with a keeping and a healing handle on the two devices given; a
# table row for each handle of each run, under CONDITION.
partition_rows() {
  local condition=$1 seconds=$2 keep=$3 heal=$4 run
  for run in $(seq "$runs"); do
    echo "== $condition, run $run"
    client partition "$seconds" "$(drop_command "$keep" "$heal")" "$nft_undrop" \
      "$keep/${offsets[$keep]}/keep" "$heal/${offsets[$heal]}/reconnect" | tee "$work/out" || true
    awk -v condition="$condition" -v run="$run" '
      / calls, / { split($0, a, /: /); split(a[2], f, /[ ,]+/); tally[a[1]] = f[1] " | " f[3] " | " f[5] " | " f[7] " | " f[15] / 1000 " s" }
      / reconnects; / {
        split($0, a, /: /); line = substr($0, length(a[1]) + 3)
        first = "none"; if (match(line, /first good call [0-9.]+ s/)) first = substr(line, RSTART + 16, RLENGTH - 16)
        step = "never"; if (match(line, /in step [0-9.]+ s/)) step = substr(line, RSTART + 8, RLENGTH - 8)
        match(line, /[0-9]+ reconnects/); again = substr(line, RSTART, RLENGTH - 11)
        kind = a[1] ~ /reconnects/ ? "with" : "without"
        print "| " condition " | " kind " | " run " | " tally[a[1]] " | " first " | " step " | " again " |"
      }' "$work/out" >>"$rows"
  done
}

partition_rows "40 s, --idle 300" 40 "$keeping_device" "$healing_device"
partition_rows "60 s, --idle 300" 60 "$keeping_device" "$healing_device"
# Shorter than the write-off, but TCP sends again at intervals that double: what it owes may come
# after the write-off all the same, whether the device keeps the client or drops it as idle.
partition_rows "20 s, --idle 300" 20 "$keeping_device" "$healing_device"
partition_rows "20 s, default idle" 20 "$dropping_keep_device" "$dropping_heal_device"
reopen_rows=$work/reopen_rows
: >"$reopen_rows"
for run in $(seq "$runs"); do
  echo "== 20 s partition, a program that opens the device each second, run $run"
  client reopen "$dropping_keep_device" "${offsets[$dropping_keep_device]}" 20 "$(drop_command "$dropping_keep_device")" \
    "$nft_undrop" | tee "$work/out" || true
  awk -v run="$run" '
    / calls, / { split($0, a, /: /); split(a[2], f, /[ ,]+/); tally = f[1] " | " f[3] " | " f[5] " | " f[7] " | " f[15] / 1000 " s" }
    / opens, / {
      match($0, /^[0-9]+ opens, [0-9]+ failed/); split(substr($0, RSTART, RLENGTH), o, / opens, | failed/)
      match($0, /partition took [0-9.]+ s/); firstopen = substr($0, RSTART + 15, RLENGTH - 15)
      match($0, /longest in it [0-9.]+ s/); longest = substr($0, RSTART + 14, RLENGTH - 14)
      served = "not within 60 s"; if (match($0, /served again [0-9.]+ s/)) served = substr($0, RSTART + 13, RLENGTH - 13)
      print "| " run " | " o[1] " | " o[2] " | " firstopen " | " longest " | " tally " | " served " |"
    }' "$work/out" >>"$reopen_rows"
done
echo "== kevu_cancel across a partition"
client cancel "$healing_device" 80 "$(drop_command "$healing_device")" "$nft_undrop" | tee "$work/cancel" || true

echo
echo "== One handle kept across the partition, without and with reconnection"
echo "| partition, device | reconnection | run | calls | OK | stale | failed | longest call | first good call after the link returned | in step after it | reconnects |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
cat "$rows"
echo
echo "== 20 s partition, kevusim's default idle time, a program that opens the device each second"
echo "| run | opens | failed opens | first open in the partition | longest open in it | calls | OK | stale | failed | longest call | served again after the link returned |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
cat "$reopen_rows"
echo
cat "$work/cancel"
