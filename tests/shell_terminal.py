"""kevu at a terminal, as a person types into it: in kevu shell the line is edited with the arrow
keys, the up arrow brings back the line before, and no key's escape sequence reaches the device as
text; keys typed while the shell connects or a command runs are taken once, Ctrl-D among them, and Ctrl-C gives the
terminal back as the shell found it; and kevu snap - does not pour a picture's bytes onto the
terminal.

Usage: shell_terminal.py BINDIR

The device listens at 127.248.x.y from this process's id, this test's range in tests/addresses.txt."""
import fcntl
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time

BIN = sys.argv[1]
ADDRESS = f"127.248.{os.getpid() // 254 % 256}.{1 + os.getpid() % 254}"
failures = []


def check(condition, what, shown=""):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)
        print(shown)


def read_until(fd, text, seconds=15):
    """What the terminal shows until `text` appears (or the time is up)."""
    shown = b""
    deadline = time.monotonic() + seconds
    while text.encode() not in shown and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                shown += os.read(fd, 4096)
            except OSError:
                break
    return shown.decode(errors="replace")


device = subprocess.Popen([os.path.join(BIN, "kevusim"), ADDRESS, "--idle", "60"], stdout=subprocess.PIPE, text=True)
try:
    check("serves at" in device.stdout.readline(), "kevusim started")
    controller, terminal = pty.openpty()
    # --wait: a raw command's answer is awaited long enough for the device to be held (below).
    shell = subprocess.Popen([os.path.join(BIN, "kevu"), "shell", ADDRESS, "--wait", "60"], stdin=terminal,
                             stdout=terminal, stderr=terminal, env=dict(os.environ, TERM="xterm"))
    # A line typed while the shell connects, once it has the terminal (its echo off), shows once:
    # not by the terminal and again by the line editor.
    deadline = time.monotonic() + 15
    while termios.tcgetattr(terminal)[3] & termios.ECHO and time.monotonic() < deadline:
        time.sleep(0.01)
    os.close(terminal)
    os.write(controller, b"get NL_Version\r")
    shown = read_until(controller, "NL_Version = 260\r\nkevu> ")
    check("Type help for the commands" in shown, "the shell greets a person at a terminal", shown)
    check(shown.count("get NL_Version") == 1 and "NL_Version = 260" in shown,
          "a line typed while the shell connects is shown once, and runs", shown)
    # "get NL_Versio", the cursor to the start and back to the end, then the missing "n".
    os.write(controller, b"get NL_Versio\x1b[H\x1b[Fn\r")
    shown = read_until(controller, "kevu> ")
    check("NL_Version = 260" in shown, "the edited line ran as typed", shown)
    # A typing mistake mended with the left arrow and backspace.
    os.write(controller, b"get NL_Frxme\x1b[D\x1b[D\x7fa\r")
    shown = read_until(controller, "kevu> ")
    check("NL_Frame = " in shown and "ERROR" not in shown, "the left arrow and backspace mended the line", shown)
    # The up arrow twice: the line before last, run again.
    os.write(controller, b"\x1b[A\x1b[A\r")
    shown = read_until(controller, "kevu> ")
    check("NL_Version = 260" in shown, "the up arrow brought back the line before", shown)
    # A raw command waits for its replies, which the device, held, does not send until the next
    # line has been typed; that line shows once.
    device.send_signal(signal.SIGSTOP)
    os.write(controller, b"PRINT:%d:NL_Battery\r")
    time.sleep(0.3)
    os.write(controller, b"get NL_Version\r")
    time.sleep(0.3)
    device.send_signal(signal.SIGCONT)
    shown = read_until(controller, "NL_Version = 260\r\nkevu> ")
    check(shown.count("get NL_Version") == 1, "a line typed while a command runs is shown once", shown)
    # And so is Ctrl-D: typed while a command runs, it still ends the shell.
    device.send_signal(signal.SIGSTOP)
    os.write(controller, b"PRINT:%d:NL_Battery\r")
    time.sleep(0.3)
    os.write(controller, b"\x04")
    time.sleep(0.3)
    device.send_signal(signal.SIGCONT)
    try:
        ended = shell.wait(timeout=30) == 0
    except subprocess.TimeoutExpired:
        shell.kill()
        shell.wait()
        ended = False
    check(ended, "Ctrl-D, typed ahead, ends the shell with no failed line")
    os.close(controller)

    # Ctrl-C while a command runs stops its exchange and ends the shell with the status of a
    # program Ctrl-C ended, and the terminal is as it was before. The shell
    # runs in a session whose terminal this is, as at a person's terminal, where Ctrl-C signals.
    controller, terminal = pty.openpty()
    before = termios.tcgetattr(terminal)
    shell = subprocess.Popen([os.path.join(BIN, "kevu"), "shell", ADDRESS, "--wait", "60"], stdin=terminal,
                             stdout=terminal, stderr=terminal, env=dict(os.environ, TERM="xterm"),
                             start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    read_until(controller, "kevu> ")
    # The device, held, does not answer: the command waits (--wait) until Ctrl-C stops it.
    device.send_signal(signal.SIGSTOP)
    os.write(controller, b"PRINT:%d:NL_Battery\r")
    time.sleep(0.3)
    os.write(controller, b"\x03")
    try:
        status = shell.wait(timeout=30)
    except subprocess.TimeoutExpired:
        shell.kill()
        status = shell.wait()
    device.send_signal(signal.SIGCONT)
    after = termios.tcgetattr(terminal)
    os.close(terminal)
    os.close(controller)
    check(status == 130, "Ctrl-C ends the shell", f"exit status {status}")
    check(after == before, "the terminal is given back as the shell found it", f"{before} then {after}")

    controller, terminal = pty.openpty()
    snap = subprocess.run([os.path.join(BIN, "kevu"), "snap", ADDRESS, "-"], stdout=terminal, stderr=subprocess.PIPE,
                          text=True, timeout=30)
    os.close(terminal)
    shown = read_until(controller, "\x89PNG", seconds=0.5)
    os.close(controller)
    check(snap.returncode == 2 and "standard output is a terminal, which shows no picture" in snap.stderr
          and "PNG" not in shown, "a picture is not written onto a terminal", snap.stderr + shown)
finally:
    device.send_signal(signal.SIGCONT)
    device.terminate()
    device.wait(timeout=10)
sys.exit(1 if failures else 0)
