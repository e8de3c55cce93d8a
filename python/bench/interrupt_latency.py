"""How long Ctrl-C takes to raise KeyboardInterrupt from a call that waits on a silent device: a
raw block fetch the device never answers, and an opening it never greets, each with a timeout of
60 s. A program of its own runs the calls on a terminal (a pty), and the terminal is sent the
Ctrl-C character, as a keyboard would; the program prints the time it caught KeyboardInterrupt on
the clock every process shares. Medians and the slowest of the rounds.

    KEVU_LIBRARY=build/native-release/bin/libkevu.so PYTHONPATH=python \\
        /usr/bin/python3 python/bench/interrupt_latency.py [ROUNDS]"""
import os
import pty
import random
import re
import socket
import statistics
import sys
import threading
import time
from pathlib import Path

# The devices' addresses and the greeting, as the tests have them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from devices import GREETING, TELEMETRY_PORT, next_address  # noqa: E402

PROGRAM = """
import sys, time
import kevu
address, kind, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
robot = kevu.Device(address, timeout=60) if kind == "fetch" else None
for _ in range(rounds):
    print("waiting", flush=True)
    try:
        robot.raw_block() if kind == "fetch" else kevu.Device(address, timeout=60)
    except KeyboardInterrupt:
        print("caught at", time.monotonic(), flush=True)
"""


class SilentDevice:
    """A telemetry port that greets each client (or, not greeting, takes none) and never answers
    anything else."""

    def __init__(self, greets: bool):
        self.address = next_address()
        self.listener = socket.create_server((self.address, TELEMETRY_PORT), backlog=64)
        self.connections = []
        if greets:
            threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self) -> None:
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            if connection.recv(1) == b" ":
                connection.sendall(GREETING)

    def close(self) -> None:
        self.listener.close()
        for connection in self.connections:
            connection.close()


def lines(terminal: int):
    """The program's lines on the terminal, without the line ends (or the ^C it echoes)."""
    pending = b""
    while True:
        while b"\n" not in pending:
            piece = os.read(terminal, 1024)
            if not piece:
                return
            pending += piece
        line, pending = pending.split(b"\n", 1)
        yield line.decode(errors="replace").replace("^C", "").strip()


def measure(kind: str, rounds: int) -> list:
    device = SilentDevice(greets=kind == "fetch")
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(sys.executable, [sys.executable, "-c", PROGRAM, device.address, kind, str(rounds)])
    taken = []
    try:
        shown = lines(terminal)
        for _ in range(rounds):
            line = next(shown)
            if line != "waiting":
                sys.exit(f"the program said {line!r}")
            # Well inside the call's wait, at a moment of its own each round.
            time.sleep(random.uniform(0.2, 0.4))
            pressed = time.monotonic()
            os.write(terminal, b"\x03")
            line = next(shown)
            caught = re.fullmatch(r"caught at ([\d.]+)", line)
            if caught is None:
                sys.exit(f"the program said {line!r}")
            taken.append(float(caught.group(1)) - pressed)
    finally:
        os.waitpid(pid, 0)
        os.close(terminal)
        device.close()
    return taken


def main() -> None:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    for kind, what in (("fetch", "a raw block the device never answers"),
                       ("open", "an opening the device never greets")):
        taken = measure(kind, rounds)
        print(f"Ctrl-C to KeyboardInterrupt, {what}: median {statistics.median(taken) * 1000:.1f} ms, "
              f"slowest {max(taken) * 1000:.1f} ms ({rounds} rounds)")


if __name__ == "__main__":
    main()
