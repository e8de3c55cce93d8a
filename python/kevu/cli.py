"""The command line: python3 -m kevu version|get|send|colors|snap ADDRESS ..., with the verbs,
options, standard output and exit statuses of the C tool kevu for the same jobs."""
from __future__ import annotations

import argparse
import contextlib
import math
import signal
import sys
import threading
from pathlib import Path
from typing import Callable, Dict, Iterator, List, NoReturn, Optional

from .device import Device, is_value_text
from .errors import ArgumentError, KevuError, LibraryError, RefusedError
from .pacing import paced
from .pictures import picture_format, save, scaled, with_legend

EXIT_FAILED = 1
EXIT_USAGE = 2
# As a shell reports a program that SIGINT ended.
EXIT_INTERRUPTED = 130
PROGRAM = "python3 -m kevu"
# The name that stands for standard output, where one picture goes as PNG.
STANDARD_OUTPUT = "-"
# As many names as kevu takes in one get.
_NAMES_MAX = 1000

_DESCRIPTION = """Checks a KEVU device through the kevu library. ADDRESS is four dotted-decimal numbers
(192.168.0.10) or a host name (robot.local, localhost).

FILE ends in .png, .jpg, .jpeg, .bmp or .gif; - writes one PNG picture on standard output (into a
file or a program, not onto a terminal). With --count K the pictures are numbered in their names
(cam.png gives cam-01.png to cam-10.png for 10), or, for a .gif, make one animated GIF. The options
may stand anywhere on the line.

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


def _size(picture, scale: int) -> str:
    """"176 x 144", or "176 x 144, scaled 2 times": the picture as fetched, and how it is saved."""
    height, width = picture.shape[:2]
    return f"{width} x {height}" + (f", scaled {scale} times" if scale > 1 else "")


def _to_standard_output(arguments: argparse.Namespace, fetch: Callable[[Device], object], what: str) -> int:
    """One picture as PNG on standard output, which then carries nothing else: what was written is
    told on standard error."""
    from PIL import Image

    with _open(arguments, False) as robot:
        fetched = _step("fetch", lambda: fetch(robot))
    picture = Image.fromarray(scaled(fetched, arguments.scale), "RGB")

    def write() -> None:
        picture.save(sys.stdout.buffer, "PNG")
        sys.stdout.buffer.flush()

    _step("save", write)
    print(f"wrote the {what} ({_size(fetched, arguments.scale)}) on standard output", file=sys.stderr)
    return 0


def _save(path: Path, *picture_and_pace) -> None:
    """save(), a failure to write told as the C tool tells it: the file and the system's reason."""
    try:
        save(path, *picture_and_pace)
    except OSError as error:
        raise _Failure("save", f"cannot write {path}: {error.strerror}" if error.errno is not None else error) from None
    except KevuError as error:
        raise _Failure("save", error) from None


@contextlib.contextmanager
def _ctrl_c_held() -> Iterator[None]:
    """Holds back a Ctrl-C that comes during the block until the block is over, then lets the
    handler that was there take it: a frame of a series is saved and counted, or neither. Off the
    main thread, which alone takes signals, the block runs as it is."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    held: List[int] = []
    previous = signal.signal(signal.SIGINT, lambda number, _frame: held.append(number))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
    if held:
        signal.raise_signal(signal.SIGINT)


def _pictures(arguments: argparse.Namespace, fetch: Callable[[Device], object], what: str) -> int:
    """Fetches --count pictures, --every seconds apart, and saves them: one file, numbered files
    each saved as it comes (a series cut short by Ctrl-C keeps those), or one animated GIF."""
    if arguments.file == STANDARD_OUTPUT:
        return _to_standard_output(arguments, fetch, what)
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
                fetched = _step("fetch", lambda: fetch(robot))
                size = _size(fetched, arguments.scale)
                picture = scaled(fetched, arguments.scale)
                if animated:
                    pictures.append(picture)
                else:
                    target = path if count == 1 else _numbered(path, index + 1, count)
                    with _ctrl_c_held():
                        _save(target, picture)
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
        _save(path, pictures, every)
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


def _version(arguments: argparse.Namespace) -> int:
    """The device's NL_Version, over both channels, as kevu version prints it."""
    arguments.names = ["NL_Version"]
    return _get(arguments)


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
    if text == STANDARD_OUTPUT:
        return text
    try:
        picture_format(text)
    except ArgumentError as error:
        raise argparse.ArgumentTypeError(f"{error}, or - for a PNG picture on standard output") from None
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

    #: Each verb's own parser, by its name (on the program's parser, which _parser() makes).
    verbs: Dict[str, argparse.ArgumentParser]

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

    command("version", _version, "connect both channels and print the device's NL_Version")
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
    parser.verbs = commands.choices
    return parser


# What argparse reads before any verb's line.
_PROGRAM_OPTIONS = ("--version", "--help", "-h")


def _arranged(parser: _Parser, arguments: List[str]) -> List[str]:
    """The command line as argparse reads it: the verb, its options, then "--" and its words, so
    that options may stand anywhere among the words (before the verb too), as kevu takes them:
    an option begins with "--" and takes the next argument as its value when it has one; a word
    is anything else ("-" is standard output), and everything after "--". A line without a verb,
    or with one that is none, is left for argparse to tell what is wrong."""
    if not arguments or arguments[0] in _PROGRAM_OPTIONS:
        return arguments
    takes_value = {option: action.nargs != 0 for verb in parser.verbs.values() for action in verb._actions
                   for option in action.option_strings}
    words: List[str] = []
    options: List[List[str]] = []
    rest = iter(arguments)
    for argument in rest:
        if argument == "--":
            words += rest
        elif argument.startswith("--") or argument == "-h":
            if argument not in takes_value:
                parser.error(f"unknown option {argument}")
            value = [next(rest, None)] if takes_value[argument] else []
            if None in value:
                parser.error(f"{argument} needs a value")
            options.append([argument] + value)
        else:
            words.append(argument)
    verb = parser.verbs.get(words[0]) if words else None
    if verb is None:
        return arguments
    own = {option for action in verb._actions for option in action.option_strings}
    for option in options:
        if option[0] not in own:
            parser.error(f"{words[0]} takes no option {option[0]}")
    return [words[0]] + [part for option in options for part in option] + ["--"] + words[1:]


def _check(parser: _Parser, arguments: argparse.Namespace) -> None:
    """What no one argument shows: standard output for one picture and not for a terminal, and
    as many names as kevu takes."""
    if getattr(arguments, "file", None) == STANDARD_OUTPUT:
        if arguments.count > 1:
            parser.error("a series of pictures needs a file name to number, not -")
        # The picture's bytes would only scramble the terminal.
        if sys.stdout.isatty():
            parser.error(f"standard output is a terminal, which shows no picture: give a file name, or send - "
                         f"into a file or a program ({PROGRAM} snap ADDRESS - > camera.png)")
    if len(getattr(arguments, "names", ())) > _NAMES_MAX:
        parser.error(f"get takes at most {_NAMES_MAX} names")


def _report(arguments: argparse.Namespace, failure: _Failure) -> None:
    print(f"{PROGRAM} {arguments.command}: {failure}", file=sys.stderr, flush=True)


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line; returns the exit status."""
    parser = _parser()
    arguments = parser.parse_args(_arranged(parser, sys.argv[1:] if argv is None else list(argv)))
    _check(parser, arguments)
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
