"""python3 -m kevu against the simulated device: each command's files and lines, its exit status
on failure, and progress only on a terminal."""
import errno
import os
import pty
import resource
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from devices import (Expect, Hangup, Reached, ScriptedDevice, next_address, rcode_greeting, reply,
                     telemetry_greeting)
from pictures import CHANNEL_COLOURS, close_to

PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]


def environment():
    return dict(os.environ, PYTHONPATH=str(PYTHON_DIRECTORY))


def kevu(*arguments, **options):
    return subprocess.run([sys.executable, "-m", "kevu", *map(str, arguments)], env=environment(),
                          capture_output=True, text=True, timeout=120, **options)


def test_snap_and_colors_save_their_pictures(simulated, tmp_path):
    done = kevu("snap", simulated.address, tmp_path / "cam.png")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"saved the camera frame (176 x 144) in {tmp_path / 'cam.png'}\n"
    camera = np.asarray(Image.open(tmp_path / "cam.png"))
    assert camera.shape == (144, 176, 3) and close_to(camera[30, 28], (150, 235, 60))
    done = kevu("colors", simulated.address, tmp_path / "colors.bmp")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"saved the colour-detection map (88 x 72) in {tmp_path / 'colors.bmp'}\n"
    with Image.open(tmp_path / "colors.bmp") as image:
        assert image.format == "BMP" and image.size == (88, 72)
        assert image.getpixel((14, 15)) == (151, 255, 54)


def test_options_scale_and_legend_as_the_c_tool_has_them(simulated, tmp_path):
    # The options may stand before the file, as the C tool takes them.
    done = kevu("snap", simulated.address, "--scale", 3, tmp_path / "big.png")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"saved the camera frame (176 x 144, scaled 3 times) in {tmp_path / 'big.png'}\n"
    big = np.asarray(Image.open(tmp_path / "big.png"))
    assert big.shape == (432, 528, 3)
    # Each pixel a sharp 3 x 3 square.
    assert np.array_equal(big[::3, ::3], big[1::3, 2::3])
    done = kevu("colors", simulated.address, tmp_path / "legend.png", "--legend")
    assert done.returncode == 0, done.stderr
    assert "saved the colour-detection map with its legend (88 x 83)" in done.stdout
    legend = np.asarray(Image.open(tmp_path / "legend.png"))[72:]
    # Each channel's square in the colour the library paints it, its number in black or white.
    for channel, colour in enumerate(CHANNEL_COLOURS):
        square = legend[1:10, 11 * channel + 1:11 * channel + 10].reshape(-1, 3)
        shown = {tuple(int(c) for c in pixel) for pixel in square}
        assert colour in shown, channel
        assert shown <= {colour, (0, 0, 0), (255, 255, 255)}, (channel, shown)
        assert len(shown) == 2, f"channel {channel}'s number is written in its square"


def test_get_and_send_print_what_the_interpreter_answers(simulated):
    done = kevu("get", simulated.address, "NL_Version", "NL_MotorLeft", "--timeout", "5")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "NL_Version = 260\nNL_MotorLeft = 0\n"
    done = kevu("send", simulated.address, "PRINT:%d:NL_Version")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "PRINT:%d:NL_Version\n260\n"
    done = kevu("send", simulated.address, "PRINT:%d:NL_Version", "--wait", "5")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "PRINT:%d:NL_Version\n260\n"


def test_what_the_interpreter_refuses_is_a_failure_as_in_the_c_tool(simulated):
    # Every name is asked; the one it does not know is reported and sets the status.
    done = kevu("get", simulated.address, "NL_Version", "NL_Foo", "NL_MotorLeft")
    assert done.returncode == 1
    assert done.stdout == "NL_Version = 260\nNL_MotorLeft = 0\n"
    assert done.stderr == ('python3 -m kevu get: query: the device answered "ERROR: no variable NL_Foo" '
                           'instead of a value of NL_Foo\n')
    done = kevu("send", simulated.address, "PRINT:%d:NL_Foo")
    assert done.returncode == 1
    assert done.stdout == "PRINT:%d:NL_Foo\nERROR: no variable NL_Foo\n"
    assert "send: the Rcode interpreter refused the command: ERROR: no variable NL_Foo" in done.stderr


def test_snap_count_makes_an_animated_gif_or_numbered_pictures(simulated, tmp_path):
    done = kevu("snap", simulated.address, tmp_path / "ball.gif", "--count", 4, "--every", 0.2)
    assert done.returncode == 0, done.stderr
    assert "saved 4 camera frames (176 x 144), 0.2 s apart, as an animated GIF" in done.stdout
    assert "\r" not in done.stderr
    with Image.open(tmp_path / "ball.gif") as image:
        assert image.n_frames == 4 and image.info["duration"] == 200
    done = kevu("snap", simulated.address, tmp_path / "shot.png", "--count", 12, "--every", 0.05)
    assert done.returncode == 0, done.stderr
    names = sorted(path.name for path in tmp_path.glob("shot-*.png"))
    assert names == [f"shot-{i:02d}.png" for i in range(1, 13)]
    # The ball rolls from frame to frame.
    first, last = (np.asarray(Image.open(tmp_path / name)) for name in (names[0], names[-1]))
    assert not np.array_equal(first, last)


