"""Stopping a call long before its own deadline: Device.cancel() from another thread, and Ctrl-C
(SIGINT) in a program of its own; afterwards the Device is in step, the reply the stopped call was
owed taken and thrown away by the next call. Scripted devices that take a request and answer it
only when the test lets them."""
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import kevu
from devices import GREETING, TELEMETRY_PORT, Expect, Gate, Reached, ScriptedDevice, Send, reply, telemetry_greeting
from kevu import errors

# Every call of the Devices here may wait this long; each stop must come far sooner.
TIMEOUT = 60
# What a stop must take less than, on however busy a machine.
MARGIN = 10

LATE = b"L" * 16
BLOCK = b"B" * 16


def stalled_raw_block(seen, gate):
    """A device that takes a raw block request, says so, and answers it only once the gate opens;
    then answers the next one with BLOCK."""
    return telemetry_greeting() + [Expect(b'"'), seen, gate, reply(LATE), Expect(b'"'), reply(BLOCK)]


def test_cancel_from_another_thread_stops_the_call_and_the_next_one_is_in_step():
    seen, gate = Reached(), Gate()
    with ScriptedDevice(stalled_raw_block(seen, gate)) as device:
        with kevu.Device(device.address, timeout=TIMEOUT) as robot:
            canceller = threading.Thread(target=lambda: seen.wait() and robot.cancel())
            canceller.start()
            start = time.monotonic()
            with pytest.raises(kevu.CancelledError) as caught:
                robot.raw_block()
            taken = time.monotonic() - start
            canceller.join()
            gate.open()
            # Nothing in progress: nothing to stop, and the next call is not stopped either.
            robot.cancel()
            assert robot.raw_block() == BLOCK
        robot.cancel()
    assert taken < MARGIN
    assert caught.value.code == errors.ERROR_CANCELLED
    assert f"cannot fetch a raw block from {device.address}: " in str(caught.value)
    assert device.faults() == []
    assert device.sent_after_script(TELEMETRY_PORT) == b""


def test_cancel_stops_a_call_on_another_thread():
    seen, gate = Reached(), Gate()
    with ScriptedDevice(stalled_raw_block(seen, gate)) as device:
        with kevu.Device(device.address, timeout=TIMEOUT) as robot:
            outcome = []

            def fetch():
                try:
                    robot.raw_block()
                except kevu.KevuError as error:
                    outcome.append(error)

            worker = threading.Thread(target=fetch)
            worker.start()
            assert seen.wait()
            robot.cancel()
            worker.join(MARGIN)
            assert not worker.is_alive()
            assert isinstance(outcome[0], kevu.CancelledError)
            gate.open()
            assert robot.raw_block() == BLOCK
    assert device.faults() == []


# A program that opens a device and makes a call that waits; the test sends it SIGINT once the
# device has the request.
PROGRAM = """
import signal, sys
import kevu
robot = kevu.Device(sys.argv[1], timeout={timeout})
{body}
"""

OWN_HANDLER = """
def handler(number, frame):
    print("handler", flush=True)
    {then}
signal.signal(signal.SIGINT, handler)
"""

CAUGHT_AND_GO_ON = """
try:
    robot.raw_block()
except KeyboardInterrupt:
    print("interrupted", flush=True)
print(robot.raw_block().decode())
"""

