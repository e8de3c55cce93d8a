#!/bin/sh
# The command-line tools as a user runs them, with their exit codes and messages: kevu and
# kevuarray against a running kevusim, against a device whose Rcode interpreter is too old,
# against an address where nothing listens, and given bad command lines; on Windows, a C caller
# of the DLL drawing the same pictures as kevu.
#
# Usage: run_tools.sh CASE BINDIR EXE_SUFFIX [EMULATOR]
#   CASE        usage, no-device, old-version, with-kevusim or c-pictures
#   BINDIR      where the tools are; EXE_SUFFIX is .exe for win32 and empty on Linux
#   EMULATOR    what runs a program of the target (Wine's wrapper for win32), if anything
#
# A device runs in the background at an address of this script's own, 127.255.x.y from its
# process id, which no test process's address takes; it is stopped by its process id.
set -u

CASE=$1
BIN=$2
EXE=$3
EMULATOR=${4:-}
WORK=$(mktemp -d)
ADDRESS=127.255.$(( ($$ / 254) % 256 )).$(( 1 + $$ % 254 ))
DEVICE_PID=
PASSED=0
FAILED=0

cleanup() {
    if [ -n "$DEVICE_PID" ]; then
        kill -TERM "$DEVICE_PID" 2>/dev/null
        wait "$DEVICE_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# tool NAME ARGS...: runs one of the tools in the foreground.
tool() {
    name=$1
    shift
    if [ -n "$EMULATOR" ]; then
        "$EMULATOR" "$BIN/$name$EXE" "$@"
    else
        "$BIN/$name$EXE" "$@"
    fi
}

pass() {
    echo "ok: $1"
    PASSED=$((PASSED + 1))
}

fail() {
    echo "FAILED: $1"
    FAILED=$((FAILED + 1))
}

# expect CODE PATTERN NAME ARGS...: the tool ends with exit code CODE, and a line of what it
# printed (standard output and error together) matches the extended regular expression PATTERN.
expect() {
    code=$1
    pattern=$2
    shift 2
    tool "$@" >"$WORK/out" 2>&1
    got=$?
    if [ "$got" -eq "$code" ] && tr -d '\r' <"$WORK/out" | grep -Eq -- "$pattern"; then
        pass "$* (exit $got)"
    else
        fail "$*: exit $got, expected $code and a line matching: $pattern"
        sed 's/^/    /' "$WORK/out"
    fi
}

# expect_also PATTERN: a line of what the tool of the last expect printed matches PATTERN too.
expect_also() {
    if tr -d '\r' <"$WORK/out" | grep -Eq -- "$1"; then
        pass "and a line matches: $1"
    else
        fail "no line matches: $1"
        sed 's/^/    /' "$WORK/out"
    fi
}

# expect_png FILE: the file is a PNG picture.
expect_png() {
    if [ "$(od -An -tx1 -N8 "$1" 2>/dev/null | tr -d ' \n')" = "89504e470d0a1a0a" ]; then
        pass "$1 is a PNG file"
    else
        fail "$1 is no PNG file"
    fi
}

# start_device NAME ARGS...: starts a device program in the background and waits until it says
# where it serves; DEVICE_PID is its process id. A simple command, so that $! is the program's
# own process (Wine's wrapper execs the program in place).
start_device() {
    name=$1
    shift
    if [ -n "$EMULATOR" ]; then
        "$EMULATOR" "$BIN/$name$EXE" "$@" >"$WORK/device.log" 2>&1 &
    else
        "$BIN/$name$EXE" "$@" >"$WORK/device.log" 2>&1 &
    fi
    DEVICE_PID=$!
    tries=0
    until grep -q "serves at" "$WORK/device.log"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ] || ! kill -0 "$DEVICE_PID" 2>/dev/null; then
            echo "FAILED: $name did not start:"
            sed 's/^/    /' "$WORK/device.log"
            exit 1
        fi
        sleep 0.1
    done
    DEVICE_ADDRESS=$(tr -d '\r' <"$WORK/device.log" | sed -n 's/.* serves at \([0-9.]*\).*/\1/p' | head -n 1)
}

# stop_device SIGNAL CODE: sends the signal to the device and expects it to end with exit code CODE.
stop_device() {
    kill "-$1" "$DEVICE_PID"
    wait "$DEVICE_PID"
    got=$?
    DEVICE_PID=
    if [ "$got" -eq "$2" ]; then
        pass "the device ended with exit code $got"
    else
        fail "the device ended with exit code $got, expected $2"
        sed 's/^/    /' "$WORK/device.log"
    fi
}

