#!/bin/sh
# The command-line tools as a user runs them, with their exit codes and messages: kevu and
# kevuarray against a running kevusim (also while it serves another client), against a device
# whose Rcode interpreter is too old or closed, against an address where nothing listens, and
# given bad command lines; kevu shell given a script; kevusim given pictures it cannot take and
# addresses it cannot serve at; and a session recorded through kevu record and replayed by
# kevusim --replay; and on Windows, a C caller of the DLL drawing the same pictures as kevu.
#
# Usage: run_tools.sh CASE BINDIR EXE_SUFFIX [EMULATOR]
#   CASE        usage, pictures, start, every-interface, no-device, old-version, no-interpreter,
#               with-kevusim, shell, late-answer, record-replay, names, idle, restart, full-disk,
#               interrupt or
#               c-pictures
#   BINDIR      where the tools are; EXE_SUFFIX is .exe for win32 and empty on Linux
#   EMULATOR    what runs a program of the target (Wine's wrapper for win32), if anything
#
# A device runs in the background at an address of this script's own, 127.255.x.y from its
# process id, a relay at 127.254.x.y and a second device at 127.252.x.y (tests/addresses.txt
# gives these ranges to this script); each is stopped by its process id.
set -u

CASE=$1
BIN=$2
EXE=$3
EMULATOR=${4:-}
# The names case runs in a network namespace of its own (its loopback, 127.0.0.1 included, is
# nobody else's) and a mount namespace of its own, where a hosts file it writes stands for the
# system's: nothing else on the machine sees either. It skips (77) where it cannot have them.
if [ "$CASE" = names ] && [ -z "${KEVU_OWN_NAMESPACES:-}" ]; then
    if ! unshare -n -m true 2>/dev/null; then
        echo "skipped: no network and mount namespaces of its own"
        exit 77
    fi
    KEVU_OWN_NAMESPACES=1 exec unshare -n -m sh "$0" "$@"
fi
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

