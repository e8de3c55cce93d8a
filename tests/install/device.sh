# What the install tests share (sourced, not run): failing with a message, and a simulated device
# of their own in the background, stopped by its process id, which is the program's own (or
# Wine's) and not a shell's that waits for it.
device_pid=

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# start_device LOG ADDRESS PROGRAM ARGUMENTS...: runs a kevusim serving at ADDRESS until it says so.
start_device() {
  local log=$1 address=$2
  shift 2
  "$@" >"$log" 2>&1 &
  device_pid=$!
  for _ in $(seq 300); do
    grep -q "$address" "$log" && return 0
    sleep 0.1
  done
  fail "$* did not start: $(cat "$log")"
}

stop_device() {
  if [ -n "$device_pid" ]; then
    kill -TERM "$device_pid" 2>/dev/null || true
    wait "$device_pid" 2>/dev/null || true
    device_pid=
  fi
}