case $CASE in
usage)
    expect 0 "^Usage: kevu COMMAND ADDRESS" kevu --help
    expect 2 "^kevu: no command given" kevu
    expect 2 "^kevu: unknown command frob" kevu frob 127.0.0.1
    expect 2 "^kevu: usage: kevu get ADDRESS NAME" kevu get 127.0.0.1
    expect 2 "^kevu: not a dotted-decimal IPv4 address: 300.1.2.3" kevu version 300.1.2.3
    expect 2 "^kevu: not a dotted-decimal IPv4 address: 127.0.0" kevu snap 127.0.0 x.png
    expect 2 "^kevu: not a dotted-decimal IPv4 address: 127.0.0.1x" kevu version 127.0.0.1x
    expect 0 "^Usage: kevusim \[ADDRESS\]" kevusim --help
    expect 2 "^kevusim: not a dotted-decimal IPv4 address: 1.2.3.4.5" kevusim 1.2.3.4.5
    expect 2 "^kevusim: --image needs a file name" kevusim --image
    expect 1 "^kevusim: start: cannot serve at $ADDRESS: .* or no_such.png is no PNG or JPEG picture" \
        kevusim "$ADDRESS" --image no_such.png
    expect 0 "^Usage: kevuarray ADDRESS N" kevuarray --help
    expect 2 "^kevuarray: the array number must be 21 to 25, not 20" kevuarray 127.0.0.1 20 NL_Ticks
    expect 2 "^kevuarray: each name must have 1 to 31 characters" kevuarray 127.0.0.1 21 "NL_Ticks;;NL_Frame"
    expect 2 "^kevuarray: bad option --every 0" kevuarray 127.0.0.1 21 NL_Ticks --every 0
    ;;
no-device)
    expect 1 "^kevu: connect: no KEVU device answered at $ADDRESS" kevu version "$ADDRESS"
    expect 1 "^kevu: connect: no KEVU device answered at $ADDRESS" kevu snap "$ADDRESS" "$WORK/snap.png"
    expect 1 "^kevuarray: connect: no KEVU device answered at $ADDRESS" kevuarray "$ADDRESS" 21 NL_Ticks
    ;;
old-version)
    start_device old_version_device
    expect 1 "^kevu: version check: the Rcode interpreter at $DEVICE_ADDRESS \(port 21002\) did not answer, or its NL_Version is 250 or less" \
        kevu version "$DEVICE_ADDRESS"
    # It ends by itself once it has played its part: 0 when kevu took the steps it expects.
    wait "$DEVICE_PID"
    got=$?
    DEVICE_PID=
    if [ "$got" -eq 0 ]; then pass "the old device was asked what it expected"; else fail "the old device: exit $got"; sed 's/^/    /' "$WORK/device.log"; fi
    ;;
with-kevusim)
    start_device kevusim "$ADDRESS"
    expect 0 "^NL_Version = 260$" kevu version "$ADDRESS"
    expect 0 "^NL_Ticks = [0-9]+$" kevu get "$ADDRESS" NL_Ticks
    expect 1 "^kevu: query: the device answered \"ERROR: no variable no_such\" instead of a value of no_such" \
        kevu get "$ADDRESS" no_such
    # Each send waits out one receive window after the last reply string.
    expect 0 "^SET tool_value 43$" kevu send "$ADDRESS" "SET tool_value 43"
    expect_also "^OK$"
    expect 0 "^tool_value = 43$" kevu get "$ADDRESS" tool_value
    expect 0 "^saved the camera frame \(176 x 144\) in $WORK/snap.png" kevu snap "$ADDRESS" "$WORK/snap.png"
    expect_png "$WORK/snap.png"
    expect 0 "^saved the colour-detection map \(88 x 72\) in $WORK/colours.png" kevu colours "$ADDRESS" "$WORK/colours.png"
    expect_png "$WORK/colours.png"
    expect 1 "^kevu: save: cannot write $WORK/no_such_folder/snap.png" kevu snap "$ADDRESS" "$WORK/no_such_folder/snap.png"
    expect 0 "^NL_Version=260 tool_value=43 NL_Frame=[0-9]+$" \
        kevuarray "$ADDRESS" 21 "NL_Version;tool_value;NL_Frame" --count 2 --every 0.2
    # Ctrl-C, which both targets turn into a clean stop (Wine into the console's Ctrl-C event).
    stop_device INT 0
    if tr -d '\r' <"$WORK/device.log" | grep -q "^kevusim: stopped$"; then pass "kevusim said it stopped"; else fail "kevusim did not say it stopped"; fi
    ;;
c-pictures)
    # The map and then a frame from a fresh device, as kevu draws and saves them...
    start_device kevusim "$ADDRESS"
    expect 0 "^saved the colour-detection map" kevu colours "$ADDRESS" "$WORK/colours.png"
    expect 0 "^saved the camera frame" kevu snap "$ADDRESS" "$WORK/camera.png"
    stop_device INT 0
    # ... and the same two fetches from another fresh device, drawn by a C caller of the DLL on
    # memory device contexts. What it drew stays in BINDIR/pictures, for comparing the bitnesses.
    SECOND_ADDRESS=127.253.$(( ($$ / 254) % 256 )).$(( 1 + $$ % 254 ))
    start_device kevusim "$SECOND_ADDRESS"
    mkdir -p "$BIN/pictures"
    expect 0 "^NL_Version = 260$" c_pictures "$SECOND_ADDRESS" "$BIN/pictures/camera.bmp" "$BIN/pictures/colours.bmp" \
        "$WORK/camera.png" "$WORK/colours.png"
    stop_device INT 0
    ;;
*)
    echo "unknown case $CASE"
    exit 2
    ;;
esac

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
