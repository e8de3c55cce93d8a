"""Pictures: the colour-detection map drawn and split into channels, and picture files."""
from __future__ import annotations

import contextlib
import itertools
import os
import stat
from pathlib import Path
from typing import BinaryIO, Callable, Sequence, Union

import numpy as np

from . import _library as lib
from .errors import ArgumentError

Picture = np.ndarray
PathText = Union[str, "os.PathLike[str]"]

# The most a picture is scaled.
_SCALE_MAX = 16

# The file formats save() writes, by extension.
_FORMATS = {".png": "PNG", ".jpg": "JPEG", ".jpeg": "JPEG", ".bmp": "BMP", ".gif": "GIF"}
# Names tried for a save's temporary file, camera.png.1.tmp to camera.png.1000.tmp, as the C library
# names them: another save of the same file, or one that was killed part-way, may hold some.
_TEMPORARIES_MAX = 1000


def _checked_map(color_map: np.ndarray) -> np.ndarray:
    shape = (lib.COLOR_MAP_HEIGHT, lib.COLOR_MAP_WIDTH)
    color_map = np.asarray(color_map)
    if color_map.shape != shape or color_map.dtype != np.uint8:
        raise ArgumentError(f"a colour-detection map is a {shape} uint8 array, "
                            f"not {color_map.shape} {color_map.dtype}")
    return np.ascontiguousarray(color_map)


def color_picture(color_map: np.ndarray) -> Picture:
    """Draws ``color_map``, a colour-detection map as Device.color_map() gives it (shape (72, 88),
    uint8), as the library draws it: shape (72, 88, 3), uint8 RGB, each
    cell in the colour of its lowest-numbered channel, grey (192, 192, 192) where none is set; the
    first 16 cells of the map's bottom row are always empty, so those 16 pixels are grey.
    Channels 0 to 7 are red (255, 0, 0), pink (255, 81, 146), black, black, violet (135, 114, 255),
    green (151, 255, 54), brown (180, 121, 88) and black."""
    color_map = _checked_map(color_map)
    picture = np.empty((lib.COLOR_MAP_HEIGHT, lib.COLOR_MAP_WIDTH, 3), dtype=np.uint8)
    lib.check(lib.library().kevu_color_picture(color_map.ctypes.data, picture.ctypes.data, lib.LAYOUT_RGB),
              "cannot draw the colour-detection map")
    return picture


def scaled(picture: Picture, scale: int) -> Picture:
    """Each pixel as a scale x scale square (nearest neighbour), so that the cells stay sharp."""
    if not isinstance(scale, (int, np.integer)) or not 1 <= scale <= _SCALE_MAX:
        raise ArgumentError(f"scale {scale!r}: a picture is scaled 1 to {_SCALE_MAX} times")
    return np.repeat(np.repeat(np.asarray(picture), scale, axis=0), scale, axis=1)


