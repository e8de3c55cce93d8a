#!/usr/bin/env bash
# The main job: build the Linux library and tools, start the simulated device on 127.0.0.1, talk to
# it with the command-line client, save its two pictures, and stop the device again.
# With the argument "serve": start the simulated device and kevu serve instead, until Ctrl-C, and
# print the page's address.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/processors.sh

# Every tool that the README then shows.
tools=(kevu kevusim kevuarray kevudump kevu_library)
echo "== Building the library and the tools (build/native-release): ${tools[*]}"
mkdir -p build
build_log=build/quickstart-build.log
# Quiet while it works; the whole of what the build said when it fails. Without the tests, whose
# packages the install above leaves out.
if ! { cmake --preset native-release -DBUILD_TESTING=OFF && cmake --build --preset native-release -j "$(usable_processors)" --target "${tools[@]}"; } \
    >"$build_log" 2>&1; then
  cat "$build_log"
  echo "== The build failed; what it said is above, and in $build_log" >&2
  exit 1
fi
bin=build/native-release/bin
pictures=build/pictures
mkdir -p "$pictures"

address=127.0.0.1
echo "== Starting the simulated device: $bin/kevusim $address"
log="$pictures/kevusim.log"
"$bin/kevusim" "$address" >"$log" 2>&1 &
simulator=$!
trap 'kill -INT "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true' EXIT
# It says where it serves once both servers listen.
for _ in $(seq 100); do
  grep -q "serves at" "$log" && break
  kill -0 "$simulator" 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
cat "$log"

if [ "${1:-}" = serve ]; then
  echo "== Serving its page; open the address below in a browser, Ctrl-C stops both"
  # Ctrl-C reaches kevu serve too, which stops by itself; the trap then stops the device.
  "$bin/kevu" serve "$address" || true
  exit 0
fi

# Shows each command as it would be typed: an argument a shell would split or read otherwise
# (NAME;NAME) in double quotes.
run() {
  local line="\$" arg
  for arg in "$@"; do
    if [[ "$arg" =~ ^[A-Za-z0-9_./:=-]+$ ]]; then line+=" $arg"; else line+=" \"$arg\""; fi
  done
  echo "$line"
  "$@"
}
run "$bin/kevu" version "$address"
run "$bin/kevu" get "$address" NL_Battery
run "$bin/kevu" snap "$address" "$pictures/camera.png"
run "$bin/kevu" colors "$address" "$pictures/colours.png"
run "$bin/kevuarray" "$address" 21 "NL_Ticks;NL_Battery"

echo "== Stopping the simulated device (process $simulator)"
kill -INT "$simulator"
wait "$simulator"
trap - EXIT
tail -n +2 "$log"
echo "The camera picture is $pictures/camera.png, the colour-detection map $pictures/colours.png."
