#!/usr/bin/env bash
# The library across a real network, on the link of tests/network/link.sh: simulated devices in one
# network namespace and their clients in another, through a link that delays both directions and
# that nft rules cut for a partition.
#
#   tests/network/run.sh BUILD_DIR     (as root; BUILD_DIR holds bin/kevusim, bin/kevu, bin/in_step_client)
#
# Conditions: values and frames over a 600 ms one-way delay; frames and values across a 3 s
# partition of a 20 ms link, with the share of a processor the calls take while it lasts; across a
# 40 s partition, past the library's write-off of an owed reply, against devices that keep idle
# clients: a handle that keeps to its connections fails with KEVU_ERROR_CLOSED from then on, one
# that reconnects is back soon after the link; kevu serve across a 3 s partition, and across a 40 s
# one against a device that keeps idle clients, live again within 10 s of the link's return each.
# None may give a stale result.
set -euo pipefail

build=$(cd "${1:?usage: tests/network/run.sh BUILD_DIR}" && pwd)
. "$(dirname "$0")/link.sh"

# Devices that keep a client however long it is idle, so that only the library lets a connection
# go: one for a handle that keeps to its connections, one for a handle that reconnects.
keeping_device=198.18.0.3
healing_device=198.18.0.4
start_device "$device_address"
start_device "$keeping_device" --idle 300
start_device "$healing_device" --idle 300
set_delay 0
offset=$(device_offset "$device_address")
keeping_offset=$(device_offset "$keeping_device")
healing_offset=$(device_offset "$healing_device")
nft_drop=$(drop_command "$device_address")

failed=0
run() {
  echo "== network: $1"
  shift
  # In the client's namespace, bounded.
  if ! timeout 300 ip netns exec "$ns_client" "$@"; then
    echo "network test FAILED: see above" >&2
    failed=1
  fi
}

set_delay 600
run "600 ms one-way: values" "$build/bin/in_step_client" values "$device_address" 15 "$offset"
run "600 ms one-way: frames" "$build/bin/in_step_client" frames "$device_address" 10 "$offset"
set_delay 20
run "a 3 s partition of a 20 ms link" "$build/bin/in_step_client" partition 3 "$nft_drop" "$nft_undrop" \
  "$device_address/$offset/keep"
run "a 40 s partition of a 20 ms link, past the write-off" "$build/bin/in_step_client" partition 40 \
  "$(drop_command "$keeping_device" "$healing_device")" "$nft_undrop" \
  "$keeping_device/$keeping_offset/keep" "$healing_device/$healing_offset/reconnect"

run "kevu serve across a 3 s partition of a 20 ms link" /usr/bin/python3 "$(dirname "$0")/serve_viewer.py" \
  "$build/bin/kevu" "$device_address" 3 "$nft_drop" "$nft_undrop"

# kevu serve against a device that holds an idle client (the connection given up across the
# partition) for 300 s: it must get it back all the same.
run "kevu serve across a 40 s partition of a device that keeps idle clients" /usr/bin/python3 \
  "$(dirname "$0")/serve_viewer.py" "$build/bin/kevu" "$keeping_device" 40 "$(drop_command "$keeping_device")" \
  "$nft_undrop"

exit $failed
