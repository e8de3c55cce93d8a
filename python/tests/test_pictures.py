"""Camera frames and colour-detection maps from the simulated device through the real library:
their shapes, the scene's colours at known places, and agreement with the C tools' pictures."""
import subprocess

import numpy as np
import pytest
from PIL import Image

import kevu
from devices import KEVU_TOOL, SimulatedDevice
from pictures import (BLUE, CHANNEL_COLOURS, GREY, L_PLACES, close_to, l_picture, merged_colour,
                      write_picture)

# The built-in scene's still parts, (row, column) in the camera picture, away from the ball's path.
SCENE_PLACES = [
    ("green block", (30, 28), (150, 235, 60)),
    ("violet block", (50, 130), (140, 115, 235)),
    ("violet upright", (20, 157), (140, 115, 235)),
    ("pink flag", (16, 85), (250, 85, 145)),
    ("pole", (50, 75), (60, 60, 60)),
    ("wall, top right", (2, 170), (214, 212, 200)),
    ("floor, right", (95, 173), (114, 104, 94)),
]

# The same parts in the colour-detection map (cells of 2 x 2 pixels) and the channel that sees them.
MAP_PLACES = [("green block", (15, 14), 5), ("violet block", (25, 65), 4), ("pink flag", (8, 42), 1)]


def test_a_frame_is_the_camera_picture_top_row_first(simulated):
    with kevu.Device(simulated.address) as robot:
        picture = robot.frame()
    assert picture.shape == (144, 176, 3) and picture.dtype == np.uint8
    assert picture.flags.c_contiguous and picture.flags.writeable
    for name, (row, column), colour in SCENE_PLACES:
        assert close_to(picture[row, column], colour), (name, picture[row, column])


def test_a_frame_shows_a_picture_file_unflipped_and_unswapped(tmp_path):
    with SimulatedDevice(write_picture(tmp_path / "l.png", l_picture())) as device:
        with kevu.Device(device.address) as robot:
            picture = robot.frame()
    for (row, column), colour in L_PLACES:
        assert close_to(picture[row, column], colour or BLUE), ((row, column), picture[row, column])


def test_the_colour_map_shows_the_scene_in_its_channels(simulated):
    with kevu.Device(simulated.address) as robot:
        colour_map = robot.color_map()
        merged = kevu.color_picture(colour_map)
        fetched_merged = robot.color_picture()
        mask = robot.channel_mask(5)
    assert colour_map.shape == (72, 88) and colour_map.dtype == np.uint8
    assert not colour_map[71, :16].any()
    assert merged.shape == (72, 88, 3) and merged.dtype == np.uint8
    for name, (row, column), channel in MAP_PLACES:
        assert kevu.channel_mask(colour_map, channel)[row, column], name
        assert tuple(merged[row, column]) == CHANNEL_COLOURS[channel], name
        assert tuple(fetched_merged[row, column]) == CHANNEL_COLOURS[channel], name
    assert tuple(merged[1, 44]) == GREY  # the wall is no detection colour
    assert mask.dtype == np.bool_ and mask[15, 14] and not mask[25, 65]


def test_masks_and_the_merged_picture_follow_each_cell_bit_by_bit():
    # Every cell value, placed with no symmetry: row r, column c holds (r * 88 + c) * 7 mod 256.
    colour_map = ((np.arange(72 * 88) * 7) % 256).astype(np.uint8).reshape(72, 88)
    merged = kevu.color_picture(colour_map)
    for row in range(72):
        for column in range(88):
            assert tuple(merged[row, column]) == merged_colour(int(colour_map[row, column])), (row, column)
    for channel in range(8):
        assert np.array_equal(kevu.channel_mask(colour_map, channel), (colour_map & (1 << channel)) != 0)


@pytest.mark.parametrize("argument, words", [
    (np.zeros((88, 72), np.uint8), "(72, 88) uint8"),
    (np.zeros((72, 88), np.int32), "(72, 88) uint8"),
])
def test_a_map_of_another_shape_or_type_is_refused(argument, words):
    with pytest.raises(kevu.ArgumentError, match=words.replace("(", r"\(").replace(")", r"\)")):
        kevu.color_picture(argument)


@pytest.mark.parametrize("channel", [-1, 8, 1.0, "0"])
def test_a_channel_outside_0_to_7_is_refused(channel):
    with pytest.raises(kevu.ArgumentError):
        kevu.channel_mask(np.zeros((72, 88), np.uint8), channel)


def test_pictures_agree_with_the_c_tools(tmp_path):
    # A still picture file, so that two fetches see the same; only the marker moves, along the
    # bottom edge, which the comparison leaves out.
    with SimulatedDevice(write_picture(tmp_path / "l.png", l_picture())) as device:
        with kevu.Device(device.address) as robot:
            picture = robot.frame()
            merged = robot.color_picture()
        for command, name in (("snap", "camera.png"), ("colors", "colours.png")):
            subprocess.run([KEVU_TOOL, command, device.address, str(tmp_path / name)], check=True,
                           capture_output=True, timeout=60)
    camera = np.asarray(Image.open(tmp_path / "camera.png").convert("RGB"))
    colours = np.asarray(Image.open(tmp_path / "colours.png").convert("RGB"))
    assert np.array_equal(picture[:128], camera[:128])
    assert np.array_equal(merged[:64], colours[:64])
    # The L is detected: the comparison is not one of two empty pictures.
    assert tuple(merged[35, 10]) == CHANNEL_COLOURS[0]