# tool NAME ARGS...: runs one of the tools in the foreground, its standard input the file
# $INPUT (nothing when it is not set), the files it writes limited to $FILE_LIMIT blocks of 512
# bytes when that is set (a write beyond it failing, as on a full disk).
tool() {
    name=$1
    shift
    if [ -n "${FILE_LIMIT:-}" ]; then
        (trap '' XFSZ; ulimit -f "$FILE_LIMIT"; FILE_LIMIT=; tool "$name" "$@")
        return
    fi
    if [ -n "$EMULATOR" ]; then
        "$EMULATOR" "$BIN/$name$EXE" "$@" <"${INPUT:-/dev/null}"
    else
        "$BIN/$name$EXE" "$@" <"${INPUT:-/dev/null}"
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

# expect_magic FILE HEX WHAT: the file begins with the bytes HEX.
expect_magic() {
    if [ "$(od -An -tx1 -N$((${#2} / 2)) "$1" 2>/dev/null | tr -d ' \n')" = "$2" ]; then
        pass "$1 is $3"
    else
        fail "$1 is not $3"
    fi
}

# expect_png FILE [WIDTH HEIGHT]: the file is a PNG picture, of that size when one is given.
expect_png() {
    expect_magic "$1" 89504e470d0a1a0a "a PNG file"
    if [ $# -eq 3 ]; then
        size=$(od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
        if [ "$size" = "$2 $3" ]; then pass "$1 is $2 x $3"; else fail "$1 is $size, not $2 x $3"; fi
    fi
}

# expect_whole FILE FORMAT: the file is a whole PNG, JPEG or BMP file: its first bytes and its
# last (PNG's end chunk, JPEG's end marker) or, for a BMP, the size its header gives.
expect_whole() {
    size=$(wc -c <"$1")
    case $2 in
    png) head=89504e470d0a1a0a; tail=0000000049454e44ae426082 ;;
    jpg) head=ffd8ff; tail=ffd9 ;;
    bmp) head=424d$(printf '%08x' "$size" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'); tail= ;;
    esac
    got_head=$(od -An -tx1 -N$((${#head} / 2)) "$1" | tr -d ' \n')
    got_tail=$(tail -c $((${#tail} / 2)) "$1" | od -An -tx1 | tr -d ' \n')
    if [ "$got_head" = "$head" ] && [ "$got_tail" = "$tail" ]; then
        pass "$1 is a whole $2 file"
    else
        fail "$1 is no whole $2 file: it begins $got_head and ends $got_tail"
    fi
}

# expect_folder FOLDER NAMES: the folder holds these files and nothing else.
expect_folder() {
    got=$(ls -A "$1" | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" = "$2" ]; then pass "$1 holds ${2:-nothing}"; else fail "$1 holds $got, not ${2:-nothing}"; fi
}

# limited ARGS...: expect ARGS with the files the tool writes limited to 80 KiB.
limited() {
    FILE_LIMIT=160
    expect "$@"
    FILE_LIMIT=
}

# start_server LOG NAME ARGS...: starts a program that serves (a device, a relay) in the background,
# its output in $WORK/LOG, and waits until it says where it serves; STARTED_PID is its process id
# and STARTED_ADDRESS that address. A simple command, so that $! is the program's own process
# (Wine's wrapper execs the program in place).
start_server() {
    log=$WORK/$1
    name=$2
    shift 2
    # Emptied here, not only by the program's own redirection, which the shell makes in the
    # background: the wait below must not find the line of a program that had the log before.
    : >"$log"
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

# expect_device_played_its_part: a scripted device ends by itself once it has played its part,
# with exit code 0 when the tool took the steps it expects.
expect_device_played_its_part() {
    wait "$DEVICE_PID"
    got=$?
    DEVICE_PID=
    if [ "$got" -eq 0 ]; then
        pass "the scripted device was asked what it expected"
    else
        fail "the scripted device: exit $got"
        sed 's/^/    /' "$WORK/device.log"
    fi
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

# start_connected_shell: kevu shell on the device at $ADDRESS in the background, its commands
# written to descriptor 3 and its output in $WORK/session.out, once it has answered its first
# command; shell_pid is its process id.
start_connected_shell() {
    mkfifo "$WORK/commands"
    if [ -n "$EMULATOR" ]; then
        "$EMULATOR" "$BIN/kevu$EXE" shell "$ADDRESS" <"$WORK/commands" >"$WORK/session.out" 2>&1 &
    else
        "$BIN/kevu$EXE" shell "$ADDRESS" <"$WORK/commands" >"$WORK/session.out" 2>&1 &
    fi
    shell_pid=$!
    exec 3>"$WORK/commands"
    echo "get NL_Version" >&3
    tries=0
    until grep -q "^NL_Version = 260" "$WORK/session.out" || [ $tries -gt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
}

# interrupted WHEN NAME ARGS...: runs the tool in the background, its standard input the file
# $INPUT, against a device that has been started; once the device's log has a line matching WHEN
# and two seconds more have passed (the tool then waits in its exchange), sends it Ctrl-C (SIGINT)
# and expects it to end with exit code 130 within 20 s, without a word of a failed step.
interrupted() {
    when=$1
    name=$2
    shift 2
    "$BIN/$name$EXE" "$@" <"${INPUT:-/dev/null}" >"$WORK/out" 2>&1 &
    pid=$!
    tries=0
    until tr -d '\r' <"$WORK/device.log" | grep -Eq -- "$when" || [ $tries -gt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
    sleep 2
    kill -INT "$pid"
    (sleep 20; kill -KILL "$pid" 2>/dev/null) >/dev/null 2>&1 &
    watchdog=$!
    wait "$pid"
    got=$?
    kill "$watchdog" 2>/dev/null
    if [ "$got" -eq 130 ] && ! grep -Eq "^$name: " "$WORK/out"; then
        pass "Ctrl-C ended $name $* (exit $got)"
    else
        fail "Ctrl-C and $name $*: exit $got, expected 130 within 20 s and no failure told"
        sed 's/^/    /' "$WORK/out"
    fi
}

# session ADDRESS TAG: the tools' calls against the device at ADDRESS, what they saved and printed
# kept in files named after TAG.
session() {
    expect 0 "^saved the camera frame" kevu snap "$1" "$WORK/$2-camera.png"
    expect 0 "^saved the colour-detection map" kevu colors "$1" "$WORK/$2-colours.png"
    expect 0 "^NL_Ticks = [0-9]+$" kevu get "$1" NL_Ticks
    cp "$WORK/out" "$WORK/$2-ticks.txt"
    expect 0 "^NL_Version=260 NL_Frame=[0-9]+$" kevuarray "$1" 21 "NL_Version;NL_Frame" --count 2 --every 0.2
    cp "$WORK/out" "$WORK/$2-array.txt"
}

case $CASE in
usage)
    expect 0 "^Usage: kevu COMMAND ADDRESS" kevu --help
    # Every tool tells its version, the project's, and takes -h for --help.
    for tool in kevu kevuarray kevusim kevudump; do
        expect 0 "^$tool $KEVU_VERSION$" $tool --version
        expect 0 "^Usage: $tool" $tool -h
    done
    # The tools on the kevu library name its version too.
    for tool in kevu kevuarray; do
        expect 0 "^kevu library $KEVU_VERSION$" $tool --version
    done
    expect 2 "^kevu: no command given" kevu
    expect 2 "^kevu: unknown command frob" kevu frob 127.0.0.1
    expect 2 "^kevu: usage: kevu get ADDRESS NAME" kevu get 127.0.0.1
    # A usage error says its cause in one line and points at --help, without the whole help.
    expect 2 "^kevu --help tells how to use it.$" kevu frob 127.0.0.1
    if [ "$(wc -l <"$WORK/out")" -eq 2 ]; then pass "a usage error takes two lines"; else fail "a usage error takes $(wc -l <"$WORK/out") lines"; fi
    # A text that reads as a number is an address only as four numbers; it is never resolved.
    for text in 300.1.2.3 127.0.0 127.0.0.1x 127.0.0.1.5 127.1 0x7f.0.0.1 1.2.3.4.; do
        expect 2 "^kevu: not an IPv4 address \(four numbers from 0 to 255, such as 192.168.0.10\) nor a host name: $text$" kevu version "$text"
    done
    expect 2 "^kevu: unknown option --frob" kevu snap 127.0.0.1 x.png --frob
    expect 2 "^kevu: --scale needs a value" kevu snap 127.0.0.1 x.png --scale
    expect 2 "^kevu: version takes no option --scale" kevu version 127.0.0.1 --scale 2
    expect 0 "^Usage: kevusim \[ADDRESS\]" kevusim --help
    expect 2 "^kevusim: not an IPv4 address \(four numbers from 0 to 255, such as 192.168.0.10\) nor a host name: 1.2.3.4.5$" kevusim 1.2.3.4.5
    expect 2 "^kevusim: --idle needs a number of seconds from 1 to 86400$" kevusim --idle 0.5
    expect 2 "^kevusim: --image needs a file name" kevusim --image
    expect 0 "^  NL_SETVARADDR <name> <index> <var> +OK; element index of the array reads variable var$" kevusim --help
    expect_also "^  NL_Battery +battery voltage in millivolts"
    expect_also "^  NL_MotorLeft +left motor speed, -100 to 100 .*; 0 at start$"
    expect 0 "^Usage: kevu record DEVICE FILE \[--listen ADDRESS\]" kevu record --help
    expect 2 "^kevu record: usage: kevu record DEVICE FILE \[--listen ADDRESS\]" kevu record 127.0.0.1
    expect 2 "^kevu record: not an IPv4 address \(four numbers from 0 to 255, such as 192.168.0.10\) nor a host name: 127.0.0.1.1$" kevu record 127.0.0.1 x --listen 127.0.0.1.1
    expect 2 "^kevu record: the relay needs an address of its own, not the device's 127.0.0.1" \
        kevu record 127.0.0.1 "$WORK/x.kevurec" --listen 127.0.0.1
    expect 1 "^kevu record: file: cannot write $WORK/no_such_folder/x.kevurec: No such file or directory$" \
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
    # Cut within its header: no recording, refused alike by both.
    printf 'KEVUREC\032\001\000\000\000\000\000\000\000' >"$WORK/cut-header.kevurec"
    expect 1 "^kevusim: replay: $WORK/cut-header.kevurec: byte 16: the file ends within its 24-byte header$" \
        kevusim "$ADDRESS" --replay "$WORK/cut-header.kevurec"
    expect 1 "^kevudump: read: $WORK/cut-header.kevurec: byte 16: the file ends within its 24-byte header$" \
        kevudump "$WORK/cut-header.kevurec"
    expect 1 "^kevusim: replay: $WORK/missing.kevurec: cannot be opened: No such file or directory$" \
        kevusim "$ADDRESS" --replay "$WORK/missing.kevurec"
    expect 1 "^kevudump: read: $WORK/missing.kevurec: cannot be opened: No such file or directory$" \
        kevudump "$WORK/missing.kevurec"
    expect 0 "^Usage: kevudump FILE" kevudump --help
    expect 2 "^kevudump: no recording given" kevudump
    expect 0 "^Usage: kevuarray ADDRESS N" kevuarray --help
    expect 2 "^kevuarray: the array number must be 21 to 25, not 20" kevuarray 127.0.0.1 20 NL_Ticks
    expect 2 "^kevuarray: each name must have 1 to 31 characters" kevuarray 127.0.0.1 21 "NL_Ticks;;NL_Frame"
    expect 2 "^kevuarray: bad option --every 0" kevuarray 127.0.0.1 21 NL_Ticks --every 0
    expect 2 "^kevuarray: the names are one argument, separated by \";\" and quoted: kevuarray 127.0.0.1 21 \"NL_Ticks;NL_Frame;...\"$" \
        kevuarray 127.0.0.1 21 NL_Ticks NL_Frame NL_Battery
    if [ -z "$EXE" ]; then
        expect 0 "^Usage: kevu serve ADDRESS" kevu serve --help
        expect 2 "^kevu serve: no device address given" kevu serve
        expect_also "^kevu serve --help tells how to use it\.$"
        expect 2 "^kevu serve: not an IPv4 address .* nor a host name: 127\.0\.0\.1\.5$" kevu serve 127.0.0.1.5
        expect 2 "^kevu serve: --listen takes HOST:PORT" kevu serve 127.0.0.1 --listen example.com:8080
        expect 2 "^kevu serve: --listen takes HOST:PORT" kevu serve 127.0.0.1 --listen 127.0.0.1
        expect 2 "^kevu serve: --max-fps takes a number from 1 to 1000, not 0" kevu serve 127.0.0.1 --max-fps 0
        expect 2 "^kevu serve: not a list of names" kevu serve 127.0.0.1 --watch "NL_Ticks;"
        # An address of no machine here (a documentation address): warned of, then not to be had.
        expect 1 "^kevu serve: listen: cannot listen at 192.0.2.1:8080" kevu serve 127.0.0.1 --listen 192.0.2.1:8080
        expect_also "^kevu serve: warning: listening at 192.0.2.1:8080, which other machines can reach"
    else
        expect 1 "^kevu serve: start: this build has no web server" kevu serve 127.0.0.1
    fi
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
        exit 77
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
    expect 1 "^kevu: connect: no KEVU device answered at $ADDRESS: nothing listens on port 21001 at $ADDRESS$" \
        kevu version "$ADDRESS"
    expect 1 "^kevu: connect: no KEVU device answered at $ADDRESS: nothing listens on port 21001 at $ADDRESS$" \
        kevu snap "$ADDRESS" "$WORK/snap.png"
    expect 1 "^kevuarray: connect: no KEVU device answered at $ADDRESS: nothing listens on port 21001 at $ADDRESS$" \
        kevuarray "$ADDRESS" 21 NL_Ticks
    ;;
old-version)
    start_device scripted_device old-version
    expect 1 "^kevu: version check: the Rcode interpreter at $DEVICE_ADDRESS is too old: its NL_Version is 250, and the library needs more than 250$" \
        kevu version "$DEVICE_ADDRESS"
    expect_device_played_its_part
    # kevuarray asks in the same steps.
    start_device scripted_device old-version
    expect 1 "^kevuarray: version check: the Rcode interpreter at $DEVICE_ADDRESS is too old: its NL_Version is 250, and the library needs more than 250$" \
        kevuarray "$DEVICE_ADDRESS" 21 NL_Ticks
    expect_device_played_its_part
    ;;
no-interpreter)
    start_device scripted_device no-interpreter
    expect 1 "^kevu: version check: the telemetry server answers, but nothing listens on port 21002 at $DEVICE_ADDRESS: the Rcode interpreter is closed$" \
        kevu version "$DEVICE_ADDRESS"
    expect_device_played_its_part
    ;;
with-kevusim)
    start_device kevusim "$ADDRESS"
    expect 0 "^NL_Version = 260$" kevu version "$ADDRESS"
    if [ -z "$EXE" ]; then
        # A port that another program listens on (the device's own here) is no port to serve at.
        expect 1 "^kevu serve: listen: cannot listen at $ADDRESS:21001: the port is taken: another program listens there$" \
            kevu serve "$ADDRESS" --listen "$ADDRESS:21001"
    fi
    expect 0 "^NL_Ticks = [0-9]+$" kevu get "$ADDRESS" NL_Ticks
    expect 1 "^kevu: query: the device answered \"ERROR: no variable no_such\" instead of a value of no_such" \
        kevu get "$ADDRESS" no_such
    # Several names: each one that is known is printed, the exit status tells of the one that is not.
    expect 1 "^NL_Version = 260$" kevu get "$ADDRESS" NL_Version no_such NL_Frame
    expect_also "^NL_Frame = [0-9]+$"
    expect_also "^kevu: query: the device answered \"ERROR: no variable no_such\""
    # A command the interpreter refuses is a failed send, its replies printed all the same.
    expect 1 "^kevu: send: the Rcode interpreter refused the command: ERROR: no variable no_such$" \
        kevu send "$ADDRESS" "PRINT:%d:no_such"
    expect_also "^PRINT:%d:no_such$"
    # The replies are over once the quiet gap passes after the last: both are printed.
    expect 0 "^SET tool_value 43$" kevu send "$ADDRESS" "SET tool_value 43"
    expect_also "^OK$"
    expect 0 "^8[0-9]{3}$" kevu send "$ADDRESS" "PRINT:%d:NL_Battery" --wait 5
    expect_also "^PRINT:%d:NL_Battery$"
    expect 0 "^tool_value = 43$" kevu get "$ADDRESS" tool_value
    expect 0 "^saved the camera frame \(176 x 144\) in $WORK/snap.png" kevu snap "$ADDRESS" "$WORK/snap.png"
    expect_png "$WORK/snap.png"
    expect 0 "^saved the colour-detection map \(88 x 72\) in $WORK/colours.png" kevu colors "$ADDRESS" "$WORK/colours.png"
    expect_png "$WORK/colours.png"
    expect 1 "^kevu: save: cannot write $WORK/no_such_folder/snap.png: No such file or directory$" \
        kevu snap "$ADDRESS" "$WORK/no_such_folder/snap.png"
    # A full disk shows only when the file is closed, and is no success.
    if [ -z "$EMULATOR" ]; then
        ln -s /dev/full "$WORK/full.png"
        expect 1 "^kevu: save: cannot write $WORK/full.png: No space left on device$" kevu snap "$ADDRESS" "$WORK/full.png"
        tool kevu snap "$ADDRESS" - >/dev/full 2>"$WORK/out"
        got=$?
        if [ "$got" -eq 1 ] && grep -q "^kevu: save: cannot write standard output: No space left on device$" "$WORK/out"; then
            pass "a picture on a full standard output fails"
        else
            fail "a picture on a full standard output: exit $got"; sed 's/^/    /' "$WORK/out"
        fi
    fi
    expect 2 "^kevu: cannot tell the format of $WORK/snap.gif: give a name ending in .png, .bmp, .jpg or .jpeg" \
        kevu snap "$ADDRESS" "$WORK/snap.gif"
    expect 2 "^kevu: snap takes no option --legend" kevu snap "$ADDRESS" "$WORK/snap.png" --legend
    # Options anywhere on the line.
    expect 0 "^saved the camera frame \(176 x 144, scaled 2 times\) in $WORK/before.png$" \
        kevu snap "$ADDRESS" --scale 2 "$WORK/before.png"
    expect_png "$WORK/before.png" 352 288
    expect 2 "^kevu: bad option --scale 17" kevu snap "$ADDRESS" "$WORK/snap.png" --scale 17
    expect 2 "^kevu: a series of pictures needs a file name to number, not -" kevu snap "$ADDRESS" - --count 2
    # Each format by its name, and standard output, which takes the picture alone.
    expect 0 "^saved the camera frame \(176 x 144\) in $WORK/snap.bmp$" kevu snap "$ADDRESS" "$WORK/snap.bmp"
    expect_magic "$WORK/snap.bmp" 424d "a BMP file"
    expect 0 "^saved the camera frame \(176 x 144\) in $WORK/snap.JPG$" kevu snap "$ADDRESS" "$WORK/snap.JPG"
    expect_magic "$WORK/snap.JPG" ffd8ff "a JPEG file"
    tool kevu snap "$ADDRESS" - >"$WORK/stdout.png" 2>"$WORK/out"
    got=$?
    if [ "$got" -eq 0 ] && tr -d '\r' <"$WORK/out" | grep -q "^wrote the camera frame (176 x 144) on standard output$"; then
        pass "snap - (exit 0)"
    else
        fail "snap -: exit $got"; sed 's/^/    /' "$WORK/out"
    fi
    expect_png "$WORK/stdout.png" 176 144
    expect 0 "^saved the camera frame \(176 x 144, scaled 3 times\) in $WORK/big.png$" \
        kevu snap "$ADDRESS" "$WORK/big.png" --scale 3
    expect_png "$WORK/big.png" 528 432
    expect 0 "^saved the colour-detection map with its legend \(88 x 83, scaled 2 times\) in $WORK/legend.png$" \
        kevu colors "$ADDRESS" "$WORK/legend.png" --legend --scale 2
    expect_png "$WORK/legend.png" 176 166
    expect 0 "^saved the camera frame \(176 x 144\) in $WORK/series-3.png$" \
        kevu snap "$ADDRESS" "$WORK/series.png" --count 3 --every 0.2
    expect_also "^saved the camera frame \(176 x 144\) in $WORK/series-1.png$"
    for n in 1 2 3; do expect_png "$WORK/series-$n.png" 176 144; done
    expect 1 "^kevuarray: define: the Rcode interpreter does not know no_such: it answers \"ERROR: no variable no_such\"$" \
        kevuarray "$ADDRESS" 21 "NL_Version;no_such"
    expect 0 "^NL_Version=260 tool_value=43 NL_Frame=[0-9]+$" \
        kevuarray "$ADDRESS" 21 "NL_Version;tool_value;NL_Frame" --count 2 --every 0.2
    # Blanks around the names are left out; the options may come first.
    expect 0 "^NL_Version=260 NL_Frame=[0-9]+$" kevuarray --count 1 "$ADDRESS" 21 " NL_Version ; NL_Frame"
    # A timeout for a slow link; one out of range is refused before connecting.
    expect 0 "^NL_Version=260 NL_Frame=[0-9]+$" kevuarray "$ADDRESS" 21 "NL_Version;NL_Frame" --timeout 5
    expect 2 "^kevuarray: bad option --timeout 0 " kevuarray "$ADDRESS" 21 NL_Ticks --timeout 0
    # Ctrl-C, which both targets turn into a clean stop (Wine into the console's Ctrl-C event).
    stop_device INT 0
    if tr -d '\r' <"$WORK/device.log" | grep -q "^kevusim: stopped$"; then pass "kevusim said it stopped"; else fail "kevusim did not say it stopped"; fi
    ;;
shell)
    start_device kevusim "$ADDRESS"
    # A script of verbs, Rcode text, a comment, an empty line and a mistake, which is reported
    # while the rest goes on; nothing after quit is run.
    printf '%s\n' 'get NL_Version' '# the value to read back' '' 'SET shell_value 7' 'get shell_value' \
        "snap \"$WORK/shell camera.png\" --scale 2" 'get' 'send "PRINT:%d:shell_value"' 'shell' \
        'send "PRINT:%d:shell_value" --wait soon' 'quit' 'get NL_Battery' >"$WORK/script"
    INPUT="$WORK/script" expect 1 "^NL_Version = 260$" kevu shell "$ADDRESS"
    expect_also "^SET shell_value 7$"
    expect_also "^OK$"
    expect_also "^shell_value = 7$"
    expect_also "^saved the camera frame \(176 x 144, scaled 2 times\) in $WORK/shell camera.png$"
    expect_also "^kevu: line 7: usage: get NAME\.\.\.$"
    expect_also "^PRINT:%d:shell_value$"
    expect_also "^7$"
    expect_also "^kevu: line 9: already in a shell$"
    expect_also "^kevu: line 10: bad option --wait soon \(seconds above 0, up to 86400\)$"
    printf 'help\n' >"$WORK/help"
    INPUT="$WORK/help" expect 0 "^  get NAME\.\.\.$" kevu shell "$ADDRESS"
    if grep -q "^  shell" "$WORK/out"; then fail "the shell's help offers shell"; else pass "the shell's help leaves out shell"; fi
    if grep -q NL_Battery "$WORK/out"; then fail "a line after quit was run"; else pass "nothing after quit ran"; fi
    expect_png "$WORK/shell camera.png" 352 288
    printf 'get NL_Version\nget shell_value\n' >"$WORK/script"
    INPUT="$WORK/script" expect 0 "^shell_value = 7$" kevu shell "$ADDRESS"

    # The session keeps its one connection between lines: meanwhile another client finds the
    # device serving someone else, and the session's next line still gets its answer.
    start_connected_shell
    expect 1 "^kevu: connect: the telemetry server on port 21001 at $ADDRESS took the connection but sent no greeting: it may be busy serving another program, one client at a time$" \
        kevu version "$ADDRESS"
    echo "get shell_value" >&3
    exec 3>&-
    wait "$shell_pid"
    got=$?
    if [ "$got" -eq 0 ] && tr -d '\r' <"$WORK/session.out" | grep -q "^shell_value = 7$"; then
        pass "the session answered after the other client was turned away"
    else
        fail "the session: exit $got"; sed 's/^/    /' "$WORK/session.out"
    fi
    ;;
names)
    ip link set lo up 2>/dev/null || ifconfig lo up
    # The hosts file alone answers, so that a name it lacks is asked of no name server either.
    printf '127.0.0.1 localhost\n%s kevu-test-robot\n' "$ADDRESS" >"$WORK/hosts"
    printf 'hosts: files\n' >"$WORK/nsswitch.conf"
    mount --bind "$WORK/hosts" /etc/hosts
    mount --bind "$WORK/nsswitch.conf" /etc/nsswitch.conf
    start_device kevusim localhost
    expect 0 "^NL_Version = 260$" kevu version localhost
    stop_device INT 0
    start_device kevusim kevu-test-robot
    expect_log device.log "serves at kevu-test-robot"
    expect 0 "^NL_Version = 260$" kevu version kevu-test-robot
    expect 0 "^NL_Ticks=[0-9]+$" kevuarray kevu-test-robot 21 NL_Ticks
    # kevu_open itself takes the name (the C guide's program), where the tools resolve it first, to name it in their messages.
    if [ -f "$BIN/kevu_example$EXE" ]; then
        expect 0 "^saved $WORK/example.png; NL_Version 260, NL_Battery [0-9]+$" kevu_example kevu-test-robot "$WORK/example.png"
    fi
    # The relay, both of its addresses given as names: the device's, and its own to listen at.
    start_server relay.log kevu record kevu-test-robot "$WORK/named.kevurec" --listen localhost
    RELAY_PID=$STARTED_PID
    expect 0 "^saved the camera frame" kevu snap localhost "$WORK/named.png"
    stop_server "$RELAY_PID" relay.log INT 0
    RELAY_PID=
    stop_device INT 0
    expect 1 "^kevu: resolve: the host name kevu-no-such-robot is not known to the system's resolver" \
        kevu version kevu-no-such-robot
    expect 1 "^kevuarray: resolve: the host name kevu-no-such-robot is not known" kevuarray kevu-no-such-robot 21 NL_Ticks
    expect 1 "^kevusim: resolve: the host name kevu-no-such-robot is not known" kevusim kevu-no-such-robot
    ;;
idle)
    start_device kevusim "$ADDRESS" --idle 1
    # A shell that is connected and types nothing holds both servers until the device drops it.
    start_connected_shell
    sleep 1.5
    # It waits for its turn as long as a loaded machine may take the device to drop the shell.
    expect 0 "^NL_Version = 260$" kevu version "$ADDRESS" --timeout 30
    expect_log device.log "^kevusim: dropped the client of the telemetry server \(port 21001\): it made no request, or took no reply, for 1 s; the next client is served$"
    expect_log device.log "^kevusim: dropped the client of the Rcode server \(port 21002\)"
    # The dropped shell finds its connection closed, and connects again for its next command: a
    # raw Rcode command as well as a value query, each run once.
    echo "SET idle_value 5" >&3
    echo "get NL_Version" >&3
    exec 3>&-
    wait "$shell_pid"
    got=$?
    if [ "$got" -eq 0 ] && [ "$(tr -d '\r' <"$WORK/session.out" | grep -c "^NL_Version = 260$")" -eq 2 ] &&
        [ "$(tr -d '\r' <"$WORK/session.out" | grep -c "^SET idle_value 5$")" -eq 1 ] &&
        [ "$(tr -d '\r' <"$WORK/session.out" | grep -c "^OK$")" -eq 1 ]; then
        pass "the dropped shell connected again and answered its next commands"
    else
        fail "the dropped shell: exit $got"; sed 's/^/    /' "$WORK/session.out"
    fi
    stop_device INT 0
    ;;
restart)
    # A series of reads outlasts a device that restarts: the reads while it is away fail and say
    # so, the series goes on, and once it is back the reads answer again on a new connection.
    start_device kevusim "$ADDRESS"
    if [ -n "$EMULATOR" ]; then
        "$EMULATOR" "$BIN/kevuarray$EXE" "$ADDRESS" 21 "NL_Version;NL_Frame" --count 80 --every 0.25 >"$WORK/series.out" 2>&1 &
    else
        "$BIN/kevuarray$EXE" "$ADDRESS" 21 "NL_Version;NL_Frame" --count 80 --every 0.25 >"$WORK/series.out" 2>&1 &
    fi
    series_pid=$!
    tries=0
    until [ "$(grep -c "^NL_Version=260 " "$WORK/series.out")" -ge 2 ] || [ $tries -gt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
    stop_device INT 0
    tries=0
    until grep -q "^kevuarray: fetch: " "$WORK/series.out" || [ $tries -gt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
    start_device kevusim "$ADDRESS"
    wait "$series_pid"
    got=$?
    if [ "$got" -eq 1 ] && tr -d '\r' <"$WORK/series.out" | sed -n '/^kevuarray: fetch: /,$p' | grep -q "^NL_Version=260 NL_Frame=[0-9]*$"; then
        pass "the series read the device again after it restarted (exit $got)"
    else
        fail "the series across the restart: exit $got, expected 1 and reads after the failed ones"
        sed 's/^/    /' "$WORK/series.out"
    fi
    stop_device INT 0
    ;;
late-answer)
    # A command whose answer comes later than the receive window: --wait gives its first reply
    # string that long, in kevu send and in a shell's line of Rcode text.
    start_device scripted_device late-answer
    expect 0 "^MOVE 10$" kevu send "$DEVICE_ADDRESS" "MOVE 10" --wait 30
    expect_also "^DONE$"
    stop_device TERM 143
    start_device scripted_device late-answer
    printf 'MOVE 10\n' >"$WORK/script"
    INPUT="$WORK/script" expect 0 "^DONE$" kevu shell "$DEVICE_ADDRESS" --wait 30
    stop_device TERM 143
    # Without it the answer is not awaited so long.
    start_device scripted_device late-answer
    expect 1 "^kevu: receive: no reply came within the receive window$" kevu send "$DEVICE_ADDRESS" "MOVE 10"
    stop_device TERM 143
    expect 2 "^kevu: bad option --wait 0 \(seconds above 0, up to 86400\)$" kevu send "$ADDRESS" "MOVE 10" --wait 0
    expect 2 "^kevu: get takes no option --wait$" kevu get "$ADDRESS" NL_Battery --wait 5
    ;;
interrupt)
    # Each tool waits in an exchange with a device that greets, tells its version and then answers
    # nothing, for as long as --timeout 60 lets it: Ctrl-C ends it at once.
    GREETED="^scripted_device: greeted the telemetry client"
    TOLD="^scripted_device: told the Rcode client its version"
    start_device scripted_device stalled
    interrupted "$GREETED" kevu snap "$DEVICE_ADDRESS" "$WORK/stalled.png" --timeout 60
    if [ -e "$WORK/stalled.png" ]; then fail "the stopped snap left a file"; else pass "the stopped snap left no file"; fi
    stop_device TERM 143
    start_device scripted_device stalled
    interrupted "$TOLD" kevu get "$DEVICE_ADDRESS" NL_Battery NL_Ticks --timeout 60
    stop_device TERM 143
    start_device scripted_device stalled
    printf 'get NL_Battery\nget NL_Ticks\n' >"$WORK/stalled-script"
    INPUT="$WORK/stalled-script" interrupted "$TOLD" kevu shell "$DEVICE_ADDRESS" --timeout 60
    stop_device TERM 143
    start_device scripted_device stalled
    interrupted "$TOLD" kevuarray "$DEVICE_ADDRESS" 21 "NL_Battery;NL_Ticks" --count 5 --timeout 60
    stop_device TERM 143
    start_device scripted_device stalled
    interrupted "$TOLD" kevu serve "$DEVICE_ADDRESS" --listen "$DEVICE_ADDRESS:8093"
    expect_also "^kevu serve: stopped$"
    stop_device TERM 143
    # Between the pictures of a series: those saved are whole, and no other is begun.
    start_device kevusim "$ADDRESS"
    interrupted "serves at" kevu snap "$ADDRESS" "$WORK/series.png" --count 100 --every 1
    for picture in "$WORK"/series-*.png; do
        expect_png "$picture" 176 144
    done
    if [ -e "$WORK/series-001.png" ] && [ ! -e "$WORK/series-010.png" ]; then
        pass "the series kept the pictures it saved before Ctrl-C"
    else
        fail "the series: $(ls "$WORK" | grep series- | tr '\n' ' ')"
    fi
    stop_device INT 0
    ;;
full-disk)
    # A picture that does not fit the room left (here a file size limit, which fails a write as a
    # full disk does) leaves no file, neither its temporary file nor a part of it, and a file that
    # was there as it was; the message names the file and the system's reason (under Wine, the
    # limit's failure as Wine tells it). One that fits replaces that file, whole. Unscaled, a frame
    # fits in 80 KiB in each format (the BMP in 76086 bytes); scaled 16 times, in none.
    if [ -n "$EMULATOR" ]; then WHY=".+"; else WHY="File too large"; fi
    start_device kevusim "$ADDRESS"
    printf 'the file that was there\n' >"$WORK/before"
    for row in "png 1 fits" "jpg 1 fits" "bmp 1 fits" "png 16 no" "jpg 16 no" "bmp 16 no"; do
        set -- $row
        folder=$WORK/$1-$2
        mkdir "$folder"
        file=$folder/camera.$1
        if [ "$3" = fits ]; then
            cp "$WORK/before" "$file"
            limited 0 "^saved the camera frame \(176 x 144\) in $file$" kevu snap "$ADDRESS" "$file"
            expect_folder "$folder" "camera.$1"
            expect_whole "$file" "$1"
        else
            limited 1 "^kevu: save: cannot write $file: $WHY$" kevu snap "$ADDRESS" "$file" --scale 16
            expect_folder "$folder" ""
            cp "$WORK/before" "$file"
            limited 1 "^kevu: save: cannot write $file: $WHY$" kevu snap "$ADDRESS" "$file" --scale 16
            expect_folder "$folder" "camera.$1"
            if cmp -s "$WORK/before" "$file"; then pass "$file is as it was"; else fail "$file was changed"; fi
        fi
    done
    stop_device INT 0
    ;;
c-pictures)
    # The map and then a frame from a fresh device, as kevu draws and saves them...
    start_device kevusim "$ADDRESS"
    expect 0 "^saved the colour-detection map" kevu colors "$ADDRESS" "$WORK/colours.png"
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
    expect_log relay.log "^kevu record: stopped; (1 record|([02-9]|[1-9][0-9]+) records) in $WORK/session.kevurec$"
    expect_log relay.log "^kevu record: a program connected to the telemetry port \(21001\), relayed to the device at $ADDRESS$"
    expect_log relay.log "^kevu record: the program left the Rcode port \(21002\)$"
    # A device that is not there: said as each program comes, and in the exit status.
    start_server unreachable.log kevu record 127.240.0.1 "$WORK/unreachable.kevurec" --listen "$RELAY_ADDRESS"
    RELAY_PID=$STARTED_PID
    expect 1 "^kevu: connect: the telemetry server on port 21001 at $RELAY_ADDRESS took the connection and closed it without a greeting: a relay does so when it cannot reach the device behind it, and a device as it stops$" \
        kevu version "$RELAY_ADDRESS"
    stop_server "$RELAY_PID" unreachable.log INT 1
    RELAY_PID=
    expect_log unreachable.log "^kevu record: relay: the device at 127.240.0.1 cannot be reached on the telemetry port \(21001\) \(nothing listens there\): the program's connection was closed$"
    expect_log unreachable.log "^kevu record: relay: the device at 127.240.0.1 could not be reached for (1 program connection|([02-9]|[1-9][0-9]+) program connections)$"
    # A recording that cannot be written any more (here a file size limit; a full disk alike) is
    # said at the first failed write, while the relay goes on.
    if [ -z "$EMULATOR" ]; then
        (trap '' XFSZ; ulimit -f 4; exec "$BIN/kevu" record "$ADDRESS" "$WORK/limited.kevurec" --listen "$RELAY_ADDRESS") \
            >"$WORK/limited.log" 2>&1 &
        RELAY_PID=$!
        tries=0
        until grep -q "serves at" "$WORK/limited.log" || [ $tries -gt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
        for n in 1 2 3 4 5 6; do tool kevu snap "$RELAY_ADDRESS" "$WORK/limited-$n.png" >/dev/null 2>&1; done
        expect_log limited.log "^kevu record: file: cannot write the recording: File too large; the relay goes on, unrecorded$"
        stop_server "$RELAY_PID" limited.log INT 1
        RELAY_PID=
    fi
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
