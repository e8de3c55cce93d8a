"""Finding and loading the kevu C library, and declaring its functions for ctypes."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct
import sys
from pathlib import Path
from typing import Optional

from .errors import OK, LibraryError, error_class

# The sizes and layouts of kevu.h.
FRAME_WIDTH = 176
FRAME_HEIGHT = 144
COLOR_MAP_WIDTH = 88
COLOR_MAP_HEIGHT = 72
COLOR_CHANNELS = 8
RAW_BLOCK_BYTES = 32000
ARRAY_FIRST = 21
ARRAY_LAST = 25
NAME_MAX = 246
LAYOUT_RGB = 0

ENVIRONMENT_VARIABLE = "KEVU_LIBRARY"
# The soname of the library whose functions _PROTOTYPES declares: another major version is another
# interface.
SYSTEM_LIBRARY = "libkevu.so.1"

_c_int_p = ctypes.POINTER(ctypes.c_int)

# Each function's result and arguments, as kevu.h declares them.
_PROTOTYPES = {
    "kevu_error_text": (ctypes.c_char_p, [ctypes.c_int]),
    "kevu_version": (ctypes.c_char_p, []),
    "kevu_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_void_p), _c_int_p]),
    "kevu_open_timeout": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_void_p),
                                         _c_int_p]),
    "kevu_set_timeout": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    "kevu_set_reconnect": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    "kevu_reconnects": (ctypes.c_int, [ctypes.c_void_p]),
    "kevu_cancel": (ctypes.c_int, [ctypes.c_void_p]),
    "kevu_resolve": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_void_p]),
    "kevu_close": (None, [ctypes.c_void_p]),
    "kevu_frame": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]),
    "kevu_color_map": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p]),
    "kevu_color_picture": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]),
    "kevu_raw_block": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, _c_int_p]),
    "kevu_value_text": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]),
    "kevu_variable": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, _c_int_p]),
    "kevu_send": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
    "kevu_receive": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]),
    "kevu_receive_text": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
    "kevu_receive_text_timeout": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]),
    "kevu_quiet_gap": (ctypes.c_int, [ctypes.c_void_p]),
    "kevu_purge": (ctypes.c_int, [ctypes.c_void_p]),
    "kevu_define_array": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]),
    "kevu_read_array": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int]),
}

_loaded: Optional[ctypes.CDLL] = None


def library_file_name(platform: str = sys.platform) -> str:
    """The library's file name on a platform: kevu.dll on Windows, libkevu.so elsewhere."""
    return "kevu.dll" if platform == "win32" else "libkevu.so"


def python_bits() -> int:
    """The width of this Python's pointers in bits: 32 or 64."""
    return struct.calcsize("P") * 8


def bundled_path() -> Path:
    """Where a wheel puts the library: beside the package's modules."""
    return Path(__file__).resolve().parent / library_file_name()


def binary_bits(path: Path) -> Optional[int]:
    """32 or 64 for an ELF or PE (Windows DLL) file, by its header; None for anything else."""
    try:
        with open(path, "rb") as file:
            head = file.read(64)
            if head[:4] == b"\x7fELF" and len(head) > 4:
                return {1: 32, 2: 64}.get(head[4])
            if head[:2] != b"MZ" or len(head) < 64:
                return None
            (pe_offset,) = struct.unpack_from("<I", head, 0x3C)
            file.seek(pe_offset)
            pe = file.read(6)
    except OSError:
        return None
    if len(pe) < 6 or pe[:4] != b"PE\0\0":
        return None
    (machine,) = struct.unpack_from("<H", pe, 4)
    # i386; x86-64, AArch64.
    return {0x014C: 32, 0x8664: 64, 0xAA64: 64}.get(machine)


def _loader_class() -> type:
    # On 32-bit Windows the functions are stdcall; everywhere else they are plain C functions.
    if sys.platform == "win32" and python_bits() == 32:
        return ctypes.WinDLL  # type: ignore[attr-defined]
    return ctypes.CDLL


def _system_library() -> Optional[str]:
    """The system's library as this platform's loader is asked for it: on Windows kevu.dll on the
    PATH (Python's own loader looks only beside python.exe and in the system's folders); elsewhere
    the soname, which the dynamic loader looks for as it does for a program linked with -lkevu."""
    if sys.platform == "win32":
        return ctypes.util.find_library("kevu")
    return SYSTEM_LIBRARY


def _system_places() -> str:
    if sys.platform == "win32":
        return "kevu.dll on the PATH"
    return (f"the system's {SYSTEM_LIBRARY} where the dynamic loader looks (LD_LIBRARY_PATH, then the folders "
            "of /etc/ld.so.cache, where Debian's package libkevu1 puts it)")


def load(environment: Optional[dict] = None) -> ctypes.CDLL:
    """Loads the library and declares its functions: the file KEVU_LIBRARY names when it is set,
    else the one inside the package (a wheel's), else the system's. LibraryError says what was
    looked for when none is found, and names the file that cannot serve."""
    environment = os.environ if environment is None else environment
    configured = environment.get(ENVIRONMENT_VARIABLE)
    if configured:
        return _load_file(Path(configured), f"{configured} (from {ENVIRONMENT_VARIABLE})")
    bundled = bundled_path()
    if bundled.is_file():
        return _load_file(bundled, f"{bundled} (inside the package)")
    system = _system_library()
    if system is None:
        raise LibraryError(f"the kevu library was not found: looked for {bundled} (inside the package) and for "
                           f"{_system_places()}; or set {ENVIRONMENT_VARIABLE} to the library's path")
    if sys.platform == "win32":
        return _load_file(Path(system), f"{system} (on the PATH)")
    try:
        loaded = _loader_class()(system)
    except OSError as error:
        raise LibraryError(f"the kevu library was not found: looked for {bundled} (inside the package) and for "
                           f"{_system_places()}, which said: {error}; or set {ENVIRONMENT_VARIABLE} to the "
                           "library's path") from None
    return _declared(loaded, f"the system's {system}")


def _load_file(path: Path, where: str) -> ctypes.CDLL:
    if not path.is_file():
        raise LibraryError(f"the kevu library was not found: looked for {where}")
    bits = binary_bits(path)
    if bits is not None and bits != python_bits():
        raise LibraryError(f"the kevu library {where} is a {bits}-bit library, but this Python is "
                           f"{python_bits()}-bit: it needs the {python_bits()}-bit {library_file_name()}")
    try:
        loaded = _loader_class()(str(path))
    except OSError as error:
        raise LibraryError(f"the kevu library {where} could not be loaded: {error}") from None
    return _declared(loaded, where)


def _declared(loaded: ctypes.CDLL, where: str) -> ctypes.CDLL:
    for name, (result, arguments) in _PROTOTYPES.items():
        try:
            function = getattr(loaded, name)
        except AttributeError:
            raise LibraryError(f"the library {where} lacks the function {name}: it is no kevu library") from None
        function.restype = result
        function.argtypes = arguments
    return loaded


def library() -> ctypes.CDLL:
    """The loaded library, loaded on first use."""
    global _loaded
    if _loaded is None:
        _loaded = load()
    return _loaded


def error_text(code: int) -> str:
    """The library's sentence for a result code."""
    return library().kevu_error_text(code).decode("ascii", "replace")


def check(code: int, doing: str, **details: object) -> None:
    """Raises the exception for a result code other than OK: its message is what was being done,
    then the library's sentence; details become attributes of the exception."""
    if code == OK:
        return
    text = error_text(code)
    error = error_class(code)(f"{doing}: {text}", code, text)
    for name, value in details.items():
        setattr(error, name, value)
    raise error
