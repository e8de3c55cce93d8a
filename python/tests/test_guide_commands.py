"""The guides' commands against a device, as a reader types them in the source tree: each line of a
shell block or a terminal transcript ("$ ...") that runs a tool of the build, the Python command
line or an example (nothing that installs or builds) runs as written, the device's address aside (the simulated device of the test,
at an address of its own, for 127.0.0.1), exits with 0, and saves every picture it names; a
transcript shows what the command prints, the numbers that change from run to run aside. The
tree is the build's: build/native-release/bin is the tested build's programs, python/ the
package's source."""
import os
import re
import subprocess
from pathlib import Path

import pytest

from devices import KEVU_TOOL

SOURCE = Path(__file__).resolve().parents[2]
GUIDES = ["docs/tools.md", "docs/python.md", "docs/c.md"]
PROGRAMS = "build/native-release/bin/"
# What the reader runs; kevusim is the test's own, and kevu serve and kevu record keep running.
RUNS = re.compile(rf"^(?:{re.escape(PROGRAMS)}(?!kevusim)|/usr/bin/python3 (?:-m kevu |python/examples/)|"
                  rf"printf .*\| *{re.escape(PROGRAMS)})")
KEEPS_RUNNING = re.compile(r"\bkevu (serve|record)\b")
PICTURE = re.compile(r"(?:^|\s|')(build/\S+?\.(?:png|jpe?g|bmp|gif))\b")


def blocks(text):
    """The lines of each code block of a page that is a shell's or no language's."""
    found, lines, language = [], None, None
    for line in text.splitlines():
        if not line.startswith("```"):
            if lines is not None:
                lines.append(line)
        elif lines is None:
            lines, language = [], line[3:].strip()
        else:
            if language in ("sh", ""):
                found.append(lines)
            lines = None
    return found


def commands(guide):
    """(guide, command, what its transcript shows or None) for each line the reader runs, a line
    ending in | joined to the next. What a session at a terminal shows is the reader's typing."""
    found = []
    for block in blocks((SOURCE / guide).read_text()):
        lines = "\n".join(block).replace("|\n    ", "| ").splitlines()
        for index, line in enumerate(lines):
            transcript = line.startswith("$ ")
            command = line[2:] if transcript else re.sub(r"\s+#\s.*$", "", line)
            if not RUNS.match(command) or KEEPS_RUNNING.search(command):
                continue
            rest = lines[index + 1:]
            shown = rest[:next((n for n, other in enumerate(rest) if other.startswith("$ ")), len(rest))]
            interactive = any(other.startswith("kevu> ") for other in shown)
            found.append((guide, command, shown if transcript and not interactive else None))
    return found


CASES = [case for guide in GUIDES for case in commands(guide)]


def masked(lines):
    return [re.sub(r"\d+", "N", line) for line in lines]


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A source tree as the reader has it after building: the build's programs where the guides
    run them, the package beside them."""
    root = tmp_path_factory.mktemp("tree")
    (root / PROGRAMS).parent.mkdir(parents=True)
    (root / PROGRAMS).symlink_to(Path(KEVU_TOOL).parent, target_is_directory=True)
    (root / "python").symlink_to(SOURCE / "python", target_is_directory=True)
    return root


def test_the_guides_have_commands_to_run():
    assert {guide for guide, _, _ in CASES} == set(GUIDES)


@pytest.mark.parametrize("guide, command, shown", CASES, ids=[f"{guide}: {command}" for guide, command, _ in CASES])
def test_a_guides_command_runs_as_written(simulated, tree, guide, command, shown):
    typed = command.replace("127.0.0.1", simulated.address)
    pictures = PICTURE.findall(command)
    for picture in pictures:
        (tree / picture).unlink(missing_ok=True)
    environment = dict(os.environ, PYTHONPATH=str(tree / "python"))
    done = subprocess.run(["bash", "-c", typed], cwd=tree, env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    for picture in pictures:
        # A series numbers its pictures in their names: build/camera.jpg gives build/camera-01.jpg ...
        stem, suffix = os.path.splitext(picture)
        assert (tree / picture).exists() or list(tree.glob(f"{stem}-*{suffix}")), f"{command} saves {picture}"
    if shown is not None:
        assert masked(done.stdout.replace(simulated.address, "127.0.0.1").splitlines()) == masked(shown)
