"""The README's Python program is the example file, and it runs as the README shows."""
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image


PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]
EXAMPLE = PYTHON_DIRECTORY / "examples" / "find_ball.py"
README = PYTHON_DIRECTORY.parent / "README.md"


def readme_section(title):
    text = README.read_text()
    start = text.index(f"### {title}\n")
    return text[start:text.index("\n### ", start + 1)]


def test_the_readme_shows_the_example_whole():
    section = readme_section("From Python")
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert blocks == [EXAMPLE.read_text()]
    assert "python3 python/examples/find_ball.py 127.0.0.1 ball.png" in section


def test_the_example_finds_and_marks_the_ball(simulated, tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLE), simulated.address, str(tmp_path / "ball.png")],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    found = re.fullmatch(r"the ball is at \((\d+), (\d+)\); NL_Battery (\d+)\n", done.stdout)
    assert found, done.stdout
    x, y = int(found[1]), int(found[2])
    picture = np.asarray(Image.open(tmp_path / "ball.png"))
    assert picture.shape == (144, 176, 3)
    assert tuple(picture[y, x + 15]) == tuple(picture[y + 15, x]) == (255, 255, 0)
    # The mark is on the ball: red (or its highlight's pink-red) beside the cross, on every side.
    for dy, dx in ((4, 4), (-4, 4), (4, -4), (-4, -4)):
        red, green, blue = (int(c) for c in picture[y + dy, x + dx])
        assert red > 180 and green < red // 2 and blue < red // 2, (dy, dx, picture[y + dy, x + dx])
