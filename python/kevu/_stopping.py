"""Stopping a call of the library before it ends: Device.cancel() from another thread, and Ctrl-C.

While the main thread waits inside the library (the GIL released), Python's own SIGINT handler only
sets a flag, which the interpreter reads once the call returns: up to 24 s later. It also writes
the signal's number to the signal wakeup fd, which works whatever the main thread is doing. So the
first call from the main thread makes one end of a socket pair that wakeup fd, when no other is
set (asyncio's, say, is left alone, and Ctrl-C then takes effect when the call returns, as it
always did), and a daemon thread, the watcher, reads the other end. On SIGINT's number the
watcher cancels the main thread's call (kevu_cancel); the call comes back with
KEVU_ERROR_CANCELLED, the pending handlers run there and then (PyErr_CheckSignals), and the
KeyboardInterrupt of Python's handler goes up from the call. A handler of the program's own runs
as promptly; when it returns instead of raising, the call goes on (it is made again, the handle
being in step), as Python's own blocking calls go on after a handler.

Every call is registered while it runs. kevu_cancel stops only a call that has begun inside the
library, and a call is registered a moment before it gets there, so the watcher cancels each
stopped call again every 20 ms until it has ended. A cancel that comes just as its call ends may
stop the next call of the same Device instead; a call stopped that nobody asked to stop is made
again. kevu_cancel on a freed handle would be a use after free: it is only given the handle of a
Device that is open, under the lock that close() takes to clear it.

Opening makes no handle until it is over and cannot be cancelled: on the main thread it runs on a
thread of its own while the main thread waits, which the watcher wakes on SIGINT; a handle made
after the wait was given up is closed when it comes."""
from __future__ import annotations

import contextlib
import ctypes
import os
import signal
import socket
import sys
import threading
from typing import Any, Callable, Dict, Optional, Tuple, TypeVar

from . import _library as lib
from .errors import ERROR_CANCELLED

T = TypeVar("T")

# How soon a stopped call that is still running is cancelled again: the library's own slice.
_REPEAT_SECONDS = 0.02
# What a thread writes to wake the watcher: no signal has the number 0.
_WAKE = b"\0"

_check_signals = ctypes.pythonapi.PyErr_CheckSignals
_check_signals.restype = ctypes.c_int
_check_signals.argtypes = []


class _Call:
    """A call in progress: on a Device's handle, or the wait for an opening (device None, woken
    the Event that ends the wait)."""

    __slots__ = ("device", "woken", "main", "interrupted", "cancelled")

    def __init__(self, device: Any, woken: Optional[threading.Event], main: bool):
        self.device = device
        self.woken = woken
        self.main = main
        # Stopped for SIGINT; stopped by Device.cancel().
        self.interrupted = False
        self.cancelled = False

    def stop(self) -> None:
        """Under the lock, so that the Device cannot be closed meanwhile."""
        if self.woken is not None:
            self.woken.set()
        elif self.device._handle is not None:
            lib.library().kevu_cancel(self.device._handle)


class _Opening:
    """An opening on a thread of its own: what it made, or the exception it raised; what it made
    after it was given up is discarded."""

    def __init__(self, make: Callable[[], T], discard: Callable[[T], None]):
        self.make = make
        self.discard = discard
        self.done = threading.Event()
        self.lock = threading.Lock()
        self.outcome: Optional[Tuple[Any, Optional[BaseException]]] = None
        self.abandoned = False

    def run(self) -> None:
        try:
            outcome = (self.make(), None)
        except BaseException as error:  # handed over to the thread that waits
            outcome = (None, error)
        with self.lock:
            if not self.abandoned:
                self.outcome = outcome
                self.done.set()
                return
        if outcome[1] is None:
            self.discard(outcome[0])

    def finished(self) -> Optional[Tuple[Any, Optional[BaseException]]]:
        """The outcome once the opening is over; else None, and the next wait waits again."""
        with self.lock:
            if self.outcome is None:
                self.done.clear()
            return self.outcome

    def abandon(self) -> None:
        with self.lock:
            self.abandoned = True
            outcome, self.outcome = self.outcome, None
        if outcome is not None and outcome[1] is None:
            self.discard(outcome[0])


def _write_to(fd: int, data: bytes) -> None:
    """Writes to a wakeup fd of another's: a socket on Windows, any fd elsewhere."""
    with contextlib.suppress(OSError):
        if sys.platform == "win32":
            other = socket.socket(fileno=fd)
            try:
                other.send(data)
            finally:
                other.detach()
        else:
            os.write(fd, data)


def _take_wakeup_fd(writer: socket.socket) -> bool:
    """Makes writer the signal wakeup fd when no other is set, and says whether it did. Finding out
    means setting one: a throwaway pair's end is set first, so that the byte of a signal that comes
    meanwhile is passed on to whichever fd stays set instead of being lost."""
    probe_reader, probe_writer = socket.socketpair()
    with probe_reader, probe_writer:
        probe_reader.setblocking(False)
        probe_writer.setblocking(False)
        try:
            previous = signal.set_wakeup_fd(probe_writer.fileno(), warn_on_full_buffer=False)
        except ValueError:  # not the main thread of the main interpreter
            return False
        taken = previous == -1
        if not taken:
            try:
                # Set back with Python's own warn_on_full_buffer, its owner's being unknown.
                signal.set_wakeup_fd(previous)
            except (OSError, ValueError):  # closed by its owner without being unset
                taken = True
        if taken:
            signal.set_wakeup_fd(writer.fileno(), warn_on_full_buffer=False)
        try:
            caught = probe_reader.recv(256)
        except OSError:
            caught = b""
        if caught:
            _write_to(writer.fileno() if taken else previous, caught)
    return taken


