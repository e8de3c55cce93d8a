#!/bin/sh
# The command-line tools as a user runs them, with their exit codes and messages: kevu and
# kevuarray against a running kevusim, against a device whose Rcode interpreter is too old,
# against an address where nothing listens, and given bad command lines; a session recorded
# through kevu record and replayed by kevusim --replay; and on Windows, a C caller of the DLL
# drawing the same pictures as kevu.
#
# Usage: run_tools.sh CASE BINDIR EXE_SUFFIX [EMULATOR]
#   CASE        usage, no-device, old-version, with-kevusim, record-replay or c-pictures
#   BINDIR      where the tools are; EXE_SUFFIX is .exe for win32 and empty on Linux
#   EMULATOR    what runs a program of the target (Wine's wrapper for win32), if anything
#
# A device runs in the background at an address of this script's own, 127.255.x.y from its
# process id, which no test process's address takes, a relay at 127.254.x.y and a second device
# at 127.252.x.y; each is stopped by its process id.
set -u

CASE=$1
BIN=$2
EXE=$3
EMULATOR=${4:-}
WORK=$(mktemp -d)
ADDRESS=127.255.$(( ($$ / 254) % 256 )).$(( 1 + $$ % 254 ))
RELAY_ADDRESS=127.254.$(( ($$ / 254) % 256 )).$(( 1 + $$ % 254 ))
DEVICE_PID=
RELAY_PID=
PASSED=0
FAILED=0

cleanup() {
    for pid in $DEVICE_PID $RELAY_PID; do
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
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

# start_server LOG NAME ARGS...: starts a program that serves (a device, a relay) in the background,
# its output in $WORK/LOG, and waits until it says where it serves; STARTED_PID is its process id
# and STARTED_ADDRESS that address. A simple command, so that $! is the program's own process
# (Wine's wrapper execs the program in place).
start_server() {
    log=$WORK/$1
    name=$2
    shift 2
    if [ -n "$EMULATOR" ]; then
        "$EMULATOR" "$BIN/$name$EXE" "$@" >"$log" 2>&1 &
    else
        "$BIN/$name$EXE" "$@" >"$log" 2>&1 &
    fi
    STARTED_PID=$!
    tries=0
    until grep -q "serves at" "$log"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ] || ! kill -0 "$STARTED_PID" 2>/dev/null; then
            echo "FAILED: $name did not start:"
            sed 's/^/    /' "$log"
            exit 1
        fi
        sleep 0.1
    done
    STARTED_ADDRESS=$(tr -d '\r' <"$log" | sed -n 's/.* serves at \([0-9.]*\).*/\1/p' | head -n 1)
}

# start_device NAME ARGS...: start_server with the log device.log; DEVICE_PID and DEVICE_ADDRESS.
start_device() {
    start_server device.log "$@"
    DEVICE_PID=$STARTED_PID
    DEVICE_ADDRESS=$STARTED_ADDRESS
}

# stop_server PID LOG SIGNAL CODE: sends the signal to the program and expects it to end with exit
# code CODE.
stop_server() {
    kill "-$3" "$1"
    wait "$1"
    got=$?
    if [ "$got" -eq "$4" ]; then
        pass "the program ended with exit code $got"
    else
        fail "the program ended with exit code $got, expected $4"
        sed 's/^/    /' "$WORK/$2"
    fi
}

# stop_device SIGNAL CODE: stop_server for the device.
stop_device() {
    stop_server "$DEVICE_PID" device.log "$@"
    DEVICE_PID=
}

# expect_log LOG PATTERN: a line of the program's output in $WORK/LOG matches PATTERN.
expect_log() {
    if tr -d '\r' <"$WORK/$1" | grep -Eq -- "$2"; then
        pass "$1 has a line matching: $2"
    else
        fail "$1 has no line matching: $2"
        sed 's/^/    /' "$WORK/$1"
    fi
}

