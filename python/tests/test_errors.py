"""Each failure raises its own exception, carrying the library's sentence for its cause: devices
that play exact bytes on loopback, one fault each."""
import ctypes
import os

import pytest

import kevu
from devices import (RCODE_PORT, TELEMETRY_PORT, Close, Expect, Pause, ScriptedDevice, rcode_greeting, reply,
                     telemetry_greeting, value_query)
from kevu import errors

MAGIC = bytes([0x10, 0x00, 0x01, 0x05])


def library_text(code):
    """The sentence straight from the C library, not through the package."""
    library = ctypes.CDLL(os.environ["KEVU_LIBRARY"])
    library.kevu_error_text.restype = ctypes.c_char_p
    return library.kevu_error_text(code).decode()


def frame(robot):
    return robot.frame()


def variable(robot):
    return robot.variable("NL_Battery")


# A fault, the exception it raises and the library's code: the telemetry script, the Rcode
# script (None: nothing listens there), whether to open with Rcode, and the call after opening.
CASES = {
    "nothing listens": (None, None, False, None, kevu.ConnectError, errors.ERROR_REFUSED),
    "another program's greeting": (telemetry_greeting(b"Nimbrel\0" + bytes([3, 51, 0, 0])), None, False, None,
                                   kevu.ConnectError, errors.ERROR_GREETING),
    "no Rcode interpreter": (telemetry_greeting(), None, True, None, kevu.ConnectError, errors.ERROR_REFUSED),
    "interpreter too old": (telemetry_greeting(), rcode_greeting(b"250"), True, None,
                            kevu.VersionError, errors.ERROR_VERSION),
    "closed on a frame request": (telemetry_greeting() + [Expect(b"$"), Close()], None, False, frame,
                                  kevu.ClosedError, errors.ERROR_CLOSED),
    "frame of the wrong length": (telemetry_greeting() + [Expect(b"$"), reply(bytes(100))], None, False, frame,
                                  kevu.BadReplyError, errors.ERROR_LENGTH),
    "frame without its magic word": (telemetry_greeting() + [Expect(b"$"), reply(bytes(31700))], None, False,
                                     frame, kevu.BadReplyError, errors.ERROR_FRAME),
    "nothing ready, eleven times": (telemetry_greeting() + [Expect(b"$"), reply(b"")] * 11, None, False, frame,
                                    kevu.NotReadyError, errors.ERROR_NOT_READY),
    "answer that is no number": (telemetry_greeting(), rcode_greeting() + value_query("NL_Battery", b"full"), True,
                                 variable, kevu.BadReplyError, errors.ERROR_REPLY),
    "opened without Rcode": (telemetry_greeting(), None, False, variable, kevu.NoRcodeError, errors.ERROR_NO_RCODE),
    # The receive window makes this one take 1 to 2 seconds.
    "no reply in time": (telemetry_greeting() + [Expect(b"$")], None, False, frame,
                         kevu.NoReplyError, errors.ERROR_TIMEOUT),
}


@pytest.mark.parametrize("telemetry, rcode, with_rcode, call, kind, code", CASES.values(), ids=CASES.keys())
def test_each_fault_raises_its_exception_with_the_library_text(telemetry, rcode, with_rcode, call, kind, code):
    with ScriptedDevice(telemetry, rcode) as device:
        with pytest.raises(kind) as caught:
            with kevu.Device(device.address, rcode=with_rcode) as robot:
                call(robot)
    assert device.faults() == []
    error = caught.value
    assert isinstance(error, kevu.KevuError)
    assert error.code == code
    assert error.text == library_text(code)
    assert str(error).endswith(": " + library_text(code))
    assert device.address in str(error)


def test_too_old_names_the_version_it_met():
    with ScriptedDevice(telemetry_greeting(), rcode_greeting(b"198")) as device:
        with pytest.raises(kevu.VersionError) as caught:
            kevu.Device(device.address, rcode=True)
    assert caught.value.version == 198
    assert f"cannot open the device at {device.address} (its NL_Version is 198): " in str(caught.value)