def with_legend(picture: Picture) -> Picture:
    """The merged colour picture (72, 88, 3) with a strip under it: a square for each detection
    channel in the colour the library paints it, its number written in it, as kevu colors
    --legend draws it."""
    from PIL import Image, ImageDraw, ImageFont

    picture = np.asarray(picture)
    side = lib.COLOR_MAP_WIDTH // lib.COLOR_CHANNELS
    strip = Image.new("RGB", (picture.shape[1], side), (255, 255, 255))
    draw = ImageDraw.Draw(strip)
    font = ImageFont.load_default()
    # A map whose band of cells n holds channel n alone shows each channel's colour.
    bands = np.array([[1 << (column // side) for column in range(lib.COLOR_MAP_WIDTH)]] * lib.COLOR_MAP_HEIGHT,
                     np.uint8)
    colours = color_picture(bands)[0]
    for channel in range(lib.COLOR_CHANNELS):
        red, green, blue = (int(c) for c in colours[channel * side + side // 2])
        left = channel * side
        draw.rectangle([left + 1, 1, left + side - 2, side - 2], fill=(red, green, blue))
        # Light colours take a black number, dark ones a white.
        ink = (0, 0, 0) if 299 * red + 587 * green + 114 * blue > 128 * 1000 else (255, 255, 255)
        x0, y0, x1, y1 = draw.textbbox((0, 0), str(channel), font=font)
        draw.text((left + (side - (x1 - x0)) // 2 - x0, (side - (y1 - y0)) // 2 - y0), str(channel), fill=ink,
                  font=font)
    return np.concatenate([picture, np.asarray(strip)], axis=0)


def channel_mask(color_map: np.ndarray, channel: int) -> np.ndarray:
    """Detection channel ``channel`` (0 to 7) of ``color_map``, a colour-detection map as
    Device.color_map() gives it (shape (72, 88), uint8): shape (72, 88), bool, True where the
    channel sees its colour."""
    if not isinstance(channel, (int, np.integer)) or not 0 <= channel <= 7:
        raise ArgumentError(f"channel {channel!r}: the channels are numbered 0 to 7")
    return (_checked_map(color_map) >> np.uint8(channel)) & 1 == 1


def _image(picture: Picture):
    from PIL import Image

    picture = np.asarray(picture)
    if picture.dtype == np.bool_ and picture.ndim == 2:
        return Image.fromarray(picture.astype(np.uint8) * 255, "L")
    if picture.dtype == np.uint8 and (picture.ndim == 2 or (picture.ndim == 3 and picture.shape[2] == 3)):
        return Image.fromarray(np.ascontiguousarray(picture), "L" if picture.ndim == 2 else "RGB")
    raise ArgumentError(f"a picture is a (height, width, 3) uint8 RGB array, a (height, width) uint8 grey "
                        f"array or a bool mask, not {picture.shape} {picture.dtype}")


def picture_format(path: PathText) -> str:
    """The format save() writes to path: "PNG", "JPEG", "BMP" or "GIF", by its extension;
    ArgumentError for another."""
    file_format = _FORMATS.get(Path(path).suffix.lower())
    if file_format is None:
        raise ArgumentError(f"cannot tell the format of {path}: name it .png, .jpg, .jpeg, .bmp or .gif")
    return file_format


def _open_new(path: Path) -> BinaryIO:
    """A file made at path, only when there is none of that name; made as open() makes one."""
    return os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666), "wb")


def _save_whole(path: Path, write: Callable[[BinaryIO], None]) -> None:
    """write(file) under a temporary name beside path, renamed over path once flushed and closed: a
    save that fails (a full disk, say) or is interrupted leaves no file, and the file that was at
    path as it was. A name that is there but no plain file (a device, a pipe) is written straight
    into: a plain file would take its place. The OSError of a failure names path."""
    try:
        try:
            in_place = not stat.S_ISREG(os.stat(path).st_mode)
        except FileNotFoundError:
            in_place = False
        if in_place:
            with open(path, "wb") as file:
                write(file)
            return
        for number in itertools.count(1):
            temporary = path.with_name(f"{path.name}.{number}.tmp")
            try:
                file = _open_new(temporary)
                break
            except FileExistsError:
                if number == _TEMPORARIES_MAX:
                    raise
        try:
            with file:
                write(file)
            os.replace(temporary, path)
        except BaseException:
            with contextlib.suppress(OSError):
                os.remove(temporary)
            raise
    except OSError as error:
        if error.errno is None:
            raise OSError(f"cannot write {path}: {error}") from None
        raise OSError(error.errno, error.strerror, str(path)) from None


def save(path: PathText, picture: Union[Picture, Sequence[Picture]], seconds_per_frame: float = 0.1) -> None:
    """Writes ``picture`` (an RGB frame, a colour picture, a grey picture or a channel mask) to the
    file ``path`` (a str or a path) as PNG, JPEG, BMP or GIF, by its extension; a list of pictures
    becomes an animated GIF that shows each for ``seconds_per_frame`` seconds and loops.
    ArgumentError for another extension or a picture that is none; OSError, naming the file and
    the system's reason, when it cannot be written. The file is saved whole or not at all: written
    under a temporary name beside it (camera.png.1.tmp) and renamed when whole, so that a failed or
    interrupted save leaves no file, and a file that was there as it was."""
    path = Path(path)
    file_format = picture_format(path)
    if isinstance(picture, np.ndarray):
        image = _image(picture)
        _save_whole(path, lambda file: image.save(file, file_format))
        return
    if file_format != "GIF":
        raise ArgumentError(f"a list of pictures is saved as an animated GIF, not {path.suffix}")
    images = [_image(one) for one in picture]
    if not images:
        raise ArgumentError("an animated GIF needs at least one picture")
    if not seconds_per_frame > 0:
        raise ArgumentError(f"seconds_per_frame {seconds_per_frame} is not above 0")
    _save_whole(path, lambda file: images[0].save(file, "GIF", save_all=True, append_images=images[1:],
                                                  duration=max(1, round(seconds_per_frame * 1000)), loop=0))
