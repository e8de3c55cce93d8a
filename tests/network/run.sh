#!/usr/bin/env bash
# The library across a real network: the simulated device in one network namespace and its clients
# in another, joined through a link that delays both directions (vde_switch and wirefilter) and that
# nft rules cut for a partition. Every namespace, bridge, tap and process it makes is removed when it
# ends, however it ends; nothing leaves the namespaces.
#
#   tests/network/run.sh BUILD_DIR     (as root; BUILD_DIR holds bin/kevusim, bin/kevu, bin/in_step_client)
#
# Conditions: values and frames over a 600 ms one-way delay; frames and values across a 3 s
# partition of a 20 ms link, with the share of a processor the calls take while it lasts; kevu
# serve across a 3 s partition, and across one longer than the library's 30 s write-off against a
# device that keeps an idle client for 300 s, live again within 10 s of the link's return each.
# None may give a stale result.
set -euo pipefail

build=$(cd "${1:?usage: tests/network/run.sh BUILD_DIR}" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "network test: not run: it makes network namespaces, which needs root" >&2
  exit 77
fi
for tool in ip nft vde_switch wirefilter; do
  if ! command -v "$tool" >/dev/null; then
    echo "network test: not run: $tool is missing (scripts/install-deps.sh --tests installs it)" >&2
    exit 77
  fi
done

tag=kv$$
ns_device=${tag}dev
ns_client=${tag}cli
ns_link=${tag}lnk
# Addresses of the benchmarking range, inside the namespaces only.
device_address=198.18.0.1
client_address=198.18.0.2
work=$(mktemp -d)
pids=()

cleanup() {
  set +e
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  if [ -n "${filter_group:-}" ]; then
    kill -- "-$filter_group" 2>/dev/null
  fi
  # The link's processes run in its namespace: ended by their ids, then the namespaces go.
  for ns in "$ns_link" "$ns_device" "$ns_client"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      kill "$pid" 2>/dev/null
    done
  done
  sleep 0.5
  for ns in "$ns_link" "$ns_device" "$ns_client"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      kill -9 "$pid" 2>/dev/null
    done
    ip netns delete "$ns" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

in_link() { ip netns exec "$ns_link" "$@"; }
in_device() { ip netns exec "$ns_device" "$@"; }
in_client() { ip netns exec "$ns_client" "$@"; }

# device --veth-- [bridge d: tap d] =vde_switch= wirefilter =[tap c: bridge c] --veth-- client
for ns in "$ns_device" "$ns_client" "$ns_link"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip link add d0 netns "$ns_device" type veth peer name d1 netns "$ns_link"
ip link add c0 netns "$ns_client" type veth peer name c1 netns "$ns_link"
ip -n "$ns_device" addr add "$device_address/24" dev d0
ip -n "$ns_client" addr add "$client_address/24" dev c0
ip -n "$ns_device" link set d0 up
ip -n "$ns_client" link set c0 up
for side in d c; do
  ip -n "$ns_link" tuntap add "tap$side" mode tap
  ip -n "$ns_link" link add "bridge$side" type bridge
  ip -n "$ns_link" link set "${side}1" master "bridge$side"
  ip -n "$ns_link" link set "tap$side" master "bridge$side"
  for dev in "${side}1" "tap$side" "bridge$side"; do
    ip -n "$ns_link" link set "$dev" up
  done
done
# Static neighbours: a delayed ARP exchange would only add to the first call's time.
device_mac=$(in_device cat /sys/class/net/d0/address)
client_mac=$(in_client cat /sys/class/net/c0/address)
ip -n "$ns_device" neigh replace "$client_address" lladdr "$client_mac" dev d0 nud permanent
ip -n "$ns_client" neigh replace "$device_address" lladdr "$device_mac" dev c0 nud permanent

in_link vde_switch --daemon --hub --tap tapd --sock "$work/switch" </dev/null >"$work/switch.log" 2>&1

# The link's one-way delay, in milliseconds with a jitter, through a new wirefilter: a process group
# of its own (the filter and the endless input it needs), ended whole before the next.
filter_group=""
set_delay() {
  if [ -n "$filter_group" ]; then
    kill -- "-$filter_group" 2>/dev/null || true
    sleep 0.2
  fi
  in_link setsid sh -c "echo \$\$ >'$work/filter.pid'; sleep infinity | wirefilter -v '$work/switch:tap://tapc' -d '$1'" \
    </dev/null >"$work/filter.log" 2>&1 &
  pids+=($!)
  sleep 1
  filter_group=$(cat "$work/filter.pid")
}

# A partition, as the client sees one: every packet to or from the device dropped.
nft_drop="nft add table inet partition; nft add chain inet partition input '{ type filter hook input priority 0; }'; nft add chain inet partition output '{ type filter hook output priority 0; }'; nft add rule inet partition input ip saddr $device_address drop; nft add rule inet partition output ip daddr $device_address drop"
nft_undrop="nft delete table inet partition"

in_device "$build/bin/kevusim" "$device_address" >"$work/kevusim.log" 2>&1 &
pids+=($!)
set_delay 0
for _ in $(seq 50); do
  in_client "$build/bin/in_step_client" calibrate "$device_address" >"$work/offset" 2>/dev/null && break
  sleep 0.2
done
# The device's clock as the client sees it, taken on the device's own side where nothing delays it.
offset=$(in_device "$build/bin/in_step_client" calibrate "$device_address")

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
run "a 3 s partition of a 20 ms link" "$build/bin/in_step_client" partition "$device_address" "$offset" 3 \
  "$nft_drop" "$nft_undrop"

run "kevu serve across a 3 s partition of a 20 ms link" /usr/bin/python3 "$(dirname "$0")/serve_viewer.py" \
  "$build/bin/kevu" "$device_address" 3 "$nft_drop" "$nft_undrop"

# A second device beside the first, one that holds an idle client (the connection given up
# across the partition) for 300 s: kevu serve must get it back all the same.
idle_address=198.18.0.3
ip -n "$ns_device" addr add "$idle_address/24" dev d0
ip -n "$ns_client" neigh replace "$idle_address" lladdr "$device_mac" dev c0 nud permanent
in_device "$build/bin/kevusim" "$idle_address" --idle 300 >"$work/kevusim-idle.log" 2>&1 &
pids+=($!)
run "kevu serve across a 40 s partition of a device that keeps idle clients" /usr/bin/python3 \
  "$(dirname "$0")/serve_viewer.py" "$build/bin/kevu" "$idle_address" 40 "${nft_drop//$device_address/$idle_address}" \
  "$nft_undrop"

exit $failed
