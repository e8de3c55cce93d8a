"""The Rcode interpreter, telemetry arrays and several devices at once, on simulated devices."""
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import kevu
import kevu.pacing
from devices import (RCODE_PORT, Expect, Gate, Pause, ScriptedDevice, SimulatedDevice, Send, rcode_greeting,
                     telemetry_greeting)
from pictures import BLUE, GREEN, RED, close_to, l_picture, write_picture


def test_variables_values_and_replies(simulated):
    with kevu.Device(simulated.address, rcode=True) as robot:
        assert robot.rcode_version > 250
        assert robot.variable("NL_Version") == robot.rcode_version
        assert robot.value("NL_Version") == str(robot.rcode_version)
        robot.send("SET NL_MotorLeft -77")
        robot.purge()
        assert robot.variable("NL_MotorLeft") == -77
        # Reply strings come without their line ends, as values do; receive() gives the bytes as sent.
        robot.send("PRINT:%d:NL_Version")
        assert robot.reply() == "PRINT:%d:NL_Version"
        assert robot.reply() == str(robot.rcode_version)
        robot.send(b"PRINT:%d:NL_Version")
        assert robot.receive(len("PRINT:%d:NL_Version\r\n")) == b"PRINT:%d:NL_Version\r\n"
        assert robot.replies() == ["", str(robot.rcode_version)]
        robot.set("NL_MotorRight", -12)
        assert robot.variable("NL_MotorRight") == -12
        robot.set(b"made_by_set", 32767)
        assert robot.value("made_by_set") == "32767"


def test_a_long_reply_string_is_read_whole():
    # 255 characters fill the package's buffer exactly; 600 need three pieces.
    for length in (254, 255, 256, 600):
        text = bytes(ord("a") + i % 26 for i in range(length))
        with ScriptedDevice(telemetry_greeting(), rcode_greeting() + [Send(text + b"\0" + b"next\0")]) as device:
            with kevu.Device(device.address, rcode=True) as robot:
                assert robot.reply() == text.decode()
                assert robot.reply() == "next"
        assert device.sent_after_script(RCODE_PORT) == b""


def test_replies_are_an_answer_as_fast_as_it_comes():
    # An answer later than the receive window: wait= gives its first string that long, the rest
    # come until the quiet gap; a string after the gap is the next call's.
    gate = Gate()
    rcode = rcode_greeting() + [Expect(b"MOVE 10\0"), Pause(2.5), Send(b"MOVE 10\r\n\0"), Send(b"DONE\r\n\0"), gate,
                                Send(b"late\0")]
    with ScriptedDevice(telemetry_greeting(), rcode) as device:
        with kevu.Device(device.address, rcode=True) as robot:
            robot.send("MOVE 10")
            assert robot.replies(wait=30) == ["MOVE 10", "DONE"]
            gate.open()
            assert robot.replies(wait=30) == ["late"]
            for wait in (0, -1, "1", 86401):
                with pytest.raises(kevu.ArgumentError, match="replies: wait"):
                    robot.replies(wait=wait)


# Values that set() refuses before anything is sent, and an answer of the interpreter it reports.
@pytest.mark.parametrize("value", [32768, -32769, 1.5, "7", True, None])
def test_set_takes_a_16_bit_number(simulated, value):
    with kevu.Device(simulated.address, rcode=True) as robot:
        with pytest.raises(kevu.ArgumentError, match="is not a whole number from -32768 to 32767"):
            robot.set("NL_MotorLeft", value)


def test_set_reports_what_the_interpreter_refuses(simulated):
    with kevu.Device(simulated.address, rcode=True) as robot:
        with pytest.raises(kevu.BadReplyError, match="cannot set NL_Version on .*: the Rcode interpreter answers 'ERROR"):
            robot.set("NL_Version", 5)
        assert robot.variable("NL_Version") == robot.rcode_version


def test_frames_keep_to_their_pace(simulated):
    # Never before its time; how much later a loaded machine takes it is the pacing's own test below.
    with kevu.Device(simulated.address) as robot:
        start = time.monotonic()
        times = []
        for picture in robot.frames(every=0.25, count=4):
            assert picture.shape == (144, 176, 3)
            times.append(time.monotonic() - start)
        assert len(times) == 4
        assert all(taken >= index * 0.25 for index, taken in enumerate(times)), times
        start = time.monotonic()
        times = []
        for _ in robot.frames(every=0.1, count=3):
            times.append(time.monotonic() - start)
            time.sleep(0.25)
        assert times[1] - times[0] >= 0.25 and times[2] - times[1] >= 0.25, times
        assert len(list(robot.frames(every=0, count=0))) == 0
        with pytest.raises(kevu.ArgumentError):
            next(robot.frames(every=-1))


class SteppedClock:
    """The clock that the pacing reads and sleeps on, moved on only by its sleeps and by what a test
    says each turn of the loop takes."""

    def __init__(self):
        self.now = 1000.0
        self.slept = []

    def monotonic(self):
        return self.now

    def sleep(self, seconds):
        self.slept.append(seconds)
        self.now += seconds


