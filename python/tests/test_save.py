"""kevu.save: picture files by their extension, animated GIFs of lists of frames, and every file
saved whole or not at all."""
import errno
import os
import resource
import signal
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import kevu
from pictures import BACKGROUNDS, l_picture

PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]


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


# What a child saves under a file size limit: a write beyond it fails as on a full disk (EFBIG
# rather than ENOSPC), for the save's temporary file too, and the test needs no file system of its
# own. A PNG of the first frame, or a GIF of the three; L pictures fit, noise does not.
_LIMITED_SAVE = """
import sys
import numpy as np
import kevu
from pictures import BACKGROUNDS, l_picture
path, kind = sys.argv[1], sys.argv[2]
frames = {"small": [l_picture(background) for background in BACKGROUNDS],
          "noise": [np.random.default_rng(seed).integers(0, 256, (144, 176, 3), np.uint8) for seed in range(3)]}[kind]
try:
    kevu.save(path, frames if path.endswith(".gif") else frames[0])
except OSError as error:
    print(error)
    sys.exit(1)
"""
# 64 KiB: L pictures take a few hundred bytes in either format, noise some 76 KiB as a PNG and
# more as a GIF of three frames.
_LIMIT = 64 * 1024


def _limited():
    resource.setrlimit(resource.RLIMIT_FSIZE, (_LIMIT, _LIMIT))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


@pytest.mark.parametrize("name", ["camera.png", "camera.gif"])
@pytest.mark.parametrize("kind, fits", [("small", True), ("noise", False)])
@pytest.mark.parametrize("before", [None, b"the file that was there"])
def test_a_save_is_whole_or_leaves_the_folder_as_it_was(tmp_path, name, kind, fits, before):
    path = tmp_path / name
    if before is not None:
        path.write_bytes(before)
    done = subprocess.run([sys.executable, "-c", _LIMITED_SAVE, str(path), kind], preexec_fn=_limited,
                          env=dict(os.environ, PYTHONPATH=f"{PYTHON_DIRECTORY}{os.pathsep}{Path(__file__).parent}"),
                          capture_output=True, text=True, timeout=60)
    # Nothing else is left in the folder: no temporary file, whole or in part.
    assert [child.name for child in tmp_path.iterdir()] == ([name] if fits or before is not None else [])
    if fits:
        assert done.returncode == 0, done.stderr
        with Image.open(path) as image:
            assert image.format == name[-3:].upper()
            frames = BACKGROUNDS if name.endswith(".gif") else BACKGROUNDS[:1]
            assert image.n_frames == len(frames)
            for index, background in enumerate(frames):
                image.seek(index)
                assert np.array_equal(np.asarray(image.convert("RGB")), l_picture(background)), index
    else:
        assert done.returncode == 1, done.stderr
        assert done.stdout == f"[Errno {errno.EFBIG}] {os.strerror(errno.EFBIG)}: '{path}'\n"
        if before is not None:
            assert path.read_bytes() == before


def test_a_file_that_was_there_is_replaced_and_a_leftover_temporary_passed_over(tmp_path):
    path = tmp_path / "camera.png"
    path.write_bytes(b"the file that was there")
    # The temporary file of a save that was killed part-way.
    (tmp_path / "camera.png.1.tmp").write_bytes(b"part of a picture")
    kevu.save(path, l_picture())
    assert read(path)[0] == "PNG"
    assert sorted(child.name for child in tmp_path.iterdir()) == ["camera.png", "camera.png.1.tmp"]
    assert (tmp_path / "camera.png.1.tmp").read_bytes() == b"part of a picture"


def test_a_name_that_is_no_plain_file_is_written_into_and_stays(tmp_path):
    # A link to a device is written through, as to the device: not replaced by a plain file.
    link = tmp_path / "camera.png"
    link.symlink_to(os.devnull)
    kevu.save(link, l_picture())
    assert link.is_symlink() and [child.name for child in tmp_path.iterdir()] == ["camera.png"]
    # A folder of the name is refused, and stays.
    folder = tmp_path / "folder.png"
    folder.mkdir()
    with pytest.raises(IsADirectoryError, match="folder.png"):
        kevu.save(folder, l_picture())
    assert folder.is_dir() and sorted(child.name for child in tmp_path.iterdir()) == ["camera.png", "folder.png"]


def test_a_save_into_no_folder_names_the_file(tmp_path):
    path = tmp_path / "no such folder" / "camera.png"
    with pytest.raises(FileNotFoundError) as raised:
        kevu.save(path, l_picture())
    assert str(raised.value) == f"[Errno {errno.ENOENT}] {os.strerror(errno.ENOENT)}: '{path}'"


def test_a_save_interrupted_part_way_leaves_no_file(tmp_path, monkeypatch):
    path = tmp_path / "camera.png"
    path.write_bytes(b"the file that was there")

    def interrupted(self, file, *arguments, **options):
        file.write(b"\x89PNG\r\n\x1a\n")
        raise KeyboardInterrupt

    monkeypatch.setattr(Image.Image, "save", interrupted)
    with pytest.raises(KeyboardInterrupt):
        kevu.save(path, l_picture())
    assert [child.name for child in tmp_path.iterdir()] == ["camera.png"]
    assert path.read_bytes() == b"the file that was there"