def test_exceptions_are_also_the_standard_ones_of_their_kind():
    assert issubclass(kevu.NoReplyError, TimeoutError)
    assert issubclass(kevu.ClosedError, ConnectionError)
    assert issubclass(kevu.ConnectError, ConnectionError)
    assert issubclass(kevu.ArgumentError, ValueError)
    assert not issubclass(kevu.VersionError, ConnectionError)


# Texts that are no address: what reads as a number must be four numbers, anything else a host name.
@pytest.mark.parametrize("address", ["10.0.0", "127.0.0.1.5", "127.0.0.1x", "127.1", "300.1.1.1", "127.0.0.1\0",
                                     "127.0.0.€", "robot local", ""])
def test_an_address_that_is_none_is_refused(address):
    with pytest.raises(kevu.ArgumentError) as caught:
        kevu.Device(address)
    assert caught.value.code in (errors.ERROR_ADDRESS, None)


# Calls refused before anything is sent: names that would change what the query or the array's
# commands do, array numbers and sizes the device has not.
REFUSED = {
    "name with a blank": lambda robot: robot.value("NL_Ticks SET NL_MotorLeft 5"),
    "name with a NUL": lambda robot: robot.variable("NL_Ticks\0x"),
    "name with a line end": lambda robot: robot.variable("NL_Ticks\n"),
    "empty name": lambda robot: robot.value(""),
    "name too long": lambda robot: robot.value("N" * 247),
    "command with a NUL": lambda robot: robot.send("SET a 1\0SET b 2"),
    "array name with ';'": lambda robot: robot.define_array(21, ["NL_Ticks;NL_Frame"]),
    "array name too long": lambda robot: robot.define_array(21, ["N" * 32]),
    "array name twice": lambda robot: robot.define_array(21, ["NL_Ticks", "NL_Ticks"]),
    "array of no names": lambda robot: robot.define_array(21, []),
    "names as one text": lambda robot: robot.define_array(21, "NL_Ticks"),
    "array number 20": lambda robot: robot.define_array(20, ["NL_Ticks"]),
    "array number 26": lambda robot: robot.define_array(26, ["NL_Ticks"]),
    "array never defined": lambda robot: robot.read_array(23),
    "negative size": lambda robot: robot.receive(-1),
}


@pytest.mark.parametrize("call", REFUSED.values(), ids=REFUSED.keys())
def test_refused_calls_send_nothing(call):
    with ScriptedDevice(telemetry_greeting(), rcode_greeting()) as device:
        with kevu.Device(device.address, rcode=True) as robot:
            with pytest.raises(kevu.ArgumentError):
                call(robot)
    assert device.faults() == []
    assert device.sent_after_script(TELEMETRY_PORT) == b""
    assert device.sent_after_script(RCODE_PORT) == b""


def test_a_closed_device_is_refused_and_closes_again_quietly():
    with ScriptedDevice(telemetry_greeting()) as device:
        robot = kevu.Device(device.address)
        robot.close()
        robot.close()
        assert robot.closed
        with pytest.raises(kevu.ClosedError, match="has been closed"):
            robot.frame()


def test_a_failed_call_leaves_the_device_open():
    fine = reply(MAGIC + bytes(31696))
    with ScriptedDevice(telemetry_greeting() + [Expect(b"$"), reply(bytes(7)), Expect(b"$"), fine]) as device:
        with kevu.Device(device.address) as robot:
            with pytest.raises(kevu.BadReplyError):
                robot.frame()
            assert robot.frame().shape == (144, 176, 3)
    assert device.faults() == []


def test_a_timeout_serves_a_link_slower_than_the_window():
    """Every reply 2.5 s after its request: past the library's windows, within the timeout."""
    slow = [Expect(b" "), Pause(2.5), telemetry_greeting()[1], Expect(b"#"), Pause(2.5), reply(bytes(6336))]
    with ScriptedDevice(slow) as device:
        with kevu.Device(device.address, timeout=4) as robot:
            assert robot.color_map().shape == (72, 88)
    assert device.faults() == []


@pytest.mark.parametrize("timeout", [0, -1, 86401, "2", True])
def test_a_timeout_out_of_range_is_refused(timeout):
    with pytest.raises(kevu.ArgumentError, match="timeout"):
        kevu.Device("127.0.0.1", timeout=timeout)
