"""Runs ctest for a Windows target under Wine, and runs once more the tests that Wine itself failed
to start or brought down, and only those: a test that fails in any other way, or fails again,
fails the run.

    /usr/bin/python3 scripts/wine_ctest.py [--session WINE_RUN] CTEST_ARGUMENTS...
                                                   (--session build/win32/wine-run.sh --preset win32 -j 8, say)

With --session, the build tree's wine-run.sh begins the Wine session before ctest and ends it
after, in place of the test list's own first and last tests: ctest then finds Wine's server
already running when it asks each test program for its tests, a tenth of a second each rather
than a server's and its services' start each, one program after another.

Wine's own failure has two signatures. A program of the target that faults ends, under Wine, with
an exit status (the exception's code, 5 for an access violation) after Wine's report of the
unhandled exception; only the loader that failed before the program's own code ran ends by a
signal, or says it could not start the program, or (seen under load) ends at once without a
word. So: a test that ended by a signal that Wine's code dies of, a test whose output has a line
of Wine's own saying it could not start, a test that failed having printed nothing at all (every
test program and script of ours says something before it can fail), or a case of
tests/run_tools.sh whose every failure is one of its tools ending by such a signal or failing
without a word (each tool says why it fails)."""
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# How ctest names the end of a test by SIGSEGV, SIGBUS, SIGILL and SIGABRT.
SIGNAL_STATUSES = {"SEGFAULT", "Bus error", "ILLEGAL", "Subprocess aborted", "Child aborted"}
# Wine's loader and client library when they cannot start a program or lose Wine's server.
WINE_START_FAILURE = re.compile(r"^(wine: (could not load|failed to|cannot find|could not exec)|wine client error)", re.M)
# run_tools.sh's line for a tool that ended otherwise than expected, followed by what the tool
# printed, each line indented; 128 + the signal's number.
TOOL_FAILURE = re.compile(r"^FAILED: .*\n(?:    .*\n?)*", re.M)
TOOL_EXIT = re.compile(r"^FAILED: .*: exit (\d+), expected .*\n?$")
TOOL_SIGNALS = {"132", "134", "135", "139"}
FAILED_LINE = re.compile(r"^\s*\d+ - (.+) \(([^()]+)\)$")


def run_ctest(arguments):
    """ctest's exit status, what it printed, and each test's output by name."""
    with tempfile.TemporaryDirectory() as folder:
        junit = Path(folder, "tests.xml")
        process = subprocess.Popen(["ctest", *arguments, "--output-junit", str(junit)],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        printed = []
        for line in process.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            printed.append(line)
        status = process.wait()
        outputs = {}
        if junit.exists():
            for case in ElementTree.parse(junit).getroot().iter("testcase"):
                outputs[case.get("name")] = case.findtext("system-out") or ""
    return status, "".join(printed), outputs


def failed_tests(printed):
    """(name, status) of each test in ctest's list of failed ones."""
    lines = printed.split("The following tests FAILED:", 1)
    if len(lines) < 2:
        return []
    return [match.groups() for match in map(FAILED_LINE.match, lines[1].splitlines()) if match]


def wine_failed(status, output):
    if status in SIGNAL_STATUSES or WINE_START_FAILURE.search(output) or not output.strip():
        return True
    tool_failures = TOOL_FAILURE.findall(output)
    return bool(tool_failures) and all(wine_failed_tool(failure) for failure in tool_failures)


def wine_failed_tool(failure):
    """A tool that ended by a signal, or that failed having printed nothing."""
    exit_line = TOOL_EXIT.match(failure)
    return bool(exit_line) and (exit_line.group(1) in TOOL_SIGNALS or "\n" not in failure.rstrip("\n"))


def run_with_retry(arguments):
    status, printed, outputs = run_ctest(arguments)
    if status == 0:
        return 0
    failed = failed_tests(printed)
    others = [name for name, how in failed if not wine_failed(how, outputs.get(name, ""))]
    if not failed or others:
        return status
    names = ", ".join(name for name, _ in failed)
    print(f"== Wine failed to start or brought down {names}: once more", flush=True)
    return subprocess.run(["ctest", *arguments, "--rerun-failed"]).returncode


def main(arguments):
    if arguments[:1] != ["--session"]:
        return run_with_retry(arguments)
    session, arguments = arguments[1], arguments[2:]
    subprocess.run([session, "--start-session"], check=True)
    try:
        # The list's own session tests are left out, and not brought in by the fixture they set up.
        return run_with_retry([*arguments, "-E", "^wine_session_", "-FA", "^wine_session$"])
    finally:
        subprocess.run([session, "--end-session"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
