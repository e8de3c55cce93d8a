"""python3 -m kevu beside the C tool kevu: over one table of command lines, against one simulated
device, both give the same exit status, the same lines on standard output, the same files (each
of the same format and size), the same steps named in their failures, and the same pictures on
standard output for "-"; each verb of both takes the same options; the C tool's verbs that the
Python one lacks are the ones its guide lists."""
import io
import os
import pty
import re
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

from devices import KEVU_TOOL, SimulatedDevice, next_address

PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]
GUIDE = PYTHON_DIRECTORY.parent / "docs" / "python.md"
sys.path.insert(0, str(PYTHON_DIRECTORY))

from kevu import cli  # noqa: E402

PROGRAMS = {"c": "kevu", "python": cli.PROGRAM}
# Where nothing listens: the first of this process's addresses, which the device then skips.
NOTHING = next_address()

# The C tool's verbs that the Python command line leaves to it, as the guide says why.
C_ONLY = ("shell", "record", "serve")

# What each verb is given after the address, and a value for each option, to try every option on
# every verb; a verb or option that either tool gains must be named here.
VERB_WORDS = {"version": [], "get": ["NL_Version"], "send": ["PRINT:%d:NL_Version"], "colors": ["x.png"],
              "snap": ["x.png"]}
OPTION_VALUES = {"--scale": ["2"], "--count": ["2"], "--every": ["0.5"], "--legend": [], "--timeout": ["5"],
                 "--listen": ["127.0.0.1"], "--wait": ["1"]}


def run(tool, arguments, folder, stdout=subprocess.PIPE):
    command = [KEVU_TOOL] if tool == "c" else [sys.executable, "-m", "kevu"]
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIRECTORY))
    return subprocess.run(command + list(arguments), cwd=folder, env=environment, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=120)


def picture(data):
    with Image.open(io.BytesIO(data)) as image:
        return image.format, image.size


def outcome(tool, done, folder):
    """What must be the same whichever tool ran: the status, standard output (a picture by its
    format and size), the files and their pictures, and what standard error tells: the lines of
    a success, the step of each failure, or a usage error's one line and its pointer to --help."""
    program = PROGRAMS[tool]
    told = done.stderr.decode().splitlines()
    if done.returncode == 1:
        # "kevu: connect: ..." and "python3 -m kevu get: connect: ...": the step.
        told = [re.sub(rf"^{re.escape(program)}( \w+)?: (\w+): .*", r"\2", line) for line in told]
    elif done.returncode == 2:
        told = [len(told), told[-1] == f"{program} --help tells how to use it."]
    shown = picture(done.stdout) if done.stdout.startswith(b"\x89PNG") else done.stdout.decode()
    files = {path.name: picture(path.read_bytes()) for path in sorted(folder.iterdir())}
    return {"status": done.returncode, "standard output": shown, "standard error": told, "files": files}


@pytest.fixture(scope="module")
def device():
    with SimulatedDevice() as simulated:
        yield simulated


# Each command line, {address} the simulated device's, {nothing} where nothing listens.
CASES = {
    "version": ["version", "{address}"],
    "variables": ["get", "{address}", "NL_Version", "NL_MotorLeft"],
    "an option among the names": ["get", "{address}", "NL_Version", "--timeout", "5", "NL_MotorLeft"],
    "an option before the verb": ["--timeout", "5", "get", "{address}", "NL_Version"],
    "a word after --": ["get", "{address}", "--", "--NL_Version"],
    "a variable the interpreter does not know": ["get", "{address}", "NL_Foo", "NL_Version"],
    "a command": ["send", "{address}", "PRINT:%d:NL_Version"],
    "a command refused": ["send", "{address}", "PRINT:%d:NL_Foo"],
    "a camera frame": ["snap", "{address}", "camera.png"],
    "a JPEG scaled": ["snap", "{address}", "--scale", "3", "camera.jpg"],
    "the map with its legend": ["colors", "{address}", "map.bmp", "--legend", "--scale", "2"],
    "a frame on standard output": ["snap", "{address}", "-"],
    "the map on standard output": ["colors", "{address}", "-", "--legend", "--scale", "4"],
    "nothing at the address": ["snap", "{nothing}", "camera.png"],
    "an address that is none": ["get", "10.0.0", "NL_Version"],
    "a format it cannot tell": ["snap", "{address}", "camera.tif"],
    "a series on standard output": ["snap", "{address}", "-", "--count", "2"],
    "an option of another verb": ["snap", "{address}", "camera.png", "--legend"],
    "an unknown option": ["snap", "{address}", "camera.png", "--bogus"],
    "an option without its value": ["snap", "{address}", "camera.png", "--scale"],
    "a scale too large": ["snap", "{address}", "camera.png", "--scale", "17"],
    "no count": ["colors", "{address}", "map.png", "--count", "0"],
    "no time": ["get", "{address}", "NL_Version", "--timeout", "0"],
    "no names": ["get", "{address}"],
    "two texts": ["send", "{address}", "PRINT:%d:NL_Version", "more"],
    "an unknown verb": ["fly", "{address}"],
    "no address": ["version"],
    "no command": [],
    "more names than kevu takes": ["get", "{address}"] + ["NL_Version"] * 1001,
}


