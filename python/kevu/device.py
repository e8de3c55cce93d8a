"""A KEVU device: its camera, its colour detection, its Rcode interpreter and its telemetry
arrays, through one handle of the kevu library."""
from __future__ import annotations

import ctypes
import functools
import math
import threading
from types import TracebackType
from typing import Any, Callable, Dict, Iterator, List, Optional, Sequence, Tuple, Type, Union

import numpy as np

from . import _library as lib
from . import _stopping
from .errors import (ERROR_RCODE, ERROR_REPLY, ERROR_TIMEOUT, ERROR_VERSION, ArgumentError, BadReplyError, ClosedError,
                     RefusedError)
from .pacing import paced
from .pictures import channel_mask, color_picture

Text = Union[str, bytes]

# Long enough for any value the interpreter prints; a longer reply string comes in pieces that
# reply() joins.
_TEXT_BYTES = 256
# One telemetry array variable's name is at most this long.
_ARRAY_NAME_MAX = 31


def _bytes_of(text: Text, what: str) -> bytes:
    """A text as the device's 8-bit characters; a NUL would cut it short, so it is refused."""
    if isinstance(text, str):
        try:
            data = text.encode("latin-1")
        except UnicodeEncodeError:
            raise ArgumentError(f"{what} {text!r} has characters outside 8 bits") from None
    elif isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    else:
        raise ArgumentError(f"{what} must be a str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise ArgumentError(f"{what} {text!r} holds a NUL character")
    return data


def _name_bytes(name: Text, limit: int) -> bytes:
    """A variable name: printable characters without blanks or ';', which would turn the query or
    the array's commands into other commands."""
    data = _bytes_of(name, "the variable name")
    if not data or len(data) > limit or any(b <= 0x20 or b >= 0x7F or b == ord(";") for b in data):
        raise ArgumentError(f"{name!r} is no variable name: 1 to {limit} printable characters, "
                            f"without blanks or ';'")
    return data


def _text_of(data: bytes) -> str:
    return data.decode("latin-1")


def _without_line_end(text: str) -> str:
    return text.rstrip("\r\n")


def _opened(library: ctypes.CDLL, address: bytes, rcode: bool, milliseconds: int) -> Tuple[int, Optional[int], int]:
    """Opens a handle: the result code, the handle (None on failure) and the Rcode version."""
    handle = ctypes.c_void_p()
    version = ctypes.c_int(0)
    code = library.kevu_open_timeout(address, 1 if rcode else 0, milliseconds, ctypes.byref(handle),
                                     ctypes.byref(version))
    return code, handle.value, version.value


def _one_exchange(method: Callable[..., Any]) -> Callable[..., Any]:
    """A method that makes one exchange of several calls of the library: no call of another
    thread comes between them."""
    @functools.wraps(method)
    def in_one_turn(self: "Device", *arguments: Any, **keywords: Any) -> Any:
        with self._lock:
            return method(self, *arguments, **keywords)
    return in_one_turn


def is_value_text(text: str) -> bool:
    """A variable's value as the interpreter prints it: decimal digits, with at most one sign."""
    digits = text[1:] if text[:1] in ("+", "-") else text
    return digits.isdigit() and digits.isascii()


# The longest timeout kevu.h takes: a day.
_TIMEOUT_MAX_SECONDS = 86400


# The wait of kevu_receive_text_timeout that is the Device's own: its window, or its timeout.
_WAIT_WINDOW = -1


def _timeout_milliseconds(timeout: Optional[float], what: str = "timeout", window: int = 0) -> int:
    """A Device's timeout (or another wait) in seconds as kevu.h takes it: None for the library's
    windows."""
    if timeout is None:
        return window
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not 0 < timeout <= _TIMEOUT_MAX_SECONDS:
        raise ArgumentError(f"{what} {timeout!r}: a number of seconds above 0, at most {_TIMEOUT_MAX_SECONDS}")
    return max(1, round(timeout * 1000))


class Device:
    """An open KEVU device: its telemetry server, and its Rcode interpreter when opened with
    ``rcode=True``.

    ::

        with kevu.Device("127.0.0.1", rcode=True) as robot:
            picture = robot.frame()
            battery = robot.variable("NL_Battery")

    The address is four dotted-decimal numbers ("192.168.0.10") or a host name ("robot.local",
    "localhost"), which the system's resolver turns into its first IPv4 address. Opening raises
    ConnectError when the name is not known or no KEVU device answers, VersionError when its Rcode
    interpreter is too old, ArgumentError for a text that is no address: one that reads as a
    number ("127.1", "300.1.1.1") must be exactly four numbers from 0 to 255. Any number of
    Devices may be open at once; one Device is used by one thread at a time. A failed call leaves
    the Device open: try again, or close it; a closed Device raises ClosedError.

    Every wait for a reply lasts 1 to 2 seconds; ``timeout`` (in seconds, up to a day) gives every
    call, the opening's handshakes among them, one deadline for all of its waits instead, for a
    link slower than that (a VPN, a congested access point, a round trip over a second). A reply
    that comes too late for its call is taken and thrown away by the next one, never returned as
    its answer.

    With ``reconnect=True`` the Device heals: the next call of a channel whose connection was lost
    (the device closed or reset it, or a reply owed past hope made the library give it up) connects
    it again first, greeting, version check and telemetry arrays as on opening, then makes its
    exchange; tries are spaced 0, 0.5, 1, 2 then every 4 seconds across calls. ``reconnects``
    counts them. Without it a lost connection fails every call of its channel with ClosedError.

    Any call can be stopped: ``cancel()`` from another thread makes it raise CancelledError, and
    Ctrl-C (SIGINT) raises KeyboardInterrupt from a call of the main thread within a fraction of a
    second, however long the call would have waited. Either way the Device stays usable."""

    def __init__(self, address: str, rcode: bool = False, timeout: Optional[float] = None, reconnect: bool = False):
        # A handle is for one thread at a time: each call, and the closing, holds it. Reentrant, so
        # that a signal handler that closes the Device during a call of the same thread can.
        self._lock = threading.RLock()
        self.address = address
        self.rcode = bool(rcode)
        #: Whether a lost connection is made again by the next call (``reconnect=True``).
        self.reconnect = bool(reconnect)
        milliseconds = _timeout_milliseconds(timeout)
        #: The NL_Version the Rcode interpreter reported when opened with rcode=True, else 0.
        self.rcode_version = 0
        self._handle: Optional[int] = None
        self._arrays: Dict[int, Tuple[str, ...]] = {}
        address_bytes = _bytes_of(address, "the address")
        library = lib.library()
        code, handle, version = _stopping.opening(lambda: _opened(library, address_bytes, self.rcode, milliseconds),
                                                  lambda opened: library.kevu_close(opened[1]))
        doing, details = f"cannot open the device at {address}", {}
        # A too old interpreter's version goes with its error, so that a message can name it.
        if code == ERROR_VERSION:
            doing, details = f"{doing} (its NL_Version is {version})", {"version": version}
        lib.check(code, doing, **details)
        self._handle = handle
        self.rcode_version = version
        if self.reconnect:
            lib.check(lib.library().kevu_set_reconnect(handle, 1), f"cannot make the Device at {address} reconnect")

    # ---- Opening and closing ----

    def close(self) -> None:
        """Closes both connections; closing again does nothing. A call of another thread in
        progress is stopped first (it raises CancelledError)."""
        _stopping.cancel(self)
        with self._lock:
            handle = _stopping.take_handle(self)
            if handle is not None:
                lib.library().kevu_close(handle)

    @property
    def closed(self) -> bool:
        """True once close() has been called."""
        return self._handle is None

    def __enter__(self) -> "Device":
        """The Device itself, for a ``with`` block, which closes it at its end."""
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        """Closes the Device at the end of a ``with`` block. ``kind``, ``value`` and ``traceback``
        are the exception that ends the block, if one does, which goes on from it."""
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else ("open with Rcode" if self.rcode else "open")
        return f"<kevu.Device {self.address} {state}>"

    def _open_handle(self, doing: str) -> int:
        if self._handle is None:
            raise ClosedError(f"{doing}: the Device at {self.address} has been closed")
        return self._handle

    def _call(self, function: Callable[..., int], handle: int, *arguments: Any) -> int:
        """A function of the library called on this Device's handle, one call at a time whatever
        the threads, so that cancel() and Ctrl-C stop it; its result code."""
        with self._lock:
            # Closed by another thread while this one waited for its turn.
            if self._handle is None:
                raise ClosedError(f"the Device at {self.address} has been closed")
            return _stopping.call(self, function, handle, *arguments)

    # ---- Healing and stopping ----

    @property
    def reconnects(self) -> int:
        """How many times the Device's connections have been made again (``reconnect=True``), both
        channels counted."""
        with self._lock:
            return lib.library().kevu_reconnects(self._open_handle("reconnects"))

    def cancel(self) -> None:
        """Stops the call in progress on this Device, from another thread: within 50 ms it raises
        CancelledError in the thread that made it, and the Device stays usable (a reply the call was
        owed is taken and thrown away by the next call). With no call in progress, or on a closed
        Device, nothing happens."""
        _stopping.cancel(self)

    # ---- Pictures ----

    def frame(self) -> np.ndarray:
        """Fetches the camera picture: shape (144, 176, 3), uint8, red, green, blue, top row first.
        The 16 leftmost pixels of its bottom row are always black: the library clears them, as
        every KEVU client does, whatever the camera sent there (the colour-detection map's first
        16 cells of its bottom row are likewise always 0)."""
        picture = np.empty((lib.FRAME_HEIGHT, lib.FRAME_WIDTH, 3), dtype=np.uint8)
        handle = self._open_handle("frame")
        lib.check(self._call(lib.library().kevu_frame, handle, picture.ctypes.data, lib.LAYOUT_RGB),
                  f"cannot fetch a camera frame from {self.address}")
        return picture

    def frames(self, every: float = 0.1, count: Optional[int] = None) -> Iterator[np.ndarray]:
        """Camera pictures one after another, one every `every` seconds from the first, `count` of
        them or for as long as the loop goes on (None)::

            for picture in robot.frames(every=0.5, count=10):
                ...

        The pictures keep to the clock, not to one another: a slow fetch does not push the next one
        later, and a loop body slower than the pace skips the times it missed instead of hurrying
        to catch up. every=0 fetches as fast as the device answers."""
        if not isinstance(every, (int, float)) or not 0 <= every < math.inf:
            raise ArgumentError(f"frames: every={every!r} is not a number of seconds of 0 or more")
        if count is not None and (not isinstance(count, int) or count < 0):
            raise ArgumentError(f"frames: count={count!r} is not None or a whole number of 0 or more")
        self._open_handle("frames")
        for _ in paced(every, count):
            yield self.frame()

    def color_map(self) -> np.ndarray:
        """Fetches the colour-detection map: shape (72, 88), uint8, top row first; bit n of a cell is
        set when detection channel n (0 to 7) sees its colour there. The first 16 cells of the
        bottom row are always 0."""
        color_map = np.empty((lib.COLOR_MAP_HEIGHT, lib.COLOR_MAP_WIDTH), dtype=np.uint8)
        handle = self._open_handle("color_map")
        lib.check(self._call(lib.library().kevu_color_map, handle, color_map.ctypes.data),
                  f"cannot fetch the colour-detection map from {self.address}")
        return color_map

    def color_picture(self) -> np.ndarray:
        """Fetches the colour-detection map and draws it as the merged colour picture: shape
        (72, 88, 3), uint8 RGB (see kevu.color_picture)."""
        return color_picture(self.color_map())

    def channel_mask(self, channel: int) -> np.ndarray:
        """Fetches the colour-detection map and gives one channel of it: shape (72, 88), bool,
        True where channel (0 to 7) sees its colour."""
        return channel_mask(self.color_map(), channel)

    def raw_block(self) -> bytes:
        """Fetches a raw block of 16 to 32000 bytes."""
        block = ctypes.create_string_buffer(lib.RAW_BLOCK_BYTES)
        length = ctypes.c_int(0)
        handle = self._open_handle("raw_block")
        lib.check(self._call(lib.library().kevu_raw_block, handle, block, ctypes.byref(length)),
                  f"cannot fetch a raw block from {self.address}")
        return block.raw[:length.value]

    # ---- The Rcode interpreter ----

    def value(self, name: Text) -> str:
        """The value of the Rcode variable ``name`` (a str or bytes of 1 to 246 printable characters,
        without blanks or ';') as the interpreter prints it, such as "8199". RefusedError, quoting
        the interpreter's answer, when it refuses (a variable it does not know)."""
        name_bytes = _name_bytes(name, lib.NAME_MAX)
        answer = self._answer(name_bytes)
        if not answer.startswith("ERROR"):
            return answer
        error = RefusedError(f"cannot read {_text_of(name_bytes)} from {self.address}: the Rcode interpreter "
                             f"answers {answer!r}", ERROR_RCODE, lib.error_text(ERROR_RCODE))
        #: The interpreter's answer, in its words.
        error.answer = answer
        raise error

    def _answer(self, name_bytes: bytes) -> str:
        """The interpreter's answer to a value query: the value, or its refusal ("ERROR...")."""
        text = ctypes.create_string_buffer(_TEXT_BYTES)
        handle = self._open_handle("value")
        code = self._call(lib.library().kevu_value_text, handle, name_bytes, text, _TEXT_BYTES)
        if code != ERROR_RCODE:
            lib.check(code, f"cannot read {_text_of(name_bytes)} from {self.address}")
        return _text_of(text.value)

    def variable(self, name: Text) -> int:
        """The value of the Rcode variable ``name`` (as value() takes it) as a number: a signed
        16-bit word, as the interpreter keeps it. RefusedError, quoting the interpreter's answer,
        when it refuses; BadReplyError when its answer is no number."""
        name_bytes = _name_bytes(name, lib.NAME_MAX)
        value = ctypes.c_int(0)
        handle = self._open_handle("variable")
        code = self._call(lib.library().kevu_variable, handle, name_bytes, ctypes.byref(value))
        if code == ERROR_RCODE:
            # The refusal in the interpreter's words, for the message.
            self.value(name)
        lib.check(code, f"cannot read {_text_of(name_bytes)} from {self.address}")
        return value.value

    @_one_exchange
    def set(self, name: Text, value: int) -> None:
        """Sets an Rcode variable to a number (a signed 16-bit word: -32768 to 32767), as
        ``SET name value`` does, and waits for the interpreter's answer; BadReplyError when it
        refuses."""
        name_bytes = _name_bytes(name, lib.NAME_MAX)
        if isinstance(value, bool) or not isinstance(value, int) or not -32768 <= value <= 32767:
            raise ArgumentError(f"set: the value {value!r} of {_text_of(name_bytes)} is not a whole number "
                                f"from -32768 to 32767")
        command = b"SET " + name_bytes + b" " + str(value).encode("ascii")
        handle = self._open_handle("set")
        lib.check(self._call(lib.library().kevu_purge, handle), "set")
        lib.check(self._call(lib.library().kevu_send, handle, command),
                  f"cannot set {_text_of(name_bytes)} on {self.address}")
        # The interpreter answers with its echo of the command, then OK or why not.
        echo = self.reply()
        answer = self.reply() if echo == _text_of(command) else echo
        if answer != "OK":
            refused = RefusedError if answer.startswith("ERROR") else BadReplyError
            raise refused(f"cannot set {_text_of(name_bytes)} on {self.address}: the Rcode interpreter "
                          f"answers {answer!r}", ERROR_REPLY, "the Rcode interpreter refused the command")

    def send(self, command: Text) -> None:
        """Sends an Rcode command as it is (its text and a NUL); read what it answers with
        replies() (or reply() for one string at a time)."""
        command_bytes = _bytes_of(command, "the command")
        handle = self._open_handle("send")
        lib.check(self._call(lib.library().kevu_send, handle, command_bytes),
                  f"cannot send {command!r} to {self.address}")

    @_one_exchange
    def reply(self) -> str:
        """Receives the next reply string of the Rcode interpreter, without its NUL and its line
        end, as value() gives a value. NoReplyError when none comes within the receive window."""
        string = self._reply_within(_WAIT_WINDOW)
        if string is None:
            lib.check(ERROR_TIMEOUT, f"no reply string from {self.address}")
        return string

    @_one_exchange
    def replies(self, wait: Optional[float] = None) -> List[str]:
        """Receives the reply strings of an answer as fast as they come, each without its line end:
        the first within the receive window (1 to 2 seconds, or the Device's timeout), or within
        `wait` seconds for a command whose answer comes later (up to a day); the rest until the
        Device's quiet gap passes without another (twice the longest time the interpreter took to
        answer its queries on this link, at least 50 ms). A string that comes after the gap is the
        next call's. An empty list when no first string came."""
        strings = []
        string = self._reply_within(_timeout_milliseconds(wait, "replies: wait", _WAIT_WINDOW))
        while string is not None:
            strings.append(string)
            handle = self._open_handle("replies")
            string = self._reply_within(self._call(lib.library().kevu_quiet_gap, handle))
        return strings

    def _reply_within(self, milliseconds: int) -> Optional[str]:
        """The next reply string, once it has begun within milliseconds (_WAIT_WINDOW: the
        window); None when none has."""
        handle = self._open_handle("reply")
        text = ctypes.create_string_buffer(_TEXT_BYTES)
        pieces = []
        # A piece that fills the buffer has more behind it, its NUL at least, which has the time of
        # any reply; the string ends with a shorter one.
        while True:
            code = self._call(lib.library().kevu_receive_text_timeout, handle, text, _TEXT_BYTES, milliseconds)
            if code == ERROR_TIMEOUT and not pieces:
                return None
            lib.check(code, f"no reply string from {self.address}")
            pieces.append(text.value)
            if len(text.value) < _TEXT_BYTES - 1:
                return _without_line_end(_text_of(b"".join(pieces)))
            milliseconds = _WAIT_WINDOW

    def receive(self, size: int) -> bytes:
        """Receives exactly size bytes of the interpreter's replies, NULs included."""
        if size < 0:
            raise ArgumentError(f"receive: size {size} is below 0")
        buffer = ctypes.create_string_buffer(max(size, 1))
        handle = self._open_handle("receive")
        lib.check(self._call(lib.library().kevu_receive, handle, buffer, size),
                  f"cannot receive {size} bytes from {self.address}")
        return buffer.raw[:size]

    def purge(self) -> None:
        """Throws away what has arrived on both connections and not been read."""
        lib.check(self._call(lib.library().kevu_purge, self._open_handle("purge")), "purge")

    # ---- Telemetry arrays ----

    @_one_exchange
    def define_array(self, number: int, names: Sequence[str]) -> None:
        """Declares telemetry array ``number`` (21 to 25) over the Rcode variables ``names`` (a
        sequence of 1 to 16000 names, each of 1 to 31 printable characters without blanks or ';',
        none twice), so that read_array(number) gives their values together. Needs the Rcode channel. Each name is
        first asked of the interpreter: one it does not know raises BadReplyError in its own
        words, and nothing is declared (the device would read it as 0). Then the array's own
        variable is asked after, so that the array can be read as soon as this returns; an array
        the interpreter did not take raises BadReplyError in its words too."""
        if isinstance(names, (str, bytes)):
            raise ArgumentError("define_array: names must be a sequence of names, not one text")
        self._check_array_number(number)
        if not 1 <= len(names) <= lib.RAW_BLOCK_BYTES // 2:
            raise ArgumentError(f"define_array: {len(names)} names; an array has 1 to {lib.RAW_BLOCK_BYTES // 2}")
        name_bytes = [_name_bytes(name, _ARRAY_NAME_MAX) for name in names]
        if len(set(name_bytes)) != len(name_bytes):
            raise ArgumentError("define_array: a name comes twice; each element's value is read back under its name")
        handle = self._open_handle("define_array")
        for name in name_bytes:
            answer = self._answer(name)
            if not is_value_text(answer):
                raise (RefusedError if answer.startswith("ERROR") else BadReplyError)(f"cannot define telemetry array {number} on {self.address}: the Rcode interpreter "
                                    f"does not know {_text_of(name)}: it answers {answer!r}", ERROR_REPLY,
                                    "the Rcode interpreter does not know the variable")
        lib.check(self._call(lib.library().kevu_define_array, handle, number, b";".join(name_bytes), len(name_bytes)),
                  f"cannot define telemetry array {number} on {self.address}")
        # The interpreter answers in turn: once it has answered a query of the array's variable, it
        # has taken the whole declaration, and the first read finds the array however busy it is.
        variable = f"_telem_array{number}"
        answer = self._answer(variable.encode("ascii"))
        if not is_value_text(answer):
            raise (RefusedError if answer.startswith("ERROR") else BadReplyError)(f"cannot define telemetry array {number} on {self.address}: the Rcode interpreter "
                                f"did not take it: asked after {variable}, it answers {answer!r}", ERROR_REPLY,
                                "the Rcode interpreter did not take the array")
        self._arrays[number] = tuple(_text_of(name) for name in name_bytes)

    def read_array(self, number: int) -> Dict[str, int]:
        """Reads telemetry array number, as defined with define_array on this Device: each
        variable's name and its value (signed 16 bits), in the order defined."""
        self._check_array_number(number)
        names = self._arrays.get(number)
        if names is None:
            raise ArgumentError(f"read_array: telemetry array {number} has not been defined on this Device")
        values = (ctypes.c_short * len(names))()
        handle = self._open_handle("read_array")
        lib.check(self._call(lib.library().kevu_read_array, handle, number, values, len(names)),
                  f"cannot read telemetry array {number} from {self.address}")
        return dict(zip(names, values))

    @staticmethod
    def _check_array_number(number: int) -> None:
        if not isinstance(number, int) or not lib.ARRAY_FIRST <= number <= lib.ARRAY_LAST:
            raise ArgumentError(f"telemetry array {number!r}: "
                                f"arrays are numbered {lib.ARRAY_FIRST} to {lib.ARRAY_LAST}")
