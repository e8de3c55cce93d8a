"""Control and watch KEVU devices (small robots with a camera) from Python.

::

    import kevu

    with kevu.Device("127.0.0.1", rcode=True) as robot:
        picture = robot.frame()                  # numpy (144, 176, 3) uint8 RGB, top row first
        kevu.save("camera.png", picture)
        print(robot.variable("NL_Battery"))

The package calls the kevu C library (libkevu.so, or kevu.dll of this Python's bitness on
Windows) through ctypes: the file the environment variable KEVU_LIBRARY names, else the one inside
the package (a wheel's), else the system's (libkevu.so.1 where the dynamic loader looks; kevu.dll
on the PATH). It needs numpy and Pillow (Debian's python3-numpy and python3-pil); without
them, using the package raises ImportError with one sentence that says what to install.

Every failure raises a KevuError: ConnectError, VersionError, NoReplyError, ClosedError, CancelledError,
BadReplyError, RefusedError, NotReadyError, NoRcodeError, NetworkError, SocketsError, OutOfMemoryError,
FileWriteError, ArgumentError or LibraryError, each carrying the library's sentence for its cause."""
from __future__ import annotations

from . import _library
from ._library import (ARRAY_FIRST, ARRAY_LAST, COLOR_CHANNELS, COLOR_MAP_HEIGHT, COLOR_MAP_WIDTH, FRAME_HEIGHT,
                       FRAME_WIDTH)
from ._requirements import missing_requirement
from .errors import (ArgumentError, BadReplyError, CancelledError, ClosedError, ConnectError, FileWriteError, KevuError, LibraryError,
                     NetworkError, NoRcodeError, NoReplyError, NotReadyError, OutOfMemoryError, RefusedError, SocketsError,
                     VersionError)

__version__ = "1.2.0"

_MISSING = missing_requirement()
if _MISSING is None:
    from .device import Device
    from .pictures import channel_mask, color_picture, save
else:
    def __getattr__(name: str):
        # What needs numpy or Pillow says what to install, instead of a traceback deep in an import.
        if name in ("Device", "channel_mask", "color_picture", "save"):
            raise ImportError(_MISSING)
        raise AttributeError(f"module 'kevu' has no attribute {name!r}")


def library_version() -> str:
    """The version of the kevu C library in use, such as "1.2.0"."""
    return _library.library().kevu_version().decode("ascii", "replace")


__all__ = [
    "Device", "save", "color_picture", "channel_mask", "library_version",
    "KevuError", "ArgumentError", "BadReplyError", "CancelledError", "ClosedError", "ConnectError", "LibraryError",
    "NetworkError", "NoRcodeError", "NoReplyError", "NotReadyError", "RefusedError", "VersionError", "SocketsError",
    "OutOfMemoryError", "FileWriteError",
    "FRAME_WIDTH", "FRAME_HEIGHT", "COLOR_MAP_WIDTH", "COLOR_MAP_HEIGHT", "COLOR_CHANNELS", "ARRAY_FIRST", "ARRAY_LAST",
]
