# The link the network test and the outage measurement run across, sourced by both: simulated
# devices in one network namespace and their clients in another, joined through a link that delays
# both directions (vde_switch and wirefilter) and that nft rules cut for a partition. Every
# namespace, bridge, tap and process it makes is removed when the script ends, however it ends;
# nothing leaves the namespaces.
#
# Before sourcing: build, the build directory holding bin/kevusim and bin/in_step_client. After it:
# in_device, in_client, set_delay, start_device, device_offset, drop_command, nft_undrop,
# device_address and client_address.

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
# Addresses of the benchmarking range, inside the namespaces only: the first device's and the
# client's; start_device adds the others.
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

# A simulated device at ADDRESS (device_address, or another of its range that it then gets), with
# kevusim's options after it; it answers once the link is up (set_delay).
start_device() {
  local address=$1
  shift
  if [ "$address" != "$device_address" ]; then
    ip -n "$ns_device" addr add "$address/24" dev d0
    ip -n "$ns_client" neigh replace "$address" lladdr "$device_mac" dev c0 nud permanent
  fi
  in_device "$build/bin/kevusim" "$address" "$@" >"$work/kevusim-$address.log" 2>&1 &
  pids+=($!)
}

# Where the clock of the device at ADDRESS stands, as the client sees it: printed once it answers
# across the link, taken on the device's own side where nothing delays it.
device_offset() {
  for _ in $(seq 50); do
    in_client "$build/bin/in_step_client" calibrate "$1" >/dev/null 2>&1 && break
    sleep 0.2
  done
  in_device "$build/bin/in_step_client" calibrate "$1"
}

# A partition, as the client sees one: every packet to or from the devices at the addresses given
# dropped. nft_undrop ends it.
drop_command() {
  local addresses
  addresses=$(IFS=,; echo "$*")
  echo "nft add table inet partition; nft add chain inet partition input '{ type filter hook input priority 0; }'; nft add chain inet partition output '{ type filter hook output priority 0; }'; nft add rule inet partition input ip saddr '{ $addresses }' drop; nft add rule inet partition output ip daddr '{ $addresses }' drop"
}
nft_undrop="nft delete table inet partition"
