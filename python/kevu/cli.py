"""The command line: python3 -m kevu snap|colors|get|send ADDRESS ..., with the verbs and options
of the C tool kevu for the same jobs."""
from __future__ import annotations

import argparse
import math
import sys
from pathlib import Path
from typing import Callable, List, NoReturn, Optional

from .device import Device, is_value_text
from .errors import ArgumentError, KevuError, LibraryError, RefusedError
from .pacing import paced
from .pictures import picture_format, save, scaled, with_legend

EXIT_FAILED = 1
EXIT_USAGE = 2
# As a shell reports a program that SIGINT ended.
EXIT_INTERRUPTED = 130
PROGRAM = "python3 -m kevu"

_DESCRIPTION = """Checks a KEVU device through the kevu library. ADDRESS is four dotted-decimal numbers
(192.168.0.10) or a host name (robot.local, localhost).

FILE ends in .png, .jpg, .jpeg, .bmp or .gif. With --count K the pictures are numbered in their
names (cam.png gives cam-01.png to cam-10.png for 10), or, for a .gif, make one animated GIF.

Exit status: 0 on success; 1 when a step fails, named in the message (connect, query, send,
receive, fetch, save; a variable the interpreter does not know, a command it answers with ERROR);
2 for a bad command line or address; 130 when Ctrl-C stopped it (the pictures of a series saved
by then stay).

A series (--count above 1) connects again by itself when the device closes a connection on the way."""


class _Failure(Exception):
    """A step of a command that failed, with what went wrong."""

    def __init__(self, step: str, why: object, status: int = EXIT_FAILED):
        super().__init__(f"{step}: {why}")
        self.status = EXIT_USAGE if isinstance(why, ArgumentError) else status


def _step(step: str, action: Callable):
    try:
        return action()
    except (KevuError, OSError) as error:
        raise _Failure(step, error) from None


def _open(arguments: argparse.Namespace, rcode: bool, reconnect: bool = False) -> Device:
    return _step("connect", lambda: Device(arguments.address, rcode=rcode, timeout=arguments.timeout,
                                           reconnect=reconnect))


def _numbered(path: Path, index: int, count: int) -> Path:
    """cam.png, the 3rd of 12 -> cam-03.png"""
    return path.with_name(f"{path.stem}-{index:0{len(str(count))}d}{path.suffix}")


def _pictures(arguments: argparse.Namespace, fetch: Callable[[Device], object], what: str) -> int:
    """Fetches --count pictures, --every seconds apart, and saves them: one file, numbered files
    each saved as it comes (a series cut short by Ctrl-C keeps those), or one animated GIF."""
    count, every, path = arguments.count, arguments.every, Path(arguments.file)
    animated = count > 1 and path.suffix.lower() == ".gif"
    progress = sys.stderr if count > 1 and sys.stderr.isatty() else None
    pictures: List[object] = []
    size = ""
    saved = 0
    try:
        # A series may run for hours: a connection lost on the way is made again by the next fetch.
        with _open(arguments, False, reconnect=count > 1) as robot:
            for index in paced(every, count):
                picture = scaled(_step("fetch", lambda: fetch(robot)), arguments.scale)
                height, width = picture.shape[:2]
                size = f"{width} x {height}" + (f", scaled {arguments.scale} times" if arguments.scale > 1 else "")
                if animated:
                    pictures.append(picture)
                else:
                    target = path if count == 1 else _numbered(path, index + 1, count)
                    _step("save", lambda: save(target, picture))
                    saved += 1
                if progress is not None:
                    print(f"\r{what} {index + 1} of {count}", end="", file=progress, flush=True)
    except KeyboardInterrupt:
        if progress is not None:
            print(file=progress)
        if saved and count > 1:
            print(f"saved {saved} of {count} {what}s ({size}), {every:g} s apart, in {_numbered(path, 1, count)} "
                  f"to {_numbered(path, saved, count)}")
        raise
    if progress is not None:
        print(file=progress)
    if count == 1:
        print(f"saved the {what} ({size}) in {path}")
    elif animated:
        _step("save", lambda: save(path, pictures, every))
        print(f"saved {count} {what}s ({size}), {every:g} s apart, as an animated GIF in {path}")
    else:
        print(f"saved {count} {what}s ({size}), {every:g} s apart, in {_numbered(path, 1, count)} "
              f"to {_numbered(path, count, count)}")
    return 0


def _snap(arguments: argparse.Namespace) -> int:
    return _pictures(arguments, Device.frame, "camera frame")


def _colors(arguments: argparse.Namespace) -> int:
    def fetch(robot: Device):
        picture = robot.color_picture()
        return with_legend(picture) if arguments.legend else picture

    return _pictures(arguments, fetch, "colour-detection map" + (" with its legend" if arguments.legend else ""))


def _answer(robot: Device, name: str) -> str:
    """The interpreter's answer to a value query, its refusal told as any answer that is no value."""
    try:
        return robot.value(name)
    except RefusedError as refusal:
        return refusal.answer


