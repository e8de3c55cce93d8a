#!/usr/bin/env bash
# The main job: build the Linux library and tools, start the simulated device on 127.0.0.1, talk to
# it with the command-line client, save its two pictures, and stop the device again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== Building the library and the tools (build/native-release)"
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$(nproc)" --target kevu kevusim >/dev/null
bin=build/native-release/bin
pictures=build/pictures
mkdir -p "$pictures"

address=127.0.0.1
echo "== Starting the simulated device: $bin/kevusim $address"
"$bin/kevusim" "$address" &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true' EXIT
sleep 0.5

run() {
  echo "\$ $*"
  "$@"
}
run "$bin/kevu" version "$address"
run "$bin/kevu" get "$address" battery
run "$bin/kevu" snap "$address" "$pictures/camera.png"
run "$bin/kevu" colours "$address" "$pictures/colours.png"

echo "== Stopping the simulated device (process $simulator)"
kill "$simulator"
wait "$simulator" || true
trap - EXIT
echo "The camera picture is $pictures/camera.png, the colour-detection map $pictures/colours.png."
