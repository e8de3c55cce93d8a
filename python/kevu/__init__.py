"""Control and watch KEVU devices (small robots with a camera) from Python.

::

    import kevu

    with kevu.Device("127.0.0.1", rcode=True) as robot:
        picture = robot.frame()                  # numpy (144, 176, 3) uint8 RGB, top row first
        kevu.save("camera.png", picture)
        print(robot.variable("NL_Battery"))

The package calls the kevu C library (libkevu.so, or kevu.dll of this Python's bitness on
Windows) through ctypes. It is looked for beside the package, or where the environment variable
KEVU_LIBRARY points.

Every failure raises a KevuError: ConnectError, VersionError, NoReplyError, ClosedError,
BadReplyError, NotReadyError, NoRcodeError, NetworkError, ArgumentError or LibraryError, each
carrying the library's sentence for its cause."""
from __future__ import annotations

from . import _library
from ._library import (ARRAY_FIRST, ARRAY_LAST, COLOUR_MAP_HEIGHT, COLOUR_MAP_WIDTH, FRAME_HEIGHT,
                       FRAME_WIDTH)
from .device import Device
from .errors import (ArgumentError, BadReplyError, ClosedError, ConnectError, KevuError, LibraryError,
                     NetworkError, NoRcodeError, NoReplyError, NotReadyError, VersionError)
from .pictures import channel_mask, colour_picture, save

__version__ = "1.1.0"


def library_version() -> str:
    """The version of the kevu C library in use, such as "1.1.0"."""
    return _library.library().kevu_version().decode("ascii", "replace")


__all__ = [
    "Device", "save", "colour_picture", "channel_mask", "library_version",
    "KevuError", "ArgumentError", "BadReplyError", "ClosedError", "ConnectError", "LibraryError",
    "NetworkError", "NoRcodeError", "NoReplyError", "NotReadyError", "VersionError",
    "FRAME_WIDTH", "FRAME_HEIGHT", "COLOUR_MAP_WIDTH", "COLOUR_MAP_HEIGHT", "ARRAY_FIRST", "ARRAY_LAST",
]
