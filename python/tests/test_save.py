"""kevu.save: picture files by their extension, and animated GIFs of lists of frames."""
import numpy as np
import pytest
from PIL import Image

import kevu
from pictures import l_picture


def read(path):
    with Image.open(path) as image:
        return image.format, np.asarray(image.convert("RGB"))


@pytest.mark.parametrize("name, file_format, tolerance", [
    ("p.png", "PNG", 0), ("p.PNG", "PNG", 0), ("p.bmp", "BMP", 0), ("p.gif", "GIF", 0),
    ("p.jpg", "JPEG", 6), ("p.jpeg", "JPEG", 6),
])
def test_a_picture_is_written_in_the_format_of_its_extension(tmp_path, name, file_format, tolerance):
    picture = l_picture()
    kevu.save(tmp_path / name, picture)
    written_format, pixels = read(tmp_path / name)
    assert written_format == file_format
    assert pixels.shape == picture.shape
    # The mean difference: 0 for the lossless formats, small for JPEG.
    assert np.abs(pixels.astype(int) - picture).mean() <= tolerance


def test_masks_and_grey_pictures_are_written_black_and_white(tmp_path):
    mask = np.zeros((72, 88), bool)
    mask[5:20, 3:9] = True
    kevu.save(tmp_path / "mask.png", mask)
    kevu.save(tmp_path / "grey.png", mask.astype(np.uint8) * 100)
    assert np.array_equal(read(tmp_path / "mask.png")[1][:, :, 0], mask * 255)
    assert np.array_equal(read(tmp_path / "grey.png")[1][:, :, 1], mask * 100)


def test_a_list_of_frames_is_an_animated_gif(tmp_path):
    frames = []
    for step in range(5):
        picture = l_picture()
        picture[100:120, 10 + 30 * step:30 + 30 * step] = (250, 250, 250)   # a square that moves
        frames.append(picture)
    kevu.save(tmp_path / "moving.gif", frames, seconds_per_frame=0.25)
    with Image.open(tmp_path / "moving.gif") as image:
        assert image.format == "GIF" and image.n_frames == 5
        assert image.info["loop"] == 0
        for index, picture in enumerate(frames):
            image.seek(index)
            assert image.info["duration"] == 250
            assert np.array_equal(np.asarray(image.convert("RGB")), picture), index


def test_frames_of_the_camera_make_a_gif_of_their_colours(simulated, tmp_path):
    with kevu.Device(simulated.address) as robot:
        frames = [robot.frame() for _ in range(3)]
    kevu.save(tmp_path / "camera.gif", frames)
    with Image.open(tmp_path / "camera.gif") as image:
        assert image.n_frames == 3
        for index, picture in enumerate(frames):
            image.seek(index)
            # 256 colours a frame: near, not equal.
            assert np.abs(np.asarray(image.convert("RGB")).astype(int) - picture).mean() < 4


@pytest.mark.parametrize("name, picture, words", [
    ("p.tif", l_picture(), "cannot tell the format"),
    ("p", l_picture(), "cannot tell the format"),
    ("p.png", [l_picture(), l_picture()], "animated GIF, not .png"),
    ("p.gif", [], "at least one picture"),
    ("p.png", np.zeros((10, 10, 4), np.uint8), "a picture is"),
    ("p.png", np.zeros((10, 10, 3), np.float64), "a picture is"),
])
def test_what_cannot_be_written_is_refused_and_nothing_written(tmp_path, name, picture, words):
    with pytest.raises(kevu.ArgumentError, match=words):
        kevu.save(tmp_path / name, picture)
    assert list(tmp_path.iterdir()) == []
