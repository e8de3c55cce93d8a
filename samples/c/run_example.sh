#!/bin/sh
# Runs the C guide's program against a simulated device of its own and checks what it saved.
# Usage: run_example.sh KEVUSIM KEVU_EXAMPLE [EMULATOR]
set -u
KEVUSIM=$1
EXAMPLE=$2
EMULATOR=${3:-}
WORK=$(mktemp -d)
# An address of this script's own, from its process id: 127.253.x.y (tests/addresses.txt).
ADDRESS=127.253.$(( ($$ / 254) % 256 )).$(( 1 + $$ % 254 ))
DEVICE_PID=
cleanup() {
    if [ -n "$DEVICE_PID" ]; then
        kill -TERM "$DEVICE_PID" 2>/dev/null
        wait "$DEVICE_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

$EMULATOR "$KEVUSIM" "$ADDRESS" >"$WORK/device.log" 2>&1 &
DEVICE_PID=$!
# The device is ready once it says where it listens.
i=0
until grep -q "$ADDRESS" "$WORK/device.log" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 300 ]; then
        echo "FAILED: the simulated device did not start"; cat "$WORK/device.log"; exit 1
    fi
    sleep 0.1
done

out=$($EMULATOR "$EXAMPLE" "$ADDRESS" "$WORK/picture.png" 2>&1)
code=$?
echo "$out"
if [ $code -ne 0 ]; then
    echo "FAILED: kevu_example exited with $code"; exit 1
fi
echo "$out" | grep -Eq "^saved .*; NL_Version [0-9]+, NL_Battery [0-9]+" || { echo "FAILED: its report"; exit 1; }
# A PNG file begins with its 8-byte signature.
signature=$(od -An -tx1 -N8 "$WORK/picture.png" | tr -d ' \n')
[ "$signature" = "89504e470d0a1a0a" ] || { echo "FAILED: no PNG file saved ($signature)"; exit 1; }
# A file that cannot be written is said with the system's reason, which kevu_save_png leaves in errno.
out=$($EMULATOR "$EXAMPLE" "$ADDRESS" "$WORK/no_such_folder/picture.png" 2>&1)
code=$?
echo "$out" | tr -d '\r' | grep -qx "kevu_example: cannot write $WORK/no_such_folder/picture.png: No such file or directory" &&
    [ $code -eq 1 ] || { echo "FAILED: a file it cannot write (exit $code): $out"; exit 1; }
echo "ok: kevu_example against the simulated device at $ADDRESS"
