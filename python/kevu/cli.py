"""The command line: python3 -m kevu snap|colours|get|send|record ADDRESS ..."""
from __future__ import annotations

import argparse
import math
import sys
import time
from pathlib import Path
from typing import Callable, List, Optional, Sequence

from .device import Device
from .errors import ArgumentError, KevuError
from .pictures import picture_format, save

EXIT_FAILED = 1
EXIT_USAGE = 2

_DESCRIPTION = """Checks a KEVU device through the kevu library.
Exit status: 0 on success; 1 when a step fails, named in the message (connect, query, send,
receive, fetch, save); 2 for a bad command line, address or variable name."""


class _Failure(Exception):
    """A step of a command that failed, with what went wrong."""

    def __init__(self, step: str, why: Exception):
        super().__init__(f"{step}: {why}")
        self.status = EXIT_USAGE if isinstance(why, ArgumentError) else EXIT_FAILED


def _step(step: str, action: Callable):
    try:
        return action()
    except (KevuError, OSError) as error:
        raise _Failure(step, error) from None


def _open(address: str, rcode: bool) -> Device:
    return _step("connect", lambda: Device(address, rcode=rcode))


def _save(path: str, picture, seconds_per_frame: float = 0.1) -> None:
    _step("save", lambda: save(path, picture, seconds_per_frame))


def _snap(arguments: argparse.Namespace) -> None:
    with _open(arguments.address, False) as robot:
        picture = _step("fetch", robot.frame)
    _save(arguments.file, picture)
    print(f"saved the camera frame (176 x 144) in {arguments.file}")


def _colours(arguments: argparse.Namespace) -> None:
    with _open(arguments.address, False) as robot:
        picture = _step("fetch", robot.colour_picture)
    _save(arguments.file, picture)
    print(f"saved the colour-detection map (88 x 72) in {arguments.file}")


def _get(arguments: argparse.Namespace) -> None:
    with _open(arguments.address, True) as robot:
        for name in arguments.names:
            print(f"{name} = {_step('query', lambda: robot.value(name))}")


def _send(arguments: argparse.Namespace) -> None:
    with _open(arguments.address, True) as robot:
        _step("send", lambda: robot.send(arguments.text))
        replies = _step("receive", robot.replies)
    if not replies:
        raise _Failure("receive", KevuError("no reply came within the receive window"))
    for reply in replies:
        print(reply.rstrip("\r\n"))


def _numbered(path: Path, index: int, count: int) -> Path:
    """cam.png, the 3rd of 12 -> cam-03.png"""
    return path.with_name(f"{path.stem}-{index:0{len(str(count))}d}{path.suffix}")


def _record(arguments: argparse.Namespace) -> None:
    count, every, path = arguments.count, arguments.every, Path(arguments.file)
    progress = sys.stderr if sys.stderr.isatty() else None
    frames = []
    with _open(arguments.address, False) as robot:
        start = time.monotonic()
        for index in range(count):
            # Frames follow the clock, not one another: a slow fetch does not push the next one later.
            delay = start + index * every - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            frames.append(_step("fetch", robot.frame))
            if progress is not None:
                print(f"\rframe {index + 1} of {count}", end="", file=progress, flush=True)
    if progress is not None:
        print(file=progress)
    if path.suffix.lower() == ".gif":
        _save(arguments.file, frames, every)
        print(f"saved {count} camera frames (176 x 144), {every:g} s apart, as an animated GIF in {path}")
        return
    for index, frame in enumerate(frames, 1):
        _save(str(_numbered(path, index, count)), frame)
    print(f"saved {count} camera frames (176 x 144), {every:g} s apart, in {_numbered(path, 1, count)} "
          f"to {_numbered(path, count, count)}")


def _picture_file(text: str) -> str:
    try:
        picture_format(text)
    except ArgumentError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def _positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not 1 or more")
    return value


def _seconds(text: str) -> float:
    value = float(text)
    if not 0 < value < math.inf:
        raise argparse.ArgumentTypeError(f"{text} is not above 0")
    return value


def _parser() -> argparse.ArgumentParser:
    from . import __version__

    parser = argparse.ArgumentParser(prog="python3 -m kevu", description=_DESCRIPTION,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"kevu {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def command(name: str, run: Callable, summary: str, aliases: Sequence[str] = ()) -> argparse.ArgumentParser:
        sub = commands.add_parser(name, help=summary, description=summary, aliases=aliases)
        sub.add_argument("address", metavar="ADDRESS", help="the device's dotted-decimal IPv4 address")
        sub.set_defaults(run=run)
        return sub

    command("snap", _snap, "fetch a camera frame and save it (PNG, JPEG, BMP or GIF by the extension)") \
        .add_argument("file", metavar="FILE", type=_picture_file)
    command("colours", _colours, "fetch the colour-detection map and save it drawn (88 x 72)", ["colors"]) \
        .add_argument("file", metavar="FILE", type=_picture_file)
    command("get", _get, "print Rcode variables").add_argument("names", metavar="NAME", nargs="+")
    command("send", _send, "send an Rcode command and print the reply strings that arrive until the "
                           "receive window (1 to 2 seconds) passes").add_argument("text", metavar="TEXT")
    record = command("record", _record, "fetch COUNT camera frames, one every SECONDS, into an animated GIF "
                                         "(FILE.gif) or numbered pictures (FILE.png gives FILE-01.png, ...)")
    record.add_argument("file", metavar="FILE", type=_picture_file)
    record.add_argument("-n", "--count", type=_positive_int, default=10, help="frames to fetch (10)")
    record.add_argument("-e", "--every", type=_seconds, default=0.5, metavar="SECONDS",
                        help="seconds from one frame to the next (0.5)")
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line; returns the exit status."""
    arguments = _parser().parse_args(argv)
    try:
        arguments.run(arguments)
    except _Failure as failure:
        print(f"python3 -m kevu {arguments.command}: {failure}", file=sys.stderr)
        return failure.status
    return 0
