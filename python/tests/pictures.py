"""Pictures the tests show on the simulated camera, and the merged colour picture's rule."""
from pathlib import Path

import numpy as np
from PIL import Image

# A picture with no symmetry: a red L and a green square on blue, so that a flip, a mirror or a
# red/blue swap shows. Its colours lie within what the camera's 5-bit samples show faithfully.
BLUE = (40, 60, 200)
RED = (210, 30, 30)
GREEN = (60, 200, 60)


def l_picture(background=BLUE) -> np.ndarray:
    picture = np.empty((144, 176, 3), np.uint8)
    picture[:] = background
    picture[10:80, 10:30] = RED      # the L's upright, at the top left
    picture[60:80, 10:90] = RED      # its foot, to the right
    picture[20:50, 120:160] = GREEN  # a square at the top right
    return picture


# Backgrounds that make three L pictures of their own, the frames of an animated GIF.
BACKGROUNDS = [BLUE, (250, 250, 250), (0, 0, 0)]


def write_picture(path: Path, picture: np.ndarray) -> Path:
    Image.fromarray(picture).save(path)
    return path


# Where the pictures are known: (row, column) and colour, away from the edges of shapes, above
# the rows where the simulated camera's marker moves over a picture file.
L_PLACES = [((40, 20), RED), ((70, 60), RED), ((35, 140), GREEN), ((100, 100), None), ((5, 170), None)]

# The merged colour picture's channel colours, lowest channel first, and grey for none.
CHANNEL_COLOURS = [(255, 0, 0), (255, 81, 146), (0, 0, 0), (0, 0, 0), (135, 114, 255), (151, 255, 54),
                   (180, 121, 88), (0, 0, 0)]
GREY = (192, 192, 192)


def merged_colour(cell: int):
    for channel in range(8):
        if cell >> channel & 1:
            return CHANNEL_COLOURS[channel]
    return GREY


def close_to(colour, expected, tolerance=12) -> bool:
    return all(abs(int(a) - int(b)) <= tolerance for a, b in zip(colour, expected))
