"""The programs the tests of kevu serve start (kevusim, kevu serve), each on a loopback address of
the test's own and ended by its process id, their output read line by line as it comes: a program
that serves says what happens as long as it runs, and must never wait for room to say it."""
import os
import re
import signal
import subprocess
import threading
import time


def own_address(offset=0):
    """127.x.y.z from the process id, as TestAddress chooses; offset 64 gives a second one that no
    process's first is (tests/addresses.txt)."""
    pid = os.getpid()
    return '127.%d.%d.%d' % ((pid // 254 // 256 % 64) + offset, pid // 254 % 256, 1 + pid % 254)


class Program:
    """A program of the build, started and waited for until a line of its output shows ready."""

    def __init__(self, arguments, ready, environment=None):
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        env=environment)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        try:
            self.ready_line = self.wait_for_line(re.escape(ready), 20)
        except AssertionError:
            self.stop()
            raise

    def read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip('\n'))
                self.changed.notify_all()

    def wait_for_line(self, pattern, seconds, after=0):
        """The first line from the after-th on that matches the pattern; fails after seconds."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for line in self.lines[after:]:
                    if re.search(pattern, line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise AssertionError('no line matching %r in %s s; it said:\n%s' %
                                         (pattern, seconds, '\n'.join(self.lines)))
                self.changed.wait(min(left, 0.5))

    def count(self):
        with self.changed:
            return len(self.lines)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        self.process.stdout.close()


def start_device(bin_dir, address, *options):
    return Program([os.path.join(bin_dir, 'kevusim'), address] + list(options), 'serves at')


def start_serve(bin_dir, address, port, watched, *options):
    """kevu serve of the device at address, listening there too, with the options after; its token
    in .token, its page's address in .url."""
    server = Program([os.path.join(bin_dir, 'kevu'), 'serve', address, '--watch', watched, '--listen',
                      '%s:%d' % (address, port)] + list(options), 'Ctrl-C stops it')
    server.url = re.search(r'http://\S+', server.ready_line).group(0)
    server.token = re.search(r'token=([0-9a-f]+)', server.url).group(1)
    return server
