"""The exceptions of the kevu package: KevuError and one subclass for each cause of failure that
a caller may want to catch on its own."""
from __future__ import annotations

from typing import Optional

# The result codes of kevu.h.
OK = 0
ERROR_ARGUMENT = -1
ERROR_ADDRESS = -2
ERROR_SYSTEM = -3
ERROR_REFUSED = -4
ERROR_UNREACHABLE = -5
ERROR_GREETING = -6
ERROR_VERSION = -7
ERROR_TIMEOUT = -8
ERROR_CLOSED = -9
ERROR_NETWORK = -10
ERROR_LENGTH = -11
ERROR_FRAME = -12
ERROR_NOT_READY = -13
ERROR_REPLY = -14
ERROR_NO_RCODE = -15
ERROR_MEMORY = -16
ERROR_FILE = -17
ERROR_HOST = -18
ERROR_CANCELLED = -19
ERROR_RCODE = -20


class KevuError(Exception):
    """A failure of the kevu library or of this package.

    ``message`` is what ``str()`` of the exception says: what was being done, then the library's
    sentence for the cause; ``code`` is the library's result code (a negative ``KEVU_ERROR_...``
    number) or None for a failure of the package itself; ``text`` is the library's sentence for
    it (the message itself when None). Each subclass below is made the same way."""

    def __init__(self, message: str, code: Optional[int] = None, text: Optional[str] = None):
        super().__init__(message)
        self.code = code
        self.text = message if text is None else text


class LibraryError(KevuError, OSError):
    """The kevu C library is missing, of the wrong bitness, or cannot be loaded."""


class ArgumentError(KevuError, ValueError):
    """An argument is refused before anything is sent: an address that is neither four
    dotted-decimal numbers nor a host name, a name that is no variable name, a picture of the
    wrong shape."""


class ConnectError(KevuError, ConnectionError):
    """The device cannot be reached: its host name is not known, nothing listens there, the
    address cannot be reached, or what answers is no KEVU telemetry server."""


class VersionError(KevuError):
    """The device's Rcode interpreter is too old; ``version`` is the NL_Version it reported (0
    when it reported none)."""

    version: int = 0


class NoReplyError(KevuError, TimeoutError):
    """No reply came within the library's receive window of 1 to 2 seconds (or the Device's
    timeout), or an earlier reply the Device was owed had not come, and nothing was sent."""


class ClosedError(KevuError, ConnectionError):
    """The connection is closed: the device closed or reset it, the library gave it up when a reply
    it owed never came, or the Device has been closed."""


class NetworkError(KevuError, OSError):
    """Another network failure."""


class BadReplyError(KevuError):
    """A reply that is not what was asked for: a wrong length, a camera frame without its magic
    word, or an Rcode answer that is no number or not the query's."""


class NotReadyError(KevuError):
    """The device had nothing ready, eleven times in a row."""


class NoRcodeError(KevuError):
    """The Device was opened without its Rcode channel (open it with ``rcode=True``)."""


class SocketsError(KevuError, OSError):
    """The system's sockets could not be used: they did not start, or no socket could be made."""


class OutOfMemoryError(KevuError, MemoryError):
    """The library found no memory for a new handle."""


class FileWriteError(KevuError, OSError):
    """The library could not write a file."""


class RefusedError(BadReplyError):
    """The Rcode interpreter refused what it was asked; the message quotes its answer, such as
    "ERROR: no variable NL_Foo"."""


class CancelledError(KevuError):
    """The call was cancelled (Device.cancel) before it ended; the Device stays usable."""


_CLASSES = {
    ERROR_ARGUMENT: ArgumentError,
    ERROR_ADDRESS: ArgumentError,
    ERROR_SYSTEM: SocketsError,
    ERROR_MEMORY: OutOfMemoryError,
    ERROR_FILE: FileWriteError,
    ERROR_REFUSED: ConnectError,
    ERROR_UNREACHABLE: ConnectError,
    ERROR_GREETING: ConnectError,
    ERROR_HOST: ConnectError,
    ERROR_VERSION: VersionError,
    ERROR_TIMEOUT: NoReplyError,
    ERROR_CLOSED: ClosedError,
    ERROR_NETWORK: NetworkError,
    ERROR_LENGTH: BadReplyError,
    ERROR_FRAME: BadReplyError,
    ERROR_REPLY: BadReplyError,
    ERROR_NOT_READY: NotReadyError,
    ERROR_NO_RCODE: NoRcodeError,
    ERROR_CANCELLED: CancelledError,
    ERROR_RCODE: RefusedError,
}


def error_class(code: int) -> type:
    """The exception class for a result code; KevuError for codes without one of their own."""
    return _CLASSES.get(code, KevuError)
