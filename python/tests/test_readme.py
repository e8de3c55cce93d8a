"""The Python guide's program is the example file, and it runs as the guide shows."""
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image


PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]
EXAMPLE = PYTHON_DIRECTORY / "examples" / "find_ball.py"
GUIDE = PYTHON_DIRECTORY.parent / "docs" / "python.md"


def test_the_guide_shows_the_example_whole():
    guide = GUIDE.read_text()
    blocks = re.findall(r"```python\n(.*?)```", guide, re.S)
    assert blocks == [EXAMPLE.read_text()]
    assert "python3 python/examples/find_ball.py 127.0.0.1 build/ball.png" in guide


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