@pytest.mark.parametrize("arguments", CASES.values(), ids=CASES.keys())
def test_both_command_lines_do_the_same(device, tmp_path, arguments):
    assert device.address != NOTHING
    arguments = [argument.format(address=device.address, nothing=NOTHING) for argument in arguments]
    outcomes = {}
    for tool in PROGRAMS:
        (tmp_path / tool).mkdir()
        outcomes[tool] = outcome(tool, run(tool, arguments, tmp_path / tool), tmp_path / tool)
    assert outcomes["python"] == outcomes["c"]


def test_a_series_is_told_in_one_line_by_python_and_a_line_a_picture_by_c(device, tmp_path):
    # The one difference in what they print, which the Python guide lists.
    outcomes = {}
    for tool in PROGRAMS:
        (tmp_path / tool).mkdir()
        done = run(tool, ["snap", device.address, "shot.png", "--count", "3", "--every", "0.1"], tmp_path / tool)
        outcomes[tool] = outcome(tool, done, tmp_path / tool)
    said = {tool: outcomes[tool].pop("standard output") for tool in PROGRAMS}
    assert outcomes["python"] == outcomes["c"]
    assert sorted(outcomes["c"]["files"]) == ["shot-1.png", "shot-2.png", "shot-3.png"]
    assert said["c"] == "".join(f"saved the camera frame (176 x 144) in shot-{n}.png\n" for n in (1, 2, 3))
    assert said["python"] == "saved 3 camera frames (176 x 144), 0.1 s apart, in shot-1.png to shot-3.png\n"


def test_neither_writes_a_picture_onto_a_terminal(device, tmp_path):
    for tool in PROGRAMS:
        controller, terminal = pty.openpty()
        try:
            done = run(tool, ["snap", device.address, "-"], tmp_path, stdout=terminal)
        finally:
            os.close(terminal)
        shown = b""
        try:
            shown = os.read(controller, 4096)
        except OSError:  # nothing was written: the terminal's other end has gone
            pass
        os.close(controller)
        assert done.returncode == 2, tool
        assert b"PNG" not in shown, tool
        assert b"standard output is a terminal" in done.stderr, tool


def c_verbs():
    usage = run("c", ["--help"], PYTHON_DIRECTORY).stdout.decode()
    return set(re.findall(r"^  kevu (\w+) ", usage, re.M))


def test_the_python_command_line_has_the_c_verbs_but_those_its_guide_names():
    python = set(cli._parser().verbs)
    assert python <= c_verbs()
    assert sorted(c_verbs() - python) == sorted(C_ONLY)
    guide = GUIDE.read_text()
    for verb in C_ONLY:
        assert f"`kevu {verb}`" in guide, f"the Python guide says why it has no {verb}"
    assert set(VERB_WORDS) == python, "every verb of both is tried with every option below"


def every_option():
    usage = run("c", ["--help"], PYTHON_DIRECTORY).stdout.decode()
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", usage))
    for verb in cli._parser().verbs.values():
        options.update(option for action in verb._actions for option in action.option_strings)
    return sorted(options - {"--help", "--version", "-h"})


def test_every_option_is_tried():
    assert sorted(OPTION_VALUES) == every_option()


@pytest.mark.parametrize("option", sorted(OPTION_VALUES))
@pytest.mark.parametrize("verb", sorted(VERB_WORDS))
def test_each_verb_takes_the_same_options_in_both(tmp_path, verb, option):
    # Where nothing listens: an option the verb takes gets as far as the connect (1), another is a
    # usage error (2) with the same words in both.
    arguments = [verb, NOTHING] + VERB_WORDS[verb] + [option] + OPTION_VALUES[option]
    told = {}
    for tool in PROGRAMS:
        done = run(tool, arguments, tmp_path)
        first = done.stderr.decode().splitlines()[0]
        # The step of a failure ("connect"), or a usage error's words after the program's name.
        told[tool] = (done.returncode, first.split(": ")[1] if done.returncode == 1 else first.split(": ", 1)[1])
    assert told["python"] == told["c"]
    assert told["c"][0] in (1, 2)


def test_the_versions_read_alike(tmp_path):
    lines = {tool: run(tool, ["--version"], tmp_path).stdout.decode().splitlines() for tool in PROGRAMS}
    assert lines["python"] == lines["c"]
    assert re.fullmatch(r"kevu \d+\.\d+\.\d+", lines["c"][0]) and lines["c"][1].startswith("kevu library ")
