"""kevu serve as a user runs it, beside a simulated device that stops answering, goes away and
comes back: what the terminal says and what a viewer is sent.

    /usr/bin/python3 test_serve_device.py BIN_DIR

A device that stops answering (its process stopped, as a radio link that drops out leaves the
connection up while nothing comes) keeps its connection, and frames come again once it answers;
a device that closes the connection is connected again when it is back, and a console command
after the device dropped the idle server is run on a new connection. Every program listens on
loopback addresses of this test's own (from its process id) and is ended by its process id.
"""
import http.client
import json
import re
import signal
import struct
import sys
import threading
import time
import unittest

import serve_programs
from serve_programs import own_address

BIN_DIR = None
PORT = 8080


def start_device(address, *options):
    return serve_programs.start_device(BIN_DIR, address, *options)


def start_serve(address, watched):
    return serve_programs.start_serve(BIN_DIR, address, PORT, watched)


class Viewer:
    """Asks for frame after frame, as the page does, and keeps the last message."""

    def __init__(self, address, token):
        self.address, self.token = address, token
        self.message = None
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        seen = 0
        while self.running:
            connection = http.client.HTTPConnection(self.address, PORT, timeout=10)
            try:
                connection.request('GET', '/api/frame?after=%d' % seen, headers={'X-Kevu-Token': self.token})
                body = connection.getresponse().read()
                length = struct.unpack('<I', body[:4])[0]
                self.message = json.loads(body[4:4 + length])
                seen = self.message['version']
            except (OSError, http.client.HTTPException):
                time.sleep(0.2)
            finally:
                connection.close()

    def wait_for(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.message is not None and condition(self.message):
                return self.message
            time.sleep(0.1)
        raise AssertionError('%s: not within %s s; the last message: %s' % (what, seconds, self.message))

    def stop(self):
        self.running = False
        self.thread.join(15)


class ServeBesideTheDevice(unittest.TestCase):
    def setUp(self):
        self.address = own_address()
        self.device = start_device(self.address)
        self.server = start_serve(self.address, 'NL_Frame;NL_Ticks')
        self.viewer = Viewer(self.address, self.server.token)

    def tearDown(self):
        self.viewer.stop()
        self.server.stop()
        self.device.stop()

    def frames_flow(self, seconds, what):
        """Waits until the viewer is shown ten frames more than now."""
        start = self.viewer.wait_for(lambda m: m['state'] == 'connected', seconds, what)['frames']
        return self.viewer.wait_for(lambda m: m['state'] == 'connected' and m['frames'] >= start + 10, seconds, what)

    def test_a_device_that_stops_answering_keeps_its_connection(self):
        self.frames_flow(20, 'frames at first')
        said = self.server.count()
        self.device.process.send_signal(signal.SIGSTOP)
        try:
            silent = self.viewer.wait_for(lambda m: m['state'] == 'silent', 10, 'the page told of no answer')
            self.assertIn('the connection is kept and asked again', silent['detail'])
            self.server.wait_for_line(r'^kevu serve: the device at %s does not answer: ' % re.escape(self.address),
                                      5, said)
            # The frame the page has is the last one there was: nothing new comes while it is silent.
            frames = silent['frames']
            time.sleep(4)
            self.assertEqual(self.viewer.message['frames'], frames)
        finally:
            self.device.process.send_signal(signal.SIGCONT)
        resumed = time.monotonic()
        self.frames_flow(15, 'frames after the device answered again')
        self.assertLess(time.monotonic() - resumed, 15)
        self.server.wait_for_line(r'^kevu serve: the device at %s answers again after \d+ s$' % re.escape(self.address),
                                  5, said)
        # It was never given up: no new connection was made.
        self.assertFalse([line for line in self.server.lines[said:] if 'lost the connection' in line or
                          'is back' in line], self.server.lines[said:])

    def test_a_device_that_goes_away_is_connected_again_when_it_is_back(self):
        self.frames_flow(20, 'frames at first')
        said = self.server.count()
        self.device.stop()
        lost = self.viewer.wait_for(lambda m: m['state'] == 'disconnected', 10, 'the page told of the loss')
        self.assertIn('trying again in', lost['detail'])
        self.server.wait_for_line(r'^kevu serve: lost the connection to %s: ' % re.escape(self.address), 5, said)
        self.device = start_device(self.address)
        self.frames_flow(20, 'frames after the device came back')
        self.server.wait_for_line(r'^kevu serve: the device is back after \d+ s: connected to %s' %
                                  re.escape(self.address), 5, said)

    def test_the_terminal_counts_the_viewers_and_fetching_stops_without_them(self):
        self.frames_flow(20, 'frames at first')
        self.server.wait_for_line(r'^kevu serve: 1 viewer$', 5)
        said = self.server.count()
        self.viewer.stop()
        self.server.wait_for_line(r'^kevu serve: 0 viewers$', 10, said)
        self.server.wait_for_line(r'^kevu serve: no viewer for 3 s: no frames are fetched until one comes$', 10, said)
        frames = self.viewer.message['frames']
        time.sleep(2)
        # A viewer that comes is shown a new frame, fetched after it came.
        self.viewer = Viewer(self.address, self.server.token)
        self.viewer.wait_for(lambda m: m['frames'] > frames, 10, 'a new frame for the new viewer')
        self.server.wait_for_line(r'^kevu serve: fetching frames$', 5, said)


def run_command(address, token, command):
    """The console's answer to one command, as the page sends it."""
    connection = http.client.HTTPConnection(address, PORT, timeout=30)
    try:
        connection.request('POST', '/api/command', body=command.encode(),
                           headers={'X-Kevu-Token': token, 'Host': '%s:%d' % (address, PORT)})
        response = connection.getresponse()
        return response.status, json.loads(response.read())
    finally:
        connection.close()


class ConsoleAfterAPause(unittest.TestCase):
    def test_a_command_after_the_device_dropped_the_idle_server_is_run_once(self):
        address = own_address(64)
        device = start_device(address, '--idle', '1')
        server = start_serve(address, 'NL_Ticks')
        try:
            # Nobody watches: the server asks nothing, and the device drops it as idle, again after
            # each command. Each command after such a pause is run, on a connection made again.
            dropped = r'^kevusim: dropped the client of the Rcode server \(port 21002\)'
            said = 0
            for command, replies in [('SET console_value 9', ['SET console_value 9', 'OK']),
                                     ('PRINT:%d:console_value', ['PRINT:%d:console_value', '9'])]:
                line = device.wait_for_line(dropped, 20, said)
                said = device.lines.index(line, said) + 1
                self.assertEqual(run_command(address, server.token, command),
                                 (200, {'problem': '', 'dropped': 0, 'replies': replies}))
        finally:
            server.stop()
            device.stop()


class WatchedNames(unittest.TestCase):
    def test_a_name_the_interpreter_does_not_know_is_told_not_shown_as_0(self):
        address = own_address(64)
        device = start_device(address)
        server = start_serve(address, 'NL_Foo;NL_Ticks')
        viewer = Viewer(address, server.token)
        try:
            why = ('the watched variables are not shown: the Rcode interpreter does not know NL_Foo: it answers '
                   '"ERROR: no variable NL_Foo"')
            message = viewer.wait_for(lambda m: m['state'] == 'connected' and m['frames'] > 0, 20, 'frames')
            self.assertEqual(message['variables_problem'], why)
            self.assertEqual(message['values'], [])
            server.wait_for_line('^kevu serve: ' + re.escape(why) + '$', 5)
        finally:
            viewer.stop()
            server.stop()
            device.stop()


if __name__ == '__main__':
    BIN_DIR = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
