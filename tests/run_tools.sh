#!/bin/sh
# The command-line tools as a user runs them, with their exit codes and messages: kevu and
# kevuarray against a running kevusim, against a device whose Rcode interpreter is too old,
# against an address where nothing listens, and given bad command lines; kevusim given pictures
# it cannot take and addresses it cannot serve at.
#
# Usage: run_tools.sh CASE BINDIR EXE_SUFFIX [EMULATOR]
#   CASE        usage, pictures, start, every-interface, no-device, old-version or with-kevusim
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
    expect 0 "^  NL_SETVARADDR <name> <index> <var> +OK; element index of the array reads variable var$" kevusim --help
    expect_also "^  NL_Battery +battery voltage in millivolts"
    expect_also "^  NL_MotorLeft +left motor speed, -100 to 100 .*; 0 at start$"
    expect 0 "^Usage: kevuarray ADDRESS N" kevuarray --help
    expect 2 "^kevuarray: the array number must be 21 to 25, not 20" kevuarray 127.0.0.1 20 NL_Ticks
    expect 2 "^kevuarray: each name must have 1 to 31 characters" kevuarray 127.0.0.1 21 "NL_Ticks;;NL_Frame"
    expect 2 "^kevuarray: bad option --every 0" kevuarray 127.0.0.1 21 NL_Ticks --every 0
    ;;
pictures)
    # Every refusal names its cause, and kevusim ends without serving.
    printf 'this is no picture\n' >"$WORK/text.png"
    printf '\211PNG\r\n\032\nnot the rest of a PNG file' >"$WORK/corrupt.png"
    printf '\377\330\377\340not the rest of a JPEG file' >"$WORK/corrupt.jpg"
    # Signature and header of a 30000 x 30000 PNG file: refused from its header alone.
    printf '\211PNG\r\n\032\n\000\000\000\015IHDR\000\000\165\060\000\000\165\060\010\002\000\000\000\000\000\000\000' \
        >"$WORK/huge.png"
    mkdir "$WORK/folder.png"
    expect 1 "^kevusim: picture: no such file: no_such.png$" kevusim "$ADDRESS" --image no_such.png
    expect 1 "^kevusim: picture: $WORK/text.png is not a PNG or JPEG picture$" kevusim "$ADDRESS" --image "$WORK/text.png"
    expect 1 "^kevusim: picture: $WORK/corrupt.png is a corrupt PNG or JPEG picture \(the decoder says: .+\)$" \
        kevusim "$ADDRESS" --image "$WORK/corrupt.png"
    expect 1 "^kevusim: picture: $WORK/corrupt.jpg is a corrupt PNG or JPEG picture \(the decoder says: .+\)$" \
        kevusim "$ADDRESS" --image "$WORK/corrupt.jpg"
    expect 1 "^kevusim: picture: $WORK/huge.png is larger than 8192 x 8192 pixels, as its header says: refused before decoding$" \
        kevusim "$ADDRESS" --image "$WORK/huge.png"
    expect 1 "^kevusim: picture: $WORK/folder.png is a directory, not a regular file: not read$" \
        kevusim "$ADDRESS" --image "$WORK/folder.png"
    # A FIFO would hold a reader until someone writes, a device would never end: neither is opened.
    if [ -z "$EMULATOR" ]; then
        mkfifo "$WORK/fifo.png"
        expect 1 "^kevusim: picture: $WORK/fifo.png is a FIFO, not a regular file: not read$" \
            kevusim "$ADDRESS" --image "$WORK/fifo.png"
        expect 1 "^kevusim: picture: /dev/zero is a device, not a regular file: not read$" kevusim "$ADDRESS" --image /dev/zero
    fi
    ;;
start)
    start_device kevusim "$ADDRESS"
    expect 1 "^kevusim: start: cannot listen at $ADDRESS on port 21001 \(telemetry\): the port is taken there" \
        kevusim "$ADDRESS"
    stop_device INT 0
    # An address of the documentation range, which no machine here has: nothing is sent to it.
    expect 1 "^kevusim: start: cannot listen at 192.0.2.1 on port 21001 \(telemetry\): the address is not one of this machine's$" \
        kevusim 192.0.2.1
    ;;
every-interface)
    # 0.0.0.0 only inside a network namespace of its own, which has nothing but its loopback: the
    # warning is seen, and no other network, test or device is reached or disturbed.
    if [ -n "$EMULATOR" ] || ! unshare -n true 2>/dev/null; then
        echo "skipped: no network namespace of its own for kevusim at 0.0.0.0"
        exit 0
    fi
    unshare -n sh -c '
        ip link set lo up 2>/dev/null || ifconfig lo up
        "$1/kevusim" 0.0.0.0 >"$2/device.log" 2>&1 &
        pid=$!
        tries=0
        until grep -q "serves at" "$2/device.log" || [ $tries -gt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
        "$1/kevu" version 127.0.0.1 >"$2/kevu.log" 2>&1
        kill -TERM $pid
        wait $pid' sh "$BIN" "$WORK"
    if grep -q "^kevusim: warning: serving at 0.0.0.0, on every network this machine is on: the Rcode interpreter answers anyone who reaches port 21002" "$WORK/device.log"; then
        pass "kevusim at 0.0.0.0 warns that its Rcode interpreter answers anyone"
    else
        fail "no warning from kevusim at 0.0.0.0:"; sed 's/^/    /' "$WORK/device.log"
    fi
    if grep -q "^NL_Version = 260$" "$WORK/kevu.log"; then pass "and it serves"; else fail "it does not serve:"; sed 's/^/    /' "$WORK/kevu.log"; fi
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
*)
    echo "unknown case $CASE"
    exit 2
    ;;
esac

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
