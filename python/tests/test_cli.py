"""python3 -m kevu against the simulated device: each command's files and lines, its exit status
on failure, and progress only on a terminal."""
import os
import pty
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from devices import ScriptedDevice, next_address, telemetry_greeting
from pictures import close_to

PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]


def environment():
    return dict(os.environ, PYTHONPATH=str(PYTHON_DIRECTORY))


def kevu(*arguments, **options):
    return subprocess.run([sys.executable, "-m", "kevu", *map(str, arguments)], env=environment(),
                          capture_output=True, text=True, timeout=120, **options)


def test_snap_and_colours_save_their_pictures(simulated, tmp_path):
    done = kevu("snap", simulated.address, tmp_path / "cam.png")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"saved the camera frame (176 x 144) in {tmp_path / 'cam.png'}\n"
    camera = np.asarray(Image.open(tmp_path / "cam.png"))
    assert camera.shape == (144, 176, 3) and close_to(camera[30, 28], (150, 235, 60))
    for command in ("colours", "colors"):
        done = kevu(command, simulated.address, tmp_path / f"{command}.bmp")
        assert done.returncode == 0, done.stderr
        assert done.stdout == f"saved the colour-detection map (88 x 72) in {tmp_path / command}.bmp\n"
        with Image.open(tmp_path / f"{command}.bmp") as image:
            assert image.format == "BMP" and image.size == (88, 72)
            assert image.getpixel((14, 15)) == (151, 255, 54)


def test_get_and_send_print_what_the_interpreter_answers(simulated):
    done = kevu("get", simulated.address, "NL_Version", "NL_MotorLeft")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "NL_Version = 260\nNL_MotorLeft = 0\n"
    done = kevu("send", simulated.address, "PRINT:%d:NL_Version")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "PRINT:%d:NL_Version\n260\n"


def test_record_makes_an_animated_gif_or_numbered_pictures(simulated, tmp_path):
    done = kevu("record", simulated.address, tmp_path / "ball.gif", "--count", 4, "--every", 0.2)
    assert done.returncode == 0, done.stderr
    assert "saved 4 camera frames (176 x 144), 0.2 s apart, as an animated GIF" in done.stdout
    assert "\r" not in done.stderr
    with Image.open(tmp_path / "ball.gif") as image:
        assert image.n_frames == 4 and image.info["duration"] == 200
    done = kevu("record", simulated.address, tmp_path / "shot.png", "-n", 12, "-e", 0.05)
    assert done.returncode == 0, done.stderr
    names = sorted(path.name for path in tmp_path.glob("shot-*.png"))
    assert names == [f"shot-{i:02d}.png" for i in range(1, 13)]
    # The ball rolls from frame to frame.
    first, last = (np.asarray(Image.open(tmp_path / name)) for name in (names[0], names[-1]))
    assert not np.array_equal(first, last)


def test_record_shows_its_progress_on_a_terminal(simulated, tmp_path):
    controller, terminal = pty.openpty()
    try:
        process = subprocess.Popen([sys.executable, "-m", "kevu", "record", simulated.address,
                                    str(tmp_path / "r.gif"), "-n", "3", "-e", "0.05"],
                                   env=environment(), stdout=subprocess.PIPE, stderr=terminal, text=True)
        os.close(terminal)
        terminal = None
        shown = b""
        while True:
            try:
                piece = os.read(controller, 1024)
            except OSError:  # the terminal's other end has gone
                break
            if not piece:
                break
            shown += piece
        assert process.wait(timeout=60) == 0
        process.stdout.close()
    finally:
        os.close(controller)
        if terminal is not None:
            os.close(terminal)
    assert b"\rframe 1 of 3\rframe 2 of 3\rframe 3 of 3" in shown


@pytest.mark.parametrize("arguments, status, words", [
    (["snap", "{nothing}", "x.png"], 1, "snap: connect: cannot open the device at {nothing}: nothing listens"),
    (["get", "{nothing}", "NL_Version"], 1, "get: connect:"),
    (["snap", "10.0.0", "x.png"], 2, "not a dotted-decimal IPv4 address"),
    (["snap", "{nothing}", "x.tif"], 2, "cannot tell the format of x.tif"),
    (["record", "{nothing}", "x.gif", "-n", "0"], 2, "0 is not 1 or more"),
    (["record", "{nothing}", "x.gif", "-e", "nan"], 2, "nan is not above 0"),
    (["get", "{nothing}"], 2, "the following arguments are required: NAME"),
    (["fly", "{nothing}"], 2, "invalid choice: 'fly'"),
])
def test_failures_name_their_step_and_exit_with_their_status(tmp_path, arguments, status, words):
    nothing = next_address()
    done = kevu(*[argument.format(nothing=nothing) for argument in arguments], cwd=tmp_path)
    assert done.returncode == status
    assert words.format(nothing=nothing) in done.stderr
    assert list(tmp_path.iterdir()) == []


def test_a_fetch_that_fails_is_named():
    with ScriptedDevice(telemetry_greeting()) as device:
        done = kevu("snap", device.address, "never.png")
    assert done.returncode == 1
    assert "snap: fetch: cannot fetch a camera frame from" in done.stderr
    assert "no reply came within the window" in done.stderr


def test_the_version_is_the_packages_and_the_librarys():
    import kevu as package

    done = kevu("--version")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == f"kevu {package.__version__}"
    assert package.__version__ == package.library_version(), "the package and the C library are one release"
