"""Devices for the tests, each at a loopback address of its own: the simulated device (kevusim),
and a scripted device that plays exact bytes on either port and records what the client sent."""
from __future__ import annotations

import itertools
import os
import socket
import subprocess
import threading
import time
from pathlib import Path
from typing import Iterator, List, Optional, Sequence, Union

TELEMETRY_PORT = 21001
RCODE_PORT = 21002

REPOSITORY = Path(__file__).resolve().parents[2]


def program(variable: str, name: str) -> str:
    """A program of the build: where the test run says, or the native build's."""
    return os.environ.get(variable) or str(REPOSITORY / "build" / "native" / "bin" / name)


KEVUSIM = program("KEVUSIM", "kevusim")
KEVU_TOOL = program("KEVU_TOOL", "kevu")

# 127.192.0.0 to 127.195.255.255: 16 addresses for each of 16384 process ids, the range that
# tests/addresses.txt gives these tests.
_ADDRESSES_PER_PROCESS = 16
_counter = itertools.count()


def test_addresses() -> Iterator[str]:
    """Loopback addresses of this process's own, a fresh one each time."""
    for index in _counter:
        slot = (os.getpid() % 16384) * _ADDRESSES_PER_PROCESS + index % _ADDRESSES_PER_PROCESS
        yield f"127.{192 + (slot >> 16)}.{(slot >> 8) & 255}.{slot & 255}"


_address_source = test_addresses()


def next_address() -> str:
    return next(_address_source)


class SimulatedDevice:
    """kevusim at an address of the test's own, stopped by its process id."""

    def __init__(self, image: Optional[Path] = None):
        self.image = image
        self.process: Optional[subprocess.Popen] = None
        self.address = ""
        # An address still held by an earlier device of this process is skipped for the next.
        for _ in range(_ADDRESSES_PER_PROCESS):
            self.address = next_address()
            command = [KEVUSIM, self.address] + (["--image", str(image)] if image is not None else [])
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            # It says where it serves once both ports listen.
            line = self.process.stdout.readline()
            if "serves at" in line:
                return
            self.process.wait()
        raise RuntimeError(f"kevusim did not start: {line}")

    def stop(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        if self.process is not None:
            self.process.stdout.close()

    def __enter__(self) -> "SimulatedDevice":
        return self

    def __exit__(self, *exception) -> None:
        self.stop()


class Expect:
    """The client must send exactly these bytes next."""

    def __init__(self, data: bytes):
        self.data = data


class Send:
    def __init__(self, data: bytes):
        self.data = data


class Close:
    """The device closes the connection."""


class Pause:
    """The device waits, as a slow link would make it seem to."""

    def __init__(self, seconds: float):
        self.seconds = seconds


class Hangup:
    """The device closes the connection, and the script goes on with the next client that connects."""


class Reached:
    """Nothing for the device to do: the test waits until the script has come this far."""

    def __init__(self) -> None:
        self.event = threading.Event()

    def wait(self, seconds: float = 60) -> bool:
        return self.event.wait(seconds)


class Gate:
    """The device waits here until the test opens the gate (for a minute at most)."""

    def __init__(self) -> None:
        self.event = threading.Event()

    def open(self) -> None:
        self.event.set()


Step = Union[Expect, Send, Close, Pause, Hangup, Reached, Gate]

GREETING = b"Nimbrel\0" + bytes([2, 51, 0, 0])


def telemetry_greeting(greeting: bytes = GREETING) -> List[Step]:
    return [Expect(b" "), Send(greeting)]


def value_query(name: str, value: bytes) -> List[Step]:
    query = b"PRINT:%d:" + name.encode() + b"\0"
    return [Expect(query), Send(query), Send(value + b"\0")]


def rcode_greeting(version: bytes = b"260") -> List[Step]:
    return value_query("NL_Version", version)


def reply(payload: bytes, length: Optional[int] = None) -> Send:
    """A telemetry reply: its length, least significant byte first, then the payload."""
    length = len(payload) if length is None else length
    return Send(length.to_bytes(4, "little", signed=True) + payload)


class _Port:
    """One port of a scripted device: it plays its script to the first client (to the next one after
    a Hangup), then records what else that client sends until it closes."""

    def __init__(self, address: str, port: int, script: Sequence[Step]):
        self.script = list(script)
        self.fault: Optional[str] = None
        self.rest = b""
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((address, port))
        self.listener.listen(1)
        self.listener.settimeout(10)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self) -> None:
        connection: Optional[socket.socket] = None
        try:
            for step in self.script:
                if isinstance(step, Reached):
                    step.event.set()
                    continue
                if isinstance(step, Gate):
                    step.event.wait(60)
                    continue
                if isinstance(step, Pause):
                    time.sleep(step.seconds)
                    continue
                if isinstance(step, (Close, Hangup)):
                    if connection is not None:
                        connection.close()
                        connection = None
                    if isinstance(step, Close):
                        return
                    continue
                connection = connection or self._accept()
                if connection is None:
                    return
                if isinstance(step, Send):
                    connection.sendall(step.data)
                    continue
                got = b""
                while len(got) < len(step.data):
                    piece = connection.recv(len(step.data) - len(got))
                    if not piece:
                        break
                    got += piece
                if got != step.data:
                    self.fault = f"expected {step.data!r}, got {got!r}"
                    return
            connection = connection or self._accept()
            while connection is not None:
                piece = connection.recv(4096)
                if not piece:
                    return
                self.rest += piece
        except OSError as error:
            self.fault = f"the connection failed: {error}"
        finally:
            if connection is not None:
                connection.close()

    def _accept(self) -> Optional[socket.socket]:
        """The next client's connection; None when none came (finish() wakes the wait)."""
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return None
        connection.settimeout(10)
        return connection

    def finish(self) -> None:
        # A shutdown wakes an accept that no client has come to.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.thread.join(timeout=15)
        self.listener.close()


class ScriptedDevice:
    """A device that plays a script on its telemetry port and, when given one, on its Rcode port;
    a port without a script has nothing listening."""

    def __init__(self, telemetry: Optional[Sequence[Step]], rcode: Optional[Sequence[Step]] = None):
        self.address = next_address()
        self.ports = {}
        for port, script in ((TELEMETRY_PORT, telemetry), (RCODE_PORT, rcode)):
            if script is not None:
                self.ports[port] = _Port(self.address, port, script)

    def finish(self) -> None:
        """Waits until each client has gone (the test closes its Device first)."""
        for port in self.ports.values():
            port.finish()

    def faults(self) -> List[str]:
        return [port.fault for port in self.ports.values() if port.fault is not None]

    def sent_after_script(self, port: int) -> bytes:
        return self.ports[port].rest

    def __enter__(self) -> "ScriptedDevice":
        return self

    def __exit__(self, *exception) -> None:
        self.finish()