class _Stopper:
    """The calls in progress, the watcher and the wakeup fd of one process."""

    def __init__(self) -> None:
        # Held to cancel a Device's handle and to clear it on closing. Reentrant: a Device's
        # __del__ (close) may run on any thread, the watcher's among them, whenever the collector
        # runs, also while this is held.
        self.lock = threading.RLock()
        # The calls in progress by thread, each entry written only by its own thread (dict
        # operations are atomic): a thread makes one call at a time, and one it begins replaces any
        # that an exception at the wrong moment left behind.
        self.calls: Dict[int, _Call] = {}
        self.main = threading.main_thread().ident
        self.pair: Optional[Tuple[socket.socket, socket.socket]] = None
        self.tried_main = False
        self.signals_reach_us = False

    def start(self, main: bool) -> None:
        with self.lock:
            if self.pair is None:
                reader, writer = socket.socketpair()
                writer.setblocking(False)
                self.pair = (reader, writer)
                threading.Thread(target=self._watch, args=(reader,), name="kevu watcher", daemon=True).start()
            if main and not self.tried_main:
                self.tried_main = True
                self.signals_reach_us = _take_wakeup_fd(self.pair[1])

    def _watch(self, reader: socket.socket) -> None:
        while True:
            calls = list(self.calls.values())
            reader.settimeout(_REPEAT_SECONDS if any(call.interrupted or call.cancelled for call in calls) else None)
            try:
                data = reader.recv(256)
            except socket.timeout:
                data = _WAKE
            except OSError:
                return
            if not data:
                return
            interrupt = signal.SIGINT in data
            with self.lock:
                for call in list(self.calls.values()):
                    if interrupt and call.main:
                        call.interrupted = True
                    if call.interrupted or call.cancelled:
                        call.stop()

    def waiting(self, thread: int, call: _Call, wait: Callable[..., T], *arguments: Any) -> T:
        """wait(*arguments) with the call registered."""
        calls = self.calls
        try:
            calls[thread] = call
            if call.main:
                # A signal that came before the call was registered reached no one: its handler runs now.
                _check_signals()
            return wait(*arguments)
        finally:
            if calls.get(thread) is call:
                del calls[thread]

    def opening(self, make: Callable[[], T], discard: Callable[[T], None]) -> T:
        thread = threading.get_ident()
        if thread != self.main:
            return make()
        self.start(True)
        if not self.signals_reach_us:
            return make()
        opening = _Opening(make, discard)
        threading.Thread(target=opening.run, name="kevu opening", daemon=True).start()
        try:
            while True:
                self.waiting(thread, _Call(None, opening.done, True), opening.done.wait)
                outcome = opening.finished()
                if outcome is not None:
                    value, error = outcome
                    if error is not None:
                        raise error
                    return value
                _check_signals()
        except BaseException:
            opening.abandon()
            raise

    def cancel(self, device: Any) -> None:
        with self.lock:
            calls = [call for call in list(self.calls.values()) if call.device is device]
            for call in calls:
                call.cancelled = True
                call.stop()
        if calls and self.pair is not None:
            with contextlib.suppress(OSError):
                self.pair[1].send(_WAKE)

    def take_handle(self, device: Any) -> Optional[int]:
        with self.lock:
            handle, device._handle = device._handle, None
        return handle

    def forget(self) -> None:
        """In a forked child, where the watcher is not (and the lock may be held for ever): the
        wakeup fd is given up and the next call starts afresh."""
        if self.signals_reach_us:
            with contextlib.suppress(ValueError):
                signal.set_wakeup_fd(-1)
        if self.pair is not None:
            for end in self.pair:
                end.close()


_stopper = _Stopper()


def _after_fork_in_child() -> None:
    global _stopper
    _stopper.forget()
    _stopper = _Stopper()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


def call(device: Any, function: Callable[..., int], *arguments: Any) -> int:
    """Calls a function of the library on device's handle (among the arguments) so that
    cancel(device) and Ctrl-C stop it; its result code. Ctrl-C raises KeyboardInterrupt from it (or
    whatever the program's own SIGINT handler raises); a handler that returns lets it go on."""
    # Every call of the package comes through here: its work is kept short.
    stopper = _stopper
    thread = threading.get_ident()
    main = thread == stopper.main
    if stopper.pair is None or (main and not stopper.tried_main):
        stopper.start(main)
    while True:
        stopping = _Call(device, None, main)
        code = stopper.waiting(thread, stopping, function, *arguments)
        if code != ERROR_CANCELLED:
            return code
        if main:
            _check_signals()
        # Interrupted, and the handlers returned; or stopped by a cancel that was meant for the
        # call before, which had just ended: the call is made again (unless a handler closed the
        # Device).
        if stopping.cancelled or device._handle is None:
            return code


def opening(make: Callable[[], T], discard: Callable[[T], None]) -> T:
    """What make() gives, the opening of a handle; on the main thread Ctrl-C stops the wait for it,
    and discard() is given what it makes after that."""
    return _stopper.opening(make, discard)


def cancel(device: Any) -> None:
    """Stops the call in progress on device, on whichever thread: it returns KEVU_ERROR_CANCELLED.
    With no call in progress, nothing happens."""
    _stopper.cancel(device)


def take_handle(device: Any) -> Optional[int]:
    """device._handle, cleared: a closing Device's, which no cancel can reach any more."""
    return _stopper.take_handle(device)
