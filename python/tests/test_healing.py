"""A Device opened with reconnect=True heals: a connection the device closes is made again by the
next call of its channel, greeting and version check included, and counted in reconnects; without
it the channel stays closed. Scripted devices that greet, hang up, and greet the next client."""
import pytest

import kevu
from devices import (RCODE_PORT, TELEMETRY_PORT, Expect, Hangup, Reached, ScriptedDevice, rcode_greeting, reply,
                     telemetry_greeting, value_query)

BLOCK = bytes(range(40))


def raw_block(robot):
    return robot.raw_block()


def battery(robot):
    return robot.variable("NL_Battery")


def telemetry_hangs_up(gone):
    """The scripts of a device whose telemetry server hangs up after greeting, then greets the next
    client and answers its raw block request."""
    return telemetry_greeting() + [Hangup(), gone] + telemetry_greeting() + [Expect(b'"'), reply(BLOCK)], None


def rcode_hangs_up(gone):
    """Its Rcode interpreter hangs up after greeting, then greets the next client and answers a query."""
    return (telemetry_greeting(),
            rcode_greeting() + [Hangup(), gone] + rcode_greeting() + value_query("NL_Battery", b"8199"))


# The channel that loses its connection: the device's scripts, given the step the test waits for
# (the device has hung up), whether to open the Rcode channel, the call, what it answers, and the
# port whose connection is made again.
CHANNELS = {
    "telemetry": (telemetry_hangs_up, False, raw_block, BLOCK, TELEMETRY_PORT),
    "rcode": (rcode_hangs_up, True, battery, 8199, RCODE_PORT),
}


@pytest.mark.parametrize("scripts, with_rcode, call, answer, port", CHANNELS.values(), ids=CHANNELS.keys())
def test_a_device_that_heals_connects_again_on_the_next_call(scripts, with_rcode, call, answer, port):
    gone = Reached()
    with ScriptedDevice(*scripts(gone)) as device:
        with kevu.Device(device.address, rcode=with_rcode, reconnect=True) as robot:
            assert robot.reconnect and robot.reconnects == 0
            assert gone.wait()
            assert call(robot) == answer
            assert robot.reconnects == 1
    assert device.faults() == []
    assert device.sent_after_script(port) == b""


@pytest.mark.parametrize("scripts, with_rcode, call, answer, port", CHANNELS.values(), ids=CHANNELS.keys())
def test_a_device_that_does_not_heal_stays_closed(scripts, with_rcode, call, answer, port):
    gone = Reached()
    with ScriptedDevice(*scripts(gone)) as device:
        with kevu.Device(device.address, rcode=with_rcode) as robot:
            assert not robot.reconnect
            assert gone.wait()
            for _ in range(2):
                with pytest.raises(kevu.ClosedError):
                    call(robot)
            assert robot.reconnects == 0
    assert device.faults() == []


def test_a_closed_device_has_no_count_of_reconnections():
    with ScriptedDevice(telemetry_greeting()) as device:
        robot = kevu.Device(device.address, reconnect=True)
        robot.close()
    with pytest.raises(kevu.ClosedError, match="reconnects: the Device at .* has been closed"):
        robot.reconnects