def interrupted(process, seen, gate, interrupt):
    """Interrupts the program once the device has seen what it waits on: the first line it prints
    then (or the end of its output when it ends), the seconds that took, and the rest of its output
    and of its errors once the gate is open."""
    try:
        assert seen.wait()
        start = time.monotonic()
        interrupt()
        shown = process.stdout.readline()
        taken = time.monotonic() - start
        gate.open()
        output, problems = process.communicate(timeout=TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    return shown, taken, output, problems


# What the program does, what it prints first once interrupted (the test then opens the gate), its
# exit status and the rest of its output; and whether the device greets at all.
CASES = {
    # Python's own handler: KeyboardInterrupt from the call, and the program ends by SIGINT.
    "uncaught": ("robot.raw_block()", "", -signal.SIGINT, "", True),
    "while opening": ("", "", -signal.SIGINT, "", False),
    # Caught, and the next call answers its own request.
    "caught": (CAUGHT_AND_GO_ON, "interrupted\n", 0, BLOCK.decode() + "\n", True),
    # The program's own handler runs at once; when it returns, the call goes on and answers.
    "own handler returns": (OWN_HANDLER.format(then="pass") + "print(robot.raw_block().decode())", "handler\n", 0,
                            BLOCK.decode() + "\n", True),
    "own handler exits": (OWN_HANDLER.format(then="sys.exit(3)") + "robot.raw_block()", "handler\n", 3, "", True),
}


@pytest.mark.parametrize("body, first, status, rest, greets", CASES.values(), ids=CASES.keys())
def test_ctrl_c_stops_a_waiting_call_at_once(body, first, status, rest, greets):
    seen, gate = Reached(), Gate()
    script = stalled_raw_block(seen, gate) if greets else [Expect(b" "), seen]
    with ScriptedDevice(script) as device:
        process = subprocess.Popen([sys.executable, "-c", PROGRAM.format(timeout=TIMEOUT, body=body), device.address],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        shown, taken, output, problems = interrupted(process, seen, gate, lambda: process.send_signal(signal.SIGINT))
    assert taken < MARGIN
    assert (process.returncode, shown, output) == (status, first, rest), problems
    if status == -signal.SIGINT:
        assert problems.rstrip().endswith("KeyboardInterrupt")
    else:
        assert problems == ""


FORKED = """
import os, sys
import kevu
robot = kevu.Device(sys.argv[1], timeout={timeout})
child = os.fork()
if child == 0:
    robot.raw_block()
print(child, flush=True)
print(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]), flush=True)
"""


def test_ctrl_c_stops_a_call_of_a_forked_child():
    # The child's signals come to a watcher of its own, not to its parent's.
    seen, gate = Reached(), Gate()
    with ScriptedDevice(stalled_raw_block(seen, gate)) as device:
        process = subprocess.Popen([sys.executable, "-c", FORKED.format(timeout=TIMEOUT), device.address],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        child = int(process.stdout.readline())
        status, taken, output, problems = interrupted(process, seen, gate, lambda: os.kill(child, signal.SIGINT))
    assert taken < MARGIN
    assert (process.returncode, status, output) == (0, f"{-signal.SIGINT}\n", ""), problems
    assert problems.rstrip().endswith("KeyboardInterrupt")


ANOTHERS_WAKEUP_FD = """
import asyncio, os, signal, sys
import kevu
loop = asyncio.new_event_loop()
loop.add_signal_handler(signal.SIGUSR1, loop.stop)
theirs = signal.set_wakeup_fd(-1)
signal.set_wakeup_fd(theirs)
with kevu.Device(sys.argv[1]) as robot:
    pass
print(signal.set_wakeup_fd(theirs) == theirs, flush=True)
# Their signals still reach them.
os.kill(os.getpid(), signal.SIGUSR1)
loop.run_forever()
print("stopped")
"""


def test_another_wakeup_fd_is_left_alone():
    with ScriptedDevice(telemetry_greeting()) as device:
        done = subprocess.run([sys.executable, "-c", ANOTHERS_WAKEUP_FD, device.address], capture_output=True,
                              text=True, timeout=TIMEOUT)
    assert (done.returncode, done.stdout) == (0, "True\nstopped\n"), done.stderr


GIVEN_UP_OPENING = """
import sys
import kevu
try:
    kevu.Device(sys.argv[1], timeout={timeout})
except KeyboardInterrupt:
    print("interrupted", flush=True)
sys.stdin.readline()
"""


def test_an_opening_given_up_is_closed_once_it_is_made():
    seen, gate = Reached(), Gate()
    with ScriptedDevice([Expect(b" "), seen, gate, Send(GREETING)]) as device:
        process = subprocess.Popen([sys.executable, "-c", GIVEN_UP_OPENING.format(timeout=TIMEOUT), device.address],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            assert seen.wait()
            process.send_signal(signal.SIGINT)
            assert process.stdout.readline() == "interrupted\n"
            gate.open()
            # The device greets the opening that was given up, and the program, still running,
            # closes that connection; left open, it would stay so for as long as the program runs.
            # The wait is long for a loaded machine, where the opening's thread may wait its turn.
            port = device.ports[TELEMETRY_PORT]
            port.thread.join(TIMEOUT / 2)
            assert not port.thread.is_alive()
            output, problems = process.communicate("\n", timeout=TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
    assert (process.returncode, output, problems) == (0, "", "")
    assert device.faults() == []


def test_threads_sharing_a_device_take_turns_and_each_gets_its_own_answers(simulated):
    # Calls of several threads on one handle, unguarded, would read each other's replies.
    with kevu.Device(simulated.address, rcode=True) as robot:
        failures = []

        def ask(name):
            try:
                for _ in range(100):
                    assert robot.variable(name) == 7
                    assert robot.frame().shape == (kevu.FRAME_HEIGHT, kevu.FRAME_WIDTH, 3)
            except Exception as failure:  # noqa: BLE001 - every thread's failure is the test's
                failures.append(failure)

        robot.set("NL_A", 7)
        robot.set("NL_B", 7)
        threads = [threading.Thread(target=ask, args=(name,)) for name in ("NL_A", "NL_B", "NL_A")]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []


def test_closing_from_another_thread_stops_its_waiting_call():
    seen, gate = Reached(), Gate()
    with ScriptedDevice(stalled_raw_block(seen, gate)) as device:
        robot = kevu.Device(device.address, timeout=TIMEOUT)
        closer = threading.Thread(target=lambda: seen.wait() and robot.close())
        closer.start()
        start = time.monotonic()
        with pytest.raises((kevu.CancelledError, kevu.ClosedError)):
            robot.raw_block()
        taken = time.monotonic() - start
        closer.join()
        gate.open()
        assert robot.closed
        with pytest.raises(kevu.ClosedError):
            robot.raw_block()
    assert taken < MARGIN