def _get(arguments: argparse.Namespace) -> int:
    """Each name in turn; one the interpreter does not know is reported, and the rest still asked."""
    status = 0
    with _open(arguments, True) as robot:
        for name in arguments.names:
            try:
                value = _step("query", lambda: _answer(robot, name))
                if not is_value_text(value):
                    raise _Failure("query", f"the device answered \"{value}\" instead of a value of {name}")
                print(f"{name} = {value}", flush=True)
            except _Failure as failure:
                _report(arguments, failure)
                status = max(status, failure.status)
    return status


def _send(arguments: argparse.Namespace) -> int:
    with _open(arguments, True) as robot:
        _step("send", lambda: robot.send(arguments.text))
        replies = _step("receive", lambda: robot.replies(wait=arguments.wait))
    if not replies:
        raise _Failure("receive", "no reply came within " + ("the receive window" if arguments.wait is None
                                                             else "the wait of --wait"))
    for reply in replies:
        print(reply)
    refusals = [reply for reply in replies if reply.startswith("ERROR")]
    if refusals:
        raise _Failure("send", f"the Rcode interpreter refused the command: {refusals[0]}")
    return 0


def _picture_file(text: str) -> str:
    try:
        picture_format(text)
    except ArgumentError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def _whole_number(low: int, high: int) -> Callable[[str], int]:
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            value = low - 1
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{text} is not a whole number from {low} to {high}")
        return value
    return parse


def _seconds_up_to(most: float) -> Callable[[str], float]:
    def seconds(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            value = math.nan
        if not 0 < value <= most:
            raise argparse.ArgumentTypeError(f"{text} is not a number of seconds above 0, up to {most:g}")
        return value
    return seconds


_seconds = _seconds_up_to(3600)
_timeout = _seconds_up_to(86400)


class _Parser(argparse.ArgumentParser):
    """A usage error in one line, and a line that points at --help, as the C tools say it."""

    def error(self, message: str) -> NoReturn:
        print(f"{PROGRAM}: {message}\n{PROGRAM} --help tells how to use it.", file=sys.stderr)
        sys.exit(EXIT_USAGE)


class _Version(argparse.Action):
    """The package's version and the C library's it runs with."""

    def __init__(self, option_strings, dest=argparse.SUPPRESS, default=argparse.SUPPRESS, help=None):
        super().__init__(option_strings, dest, nargs=0, default=default, help=help)

    def __call__(self, parser, namespace, values, option_string=None):
        from . import __version__, library_version

        try:
            library = f"kevu library {library_version()}"
        except LibraryError as error:
            library = f"kevu library: {error}"
        print(f"kevu {__version__}\n{library}")
        parser.exit()


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(prog=PROGRAM, description=_DESCRIPTION, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action=_Version, help="the package's version and its library's")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=_Parser)

    def command(name: str, run: Callable, summary: str) -> argparse.ArgumentParser:
        sub = commands.add_parser(name, help=summary, description=summary)
        sub.add_argument("address", metavar="ADDRESS", help="four dotted-decimal numbers or a host name")
        sub.add_argument("--timeout", type=_timeout, default=None, metavar="S",
                         help="S seconds for every exchange's replies, for a link slower than the "
                              "library's windows of 1 to 2 seconds serve")
        sub.set_defaults(run=run)
        return sub

    def picture_options(sub: argparse.ArgumentParser) -> None:
        sub.add_argument("file", metavar="FILE", type=_picture_file)
        sub.add_argument("--scale", type=_whole_number(1, 16), default=1, metavar="N",
                         help="each pixel as an N x N square (1 to 16)")
        sub.add_argument("--count", type=_whole_number(1, 1000000), default=1, metavar="K",
                         help="K pictures, numbered in the names, or one animated GIF for a .gif")
        sub.add_argument("--every", type=_seconds, default=1.0, metavar="S",
                         help="one every S seconds from the first (1)")

    picture_options(command("snap", _snap, "fetch a camera frame and save it (176 x 144)"))
    colors = command("colors", _colors, "fetch the colour-detection map and save it drawn (88 x 72)")
    picture_options(colors)
    colors.add_argument("--legend", action="store_true",
                        help="a strip under the map with each channel's colour and number")
    command("get", _get, "print Rcode variables").add_argument("names", metavar="NAME", nargs="+")
    send = command("send", _send, "send an Rcode command and print its reply strings as they come: the first "
                                  "within the receive window (1 to 2 seconds), the rest until a quiet gap passes")
    send.add_argument("text", metavar="TEXT")
    send.add_argument("--wait", type=_timeout, default=None, metavar="S",
                      help="S seconds for the first reply string, for a command whose answer comes later")
    return parser


def _report(arguments: argparse.Namespace, failure: _Failure) -> None:
    print(f"{PROGRAM} {arguments.command}: {failure}", file=sys.stderr, flush=True)


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line; returns the exit status."""
    arguments = _parser().parse_args(argv)
    try:
        return arguments.run(arguments)
    except KeyboardInterrupt:
        # Ctrl-C stops even a call that waits on a silent device at once; what was saved stays.
        print(f"{PROGRAM} {arguments.command}: interrupted", file=sys.stderr, flush=True)
        return EXIT_INTERRUPTED
    except _Failure as failure:
        _report(arguments, failure)
        if failure.status == EXIT_USAGE:
            print(f"{PROGRAM} --help tells how to use it.", file=sys.stderr)
        return failure.status
