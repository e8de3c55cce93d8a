"""The Rcode interpreter, telemetry arrays and several devices at once, on simulated devices."""
from concurrent.futures import ThreadPoolExecutor


import kevu
from devices import RCODE_PORT, ScriptedDevice, SimulatedDevice, Send, rcode_greeting, telemetry_greeting
from pictures import BLUE, GREEN, RED, close_to, l_picture, write_picture


def test_variables_values_and_replies(simulated):
    with kevu.Device(simulated.address, rcode=True) as robot:
        assert robot.rcode_version > 250
        assert robot.variable("NL_Version") == robot.rcode_version
        assert robot.value("NL_Version") == str(robot.rcode_version)
        robot.send("SET NL_MotorLeft -77")
        robot.purge()
        assert robot.variable("NL_MotorLeft") == -77
        robot.send("PRINT:%d:NL_Version")
        assert robot.reply().rstrip("\r\n") == "PRINT:%d:NL_Version"
        assert robot.reply().rstrip("\r\n") == str(robot.rcode_version)
        robot.send(b"PRINT:%d:NL_Version")
        assert robot.receive(len("PRINT:%d:NL_Version")) == b"PRINT:%d:NL_Version"
        assert [line.rstrip("\r\n") for line in robot.replies()] == ["", str(robot.rcode_version)]


def test_a_long_reply_string_is_read_whole():
    # 255 characters fill the package's buffer exactly; 600 need three pieces.
    for length in (254, 255, 256, 600):
        text = bytes(ord("a") + i % 26 for i in range(length))
        with ScriptedDevice(telemetry_greeting(), rcode_greeting() + [Send(text + b"\0" + b"next\0")]) as device:
            with kevu.Device(device.address, rcode=True) as robot:
                assert robot.reply() == text.decode()
                assert robot.reply() == "next"
        assert device.sent_after_script(RCODE_PORT) == b""


def test_arrays_read_back_as_dicts(simulated):
    with kevu.Device(simulated.address, rcode=True) as robot:
        robot.send("SET NL_MotorRight 1234")
        robot.define_array(21, ["NL_Version", "NL_MotorRight", "NL_Ticks"])
        robot.define_array(25, ["NL_BallX"])
        # The interpreter has taken the definitions once it answers a query sent after them: the
        # array is read on the other connection, which does not wait for this one.
        robot.variable("NL_Version")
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
                return frames, robot.variable("NL_MotorLeft"), robot.colour_map()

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