def test_record_shows_its_progress_on_a_terminal(simulated, tmp_path):
    controller, terminal = pty.openpty()
    try:
        process = subprocess.Popen([sys.executable, "-m", "kevu", "snap", simulated.address,
                                    str(tmp_path / "r.gif"), "--count", "3", "--every", "0.05"],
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
    assert b"\rcamera frame 1 of 3\rcamera frame 2 of 3\rcamera frame 3 of 3" in shown


@pytest.mark.parametrize("arguments, status, words", [
    (["snap", "{nothing}", "x.png"], 1, "snap: connect: cannot open the device at {nothing}: nothing listens"),
    (["get", "{nothing}", "NL_Version"], 1, "get: connect:"),
    (["snap", "10.0.0", "x.png"], 2, "neither four dotted-decimal numbers from 0 to 255"),
    (["snap", "127.0.0.1.5", "x.png"], 2, "neither four dotted-decimal numbers from 0 to 255"),
    (["snap", "{nothing}", "x.tif"], 2, "cannot tell the format of x.tif"),
    (["snap", "{nothing}", "x.gif", "--count", "0"], 2, "0 is not a whole number from 1 to 1000000"),
    (["snap", "{nothing}", "x.gif", "--every", "nan"], 2, "nan is not a number of seconds above 0"),
    (["snap", "{nothing}", "x.png", "--scale", "17"], 2, "17 is not a whole number from 1 to 16"),
    (["get", "{nothing}", "NL_Version", "--timeout", "0"], 2, "0 is not a number of seconds above 0, up to 86400"),
    (["snap", "{nothing}", "x.png", "--legend"], 2, "snap takes no option --legend"),
    (["get", "{nothing}"], 2, "the following arguments are required: NAME"),
    (["fly", "{nothing}"], 2, "invalid choice: 'fly'"),
    (["record", "{nothing}", "x.gif"], 2, "invalid choice: 'record'"),
])
def test_failures_name_their_step_and_exit_with_their_status(tmp_path, arguments, status, words):
    nothing = next_address()
    done = kevu(*[argument.format(nothing=nothing) for argument in arguments], cwd=tmp_path)
    assert done.returncode == status
    assert words.format(nothing=nothing) in done.stderr
    assert list(tmp_path.iterdir()) == []
    # A bad command line says its cause and where the help is, in two lines, not the whole usage.
    if status == 2:
        assert done.stderr.count("\n") == 2 and done.stderr.endswith("python3 -m kevu --help tells how to use it.\n")


def test_a_fetch_that_fails_is_named():
    with ScriptedDevice(telemetry_greeting()) as device:
        done = kevu("snap", device.address, "never.png")
    assert done.returncode == 1
    assert "snap: fetch: cannot fetch a camera frame from" in done.stderr
    assert "no reply came within the window" in done.stderr


MAP = reply(bytes(range(256)) * 24 + bytes(192))


# What is asked of a device that answers some requests, then none: the verb's arguments, the
# requests answered before the one that stalls, and the files saved by then.
INTERRUPTED = {
    "one picture": (["snap", "{address}", "cam.png"], b"$", 0, []),
    "a series": (["colors", "{address}", "map.png", "--count", "3", "--every", "0.05"], b"#", 2,
                 ["map-1.png", "map-2.png"]),
    "a variable": (["get", "{address}", "NL_Battery"], None, 0, []),
}


@pytest.mark.parametrize("arguments, asked, answered, kept", INTERRUPTED.values(), ids=INTERRUPTED.keys())
def test_ctrl_c_ends_a_waiting_verb_at_once_with_130_keeping_what_was_saved(tmp_path, arguments, asked, answered,
                                                                             kept):
    seen = Reached()
    if asked is None:
        # The Rcode interpreter takes the query and never answers it.
        scripts = (telemetry_greeting(), rcode_greeting() + [Expect(b"PRINT:%d:NL_Battery\0"), seen])
    else:
        scripts = (telemetry_greeting() + [Expect(asked), MAP] * answered + [Expect(asked), seen],)
    with ScriptedDevice(*scripts) as device:
        command = [argument.format(address=device.address) for argument in arguments]
        process = subprocess.Popen([sys.executable, "-m", "kevu", *command, "--timeout", "60"], env=environment(),
                                   cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            assert seen.wait()
            process.send_signal(signal.SIGINT)
            output, problems = process.communicate(timeout=10)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
    assert process.returncode == 130
    assert problems == f"python3 -m kevu {arguments[0]}: interrupted\n"
    assert sorted(path.name for path in tmp_path.iterdir()) == kept
    if kept:
        assert output == "saved 2 of 3 colour-detection maps (88 x 72), 0.05 s apart, in map-1.png to map-2.png\n"


def test_ctrl_c_ends_a_series_of_camera_frames_keeping_each_saved_frame_whole(simulated, tmp_path):
    # Frames scaled 16 times take a good part of each turn to save, and Ctrl-C comes as soon as the
    # third is whole, when the fourth is often being saved: a frame being saved is finished and
    # counted first, and the files and the count agree however the two meet.
    process = subprocess.Popen([sys.executable, "-m", "kevu", "snap", simulated.address, "cam.png", "--count", "100",
                                "--every", "0.05", "--scale", "16"], env=environment(), cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # A frame's file appears once it is whole.
        for _ in range(1200):
            if (tmp_path / "cam-003.png").exists() or process.poll() is not None:
                break
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        output, problems = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    assert process.returncode == 130, problems
    assert problems == "python3 -m kevu snap: interrupted\n"
    names = sorted(path.name for path in tmp_path.iterdir())
    assert 3 <= len(names) < 100 and names == [f"cam-{index:03d}.png" for index in range(1, len(names) + 1)]
    for name in names:
        with Image.open(tmp_path / name) as image:
            image.load()
            assert image.size == (176 * 16, 144 * 16), name
    assert output == (f"saved {len(names)} of 100 camera frames (176 x 144, scaled 16 times), 0.05 s apart, "
                      f"in cam-001.png to {names[-1]}\n")


def test_a_save_that_does_not_fit_names_the_file_and_the_reason_and_leaves_none(simulated, tmp_path):
    # A file size limit fails the write as a full disk does (EFBIG rather than ENOSPC): an unscaled
    # frame fits in 100 KiB as a BMP (76 KiB), one scaled twice does not (297 KiB).
    limit = 100 * 1024

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    path = tmp_path / "cam.bmp"
    done = kevu("snap", simulated.address, path, "--scale", 2, preexec_fn=limited)
    assert done.returncode == 1
    assert done.stderr == f"python3 -m kevu snap: save: cannot write {path}: {os.strerror(errno.EFBIG)}\n"
    assert list(tmp_path.iterdir()) == []
    done = kevu("snap", simulated.address, path, preexec_fn=limited)
    assert done.returncode == 0, done.stderr
    with Image.open(path) as image:
        image.load()
        assert image.size == (176, 144)
    assert list(tmp_path.iterdir()) == [path]


def test_a_series_connects_again_when_the_device_hangs_up(tmp_path):
    # The device hangs up after the first map, while the series waits a second for the next.
    script = telemetry_greeting() + [Expect(b"#"), MAP, Hangup()] + telemetry_greeting() + [Expect(b"#"), MAP]
    with ScriptedDevice(script) as device:
        done = kevu("colors", device.address, tmp_path / "map.png", "--count", 2, "--every", 1)
    assert done.returncode == 0, done.stderr
    assert sorted(path.name for path in tmp_path.iterdir()) == ["map-1.png", "map-2.png"]
    assert device.faults() == []


def test_the_version_is_the_packages_and_the_librarys():
    import kevu as package

    done = kevu("--version")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"kevu {package.__version__}\nkevu library {package.library_version()}\n"
    assert package.__version__ == package.library_version(), "the package and the C library are one release"


def test_a_python_without_numpy_is_told_what_to_install(tmp_path):
    # A numpy that cannot be imported stands first on the path, as if there were none.
    (tmp_path / "numpy").mkdir()
    (tmp_path / "numpy" / "__init__.py").write_text("raise ImportError('No module named numpy')\n")
    env = dict(environment(), PYTHONPATH=f"{tmp_path}{os.pathsep}{PYTHON_DIRECTORY}")
    done = subprocess.run([sys.executable, "-m", "kevu", "snap", "127.0.0.1", "x.png"], env=env, capture_output=True,
                          text=True, timeout=60, cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr == ("python3 -m kevu: the kevu package needs numpy, which this Python lacks: install it "
                           "with 'sudo apt install python3-numpy' (Debian's Python) or 'pip install numpy'\n")
    done = subprocess.run([sys.executable, "-c", "import kevu; kevu.Device"], env=env, capture_output=True, text=True,
                          timeout=60, cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr.strip().splitlines()[-1] == ("ImportError: the kevu package needs numpy, which this Python "
                                                    "lacks: install it with 'sudo apt install python3-numpy' "
                                                    "(Debian's Python) or 'pip install numpy'")