@pytest.mark.parametrize("every, turn, expected", [
    # Each at its time from the first, not from the one before: a turn's own work is not added.
    (0.25, 0.05, [0, 0.25, 0.5, 0.75]),
    # A turn slower than the pace skips the times it missed, rather than hurrying to catch up.
    (0.1, 0.25, [0, 0.3, 0.6, 0.9]),
    (0.1, 0.1, [0, 0.1, 0.2, 0.3]),
    # every=0: as fast as the loop goes, never sleeping.
    (0, 0.05, [0, 0.05, 0.1, 0.15]),
])
def test_the_pace_follows_the_clock(monkeypatch, every, turn, expected):
    clock = SteppedClock()
    monkeypatch.setattr(kevu.pacing, "time", clock)
    times = []
    for index in kevu.pacing.paced(every, len(expected)):
        assert index == len(times)
        times.append(clock.now - 1000.0)
        clock.now += turn
    assert times == pytest.approx(expected)
    assert all(seconds > 0 for seconds in clock.slept)
    if every == 0:
        assert clock.slept == []


def test_an_array_name_the_interpreter_does_not_know_is_refused_in_its_words(simulated):
    with kevu.Device(simulated.address, rcode=True) as robot:
        with pytest.raises(kevu.BadReplyError, match="does not know NL_Foo: it answers 'ERROR: no variable NL_Foo'"):
            robot.define_array(21, ["NL_Ticks", "NL_Foo"])
        with pytest.raises(kevu.ArgumentError, match="has not been defined"):
            robot.read_array(21)


def test_an_array_the_interpreter_has_no_room_for_is_refused_in_its_words(simulated):
    with kevu.Device(simulated.address, rcode=True) as robot:
        # Every place of the variable table taken, the array's own variable has none.
        for index in range(256):
            robot.send(f"SET filler_{index} 1")
        with pytest.raises(kevu.BadReplyError, match="did not take it: asked after _telem_array23, it answers "
                                                      "'ERROR: no variable _telem_array23'"):
            robot.define_array(23, ["NL_Ticks"])
        with pytest.raises(kevu.ArgumentError, match="has not been defined"):
            robot.read_array(23)


def test_arrays_read_back_as_dicts(simulated):
    with kevu.Device(simulated.address, rcode=True) as robot:
        robot.send("SET NL_MotorRight 1234")
        robot.define_array(21, ["NL_Version", "NL_MotorRight", "NL_Ticks"])
        robot.define_array(25, ["NL_BallX"])
        # Read at once, on the other connection: define_array returns once the interpreter has taken
        # the declaration.
        values = robot.read_array(21)
        assert list(values) == ["NL_Version", "NL_MotorRight", "NL_Ticks"]
        assert values["NL_Version"] == robot.rcode_version
        assert values["NL_MotorRight"] == 1234
        assert all(isinstance(value, int) for value in values.values())
        assert 6 <= robot.read_array(25)["NL_BallX"] <= 170


def test_several_devices_at_once_each_its_own(tmp_path):
    backgrounds = [BLUE, (200, 200, 60), (90, 90, 90)]
    pictures = [write_picture(tmp_path / f"{i}.png", l_picture(colour)) for i, colour in enumerate(backgrounds)]
    with SimulatedDevice(pictures[0]) as a, SimulatedDevice(pictures[1]) as b, SimulatedDevice(pictures[2]) as c:
        robots = [kevu.Device(device.address, rcode=True) for device in (a, b, c)]
        try:
            for index, robot in enumerate(robots):
                robot.send(f"SET NL_MotorLeft {index + 10}")

            def watch(robot):
                frames = [robot.frame() for _ in range(20)]
                return frames, robot.variable("NL_MotorLeft"), robot.color_map()

            # Each handle on a thread of its own, all at the same time.
            with ThreadPoolExecutor(len(robots)) as pool:
                results = list(pool.map(watch, robots))
        finally:
            for robot in robots:
                robot.close()
    for index, (frames, motor, colour_map) in enumerate(results):
        assert motor == index + 10
        for picture in frames:
            assert close_to(picture[100, 100], backgrounds[index])
            assert close_to(picture[40, 20], RED) and close_to(picture[35, 140], GREEN)
        assert kevu.channel_mask(colour_map, 0)[20, 10]


def test_the_interpreters_refusal_is_an_error_in_its_words(simulated):
    # Never a value: value(), variable() and set() raise RefusedError quoting the interpreter.
    with kevu.Device(simulated.address, rcode=True) as robot:
        for ask in (lambda: robot.value("NL_Foo"), lambda: robot.variable("NL_Foo")):
            with pytest.raises(kevu.RefusedError, match="answers 'ERROR: no variable NL_Foo'") as refused:
                ask()
            assert refused.value.code == kevu.errors.ERROR_RCODE
            assert refused.value.answer == "ERROR: no variable NL_Foo"
        assert robot.variable("NL_Version") > 250, "the Device goes on in step"