# session ADDRESS TAG: the tools' calls against the device at ADDRESS, what they saved and printed
# kept in files named after TAG.
session() {
    expect 0 "^saved the camera frame" kevu snap "$1" "$WORK/$2-camera.png"
    expect 0 "^saved the colour-detection map" kevu colours "$1" "$WORK/$2-colours.png"
    expect 0 "^NL_Ticks = [0-9]+$" kevu get "$1" NL_Ticks
    cp "$WORK/out" "$WORK/$2-ticks.txt"
    expect 0 "^NL_Version=260 NL_Frame=[0-9]+$" kevuarray "$1" 21 "NL_Version;NL_Frame" --count 2 --every 0.2
    cp "$WORK/out" "$WORK/$2-array.txt"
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
    expect 0 "^Usage: kevu record DEVICE FILE \[--listen ADDRESS\]" kevu record --help
    expect 2 "^kevu record: usage: kevu record DEVICE FILE \[--listen ADDRESS\]" kevu record 127.0.0.1
    expect 2 "^kevu record: not a dotted-decimal IPv4 address: 127.0.0.1.1" kevu record 127.0.0.1 x --listen 127.0.0.1.1
    expect 2 "^kevu record: the relay needs an address of its own, not the device's 127.0.0.1" \
        kevu record 127.0.0.1 "$WORK/x.kevurec" --listen 127.0.0.1
    expect 1 "^kevu record: record: cannot write $WORK/no_such_folder/x.kevurec" \
        kevu record 127.0.0.1 "$WORK/no_such_folder/x.kevurec" --listen "$RELAY_ADDRESS"
    expect 2 "^kevusim: --replay needs a file name" kevusim --replay
    expect 2 "^kevusim: --hold and --realtime need --replay FILE" kevusim --hold
    expect 2 "^kevusim: --replay and --image cannot be used together" kevusim --replay a.kevurec --image b.png
    printf 'hello' >"$WORK/foreign.kevurec"
    expect 1 "^kevusim: replay: $WORK/foreign.kevurec: byte 0: no KEVU recording" \
        kevusim "$ADDRESS" --replay "$WORK/foreign.kevurec"
    printf 'KEVUREC\032\002\000\000\000' >"$WORK/version2.kevurec"
    expect 1 "^kevusim: replay: $WORK/version2.kevurec: byte 8: a KEVU recording of format version 2; this program reads format version 1 only" \
        kevusim "$ADDRESS" --replay "$WORK/version2.kevurec"
    expect 1 "^kevudump: read: $WORK/version2.kevurec: byte 8: a KEVU recording of format version 2" \
        kevudump "$WORK/version2.kevurec"
    expect 0 "^Usage: kevudump FILE" kevudump --help
    expect 2 "^kevudump: no recording given" kevudump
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
    SECOND_ADDRESS=127.252.$(( ($$ / 254) % 256 )).$(( 1 + $$ % 254 ))
    start_device kevusim "$SECOND_ADDRESS"
    mkdir -p "$BIN/pictures"
    expect 0 "^NL_Version = 260$" c_pictures "$SECOND_ADDRESS" "$BIN/pictures/camera.bmp" "$BIN/pictures/colours.bmp" \
        "$WORK/camera.png" "$WORK/colours.png"
    stop_device INT 0
    ;;
record-replay)
    start_device kevusim "$ADDRESS"
    start_server relay.log kevu record "$ADDRESS" "$WORK/session.kevurec" --listen "$RELAY_ADDRESS"
    RELAY_PID=$STARTED_PID
    session "$RELAY_ADDRESS" recorded
    stop_server "$RELAY_PID" relay.log INT 0
    RELAY_PID=
    expect_log relay.log "^kevu record: stopped; [0-9]+ records in $WORK/session.kevurec$"
    # A relay killed outright leaves a recording whole up to its last record.
    start_server killed.log kevu record "$ADDRESS" "$WORK/killed.kevurec" --listen "$RELAY_ADDRESS"
    RELAY_PID=$STARTED_PID
    expect 0 "^saved the camera frame" kevu snap "$RELAY_ADDRESS" "$WORK/killed.png"
    # Killed once the greeting, the "not ready" answer and the frame are in the file.
    tries=0
    until tool kevudump "$WORK/killed.kevurec" --no-times 2>/dev/null | tr -d '\r' |
        awk '$1 == "telemetry" && $2 == "<-" { n += $3 } END { exit !(n >= 12 + 4 + 31704) }'; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then break; fi
        sleep 0.1
    done
    kill -KILL "$RELAY_PID"
    wait "$RELAY_PID" 2>/dev/null
    RELAY_PID=
    expect 0 "^[0-9]+\.[0-9]{6} telemetry <- " kevudump "$WORK/killed.kevurec"
    stop_device INT 0
    start_device kevusim "$ADDRESS" --replay "$WORK/killed.kevurec"
    expect 0 "^saved the camera frame" kevu snap "$ADDRESS" "$WORK/killed-replayed.png"
    if cmp -s "$WORK/killed.png" "$WORK/killed-replayed.png"; then pass "the killed relay's recording gave the frame"; else fail "the killed relay's recording gave another frame"; fi
    stop_device INT 0

    expect 0 "^# KEVU recording, format version 1, device $ADDRESS, started [0-9-]+ [0-9:]+ UTC$" \
        kevudump "$WORK/session.kevurec"
    expect_also "^[0-9]+\.[0-9]{6} telemetry -> 1 24$"
    expect_also '^[0-9]+\.[0-9]{6} rcode -> 20 "PRINT:%d:NL_Version\\0"$'
    expect 0 '^rcode -> 18 "PRINT:%d:NL_Ticks\\0"$' kevudump "$WORK/session.kevurec" --no-times

    start_device kevusim "$ADDRESS" --replay "$WORK/session.kevurec"
    expect_log device.log "^kevusim: replaying $WORK/session.kevurec: [0-9]+ records, "
    session "$ADDRESS" replayed
    for kind in camera.png colours.png ticks.txt array.txt; do
        if cmp -s "$WORK/recorded-$kind" "$WORK/replayed-$kind"; then
            pass "the replay gave the recorded $kind"
        else
            fail "the replay gave another $kind than the recording"
        fi
    done
    expect 0 "^NL_Battery = [0-9]+$" kevu get "$ADDRESS" NL_Battery
    stop_device INT 0
    expect_log device.log '^kevusim: the recording has no reply to the Rcode command "PRINT:%d:NL_Battery": the simulator answers$'

    # Cut within its last record: replayed up to the record before, and said so.
    size=$(wc -c <"$WORK/session.kevurec")
    head -c $((size - 10)) "$WORK/session.kevurec" >"$WORK/cut.kevurec"
    expect 1 "^kevudump: read: $WORK/cut.kevurec: record [0-9]+ at byte [0-9]+: the file ends within the record's header \(22 of 32 bytes\)$" \
        kevudump "$WORK/cut.kevurec"
    start_device kevusim "$ADDRESS" --replay "$WORK/cut.kevurec" --hold --realtime
    expect_log device.log "^kevusim: $WORK/cut.kevurec is cut short \(record [0-9]+ at byte [0-9]+: the file ends within the record's header \(22 of 32 bytes\)\): replaying the [0-9]+ whole records before it$"
    expect 0 "^saved the camera frame" kevu snap "$ADDRESS" "$WORK/cut-camera.png"
    if cmp -s "$WORK/recorded-camera.png" "$WORK/cut-camera.png"; then pass "the cut recording gave the recorded frame"; else fail "the cut recording gave another frame"; fi
    stop_device INT 0
    ;;
*)
    echo "unknown case $CASE"
    exit 2
    ;;
esac

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
