"""kevu serve's MQTT front as a user runs it: kevusim, kevu serve --mqtt and a real mosquitto broker,
each on a loopback address of this test's own and ended by its process id, and a subscriber on every
topic through Python's paho client.

    /usr/bin/python3 test_serve_mqtt.py BIN_DIR

What is published under kevu/NAME/ and homeassistant/, the retained status and the last will,
commands only when asked, a broker that goes away or stalls, a robot that goes away, a broker that
refuses the password or is reached with TLS.
"""
import http.client
import io
import json
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

import mqtt_programs
import serve_programs
from mqtt_programs import Broker, Subscriber
from serve_programs import own_address

BIN_DIR = None
PORT = 8080
# The variables watched: one that changes with every frame, and one that stays 0 until it is set.
WATCHED = 'NL_Frame;NL_MotorLeft'


def frame_message(address, token, after):
    """The page's next frame message after version after, as JSON."""
    connection = http.client.HTTPConnection(address, PORT, timeout=30)
    try:
        connection.request('GET', '/api/frame?after=%d' % after, headers={'X-Kevu-Token': token})
        body = connection.getresponse().read()
        length = struct.unpack('<I', body[:4])[0]
        return json.loads(body[4:4 + length])
    finally:
        connection.close()


class MqttTest(unittest.TestCase):
    """A device, a broker and a subscriber on every topic; kevu serve started by each test."""

    broker_lines = ('allow_anonymous true',)
    # The robot's user at a broker that asks for one.
    USER, PASSWORD = 'robot1', 'S3cret-pass word'

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.address = own_address()
        self.device = self.broker = self.server = self.subscriber = None
        # Whatever a test has left running when it ends, failed or not, the latest of each.
        self.addCleanup(self.stop_all)
        self.device = serve_programs.start_device(BIN_DIR, self.address)
        self.broker = Broker(self.directory.name, self.address, self.broker_lines)

    def stop_all(self):
        for program in (self.server, self.subscriber, self.broker, self.device):
            if program is not None:
                program.stop()

    def serve(self, *arguments, name='robot1', environment=None):
        self.server = mqtt_programs.start_serve(BIN_DIR, self.address, PORT,
                                                ['--watch', WATCHED, '--mqtt', self.broker.url, '--name', name] +
                                                list(arguments), environment=environment)
        return self.server

    def credentials(self, password, mode=0o600):
        """A credentials file of the robot's user with password."""
        path = os.path.join(self.directory.name, 'credentials')
        with open(path, 'w') as file:
            file.write('%s\n%s\n' % (self.USER, password))
        os.chmod(path, mode)
        return path

    def subscribe(self, **options):
        self.subscriber = Subscriber(self.broker, **options)
        return self.subscriber

    def page_frames_flow(self, seconds, what):
        """The page is shown ten new frames within seconds."""
        deadline = time.monotonic() + seconds
        first = frame_message(self.address, self.server.token, 0)
        message = first
        while message['frames'] < first['frames'] + 10:
            self.assertLess(time.monotonic(), deadline, '%s: the page had %s' % (what, message))
            message = frame_message(self.address, self.server.token, message['version'])
        return message


class WhatIsPublished(MqttTest):
    def test_every_topic_and_its_payload(self):
        subscriber = self.subscribe()
        self.serve('--mqtt-values-every', '1')
        subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')

        camera = subscriber.wait_for_topic('kevu/robot1/camera', 30)
        picture = Image.open(io.BytesIO(camera.payload))
        self.assertEqual((picture.format, picture.size, picture.mode), ('JPEG', (176, 144), 'RGB'))
        colors = subscriber.wait_for_topic('kevu/robot1/colors', 30)
        picture = Image.open(io.BytesIO(colors.payload))
        self.assertEqual((picture.format, picture.size), ('PNG', (88, 72)))
        frame = json.loads(subscriber.wait_for_topic('kevu/robot1/frame', 30).text())
        self.assertEqual(set(frame), {'frames', 'fetched_us', 'fps', 'published', 'dropped'})
        self.assertGreater(frame['frames'], 0)

        # A value that changes is published as it changes; one that does not, every second all the same.
        frames = [int(m.text()) for m in self.wait_for_count('kevu/robot1/values/NL_Frame', 10)]
        self.assertEqual(len(set(frames)), len(frames), frames)
        motor = self.wait_for_count('kevu/robot1/values/NL_MotorLeft', 3)
        self.assertEqual({m.text() for m in motor}, {'0'})
        self.assertGreater(motor[-1].received - motor[0].received, 1.5)

        # A subscriber that comes later is given the retained status and values at once.
        later = Subscriber(self.broker, topics=('kevu/robot1/status', 'kevu/robot1/values/#'))
        try:
            for topic, payload in [('kevu/robot1/status', b'online'), ('kevu/robot1/values/NL_MotorLeft', b'0')]:
                message = later.wait_for_topic(topic, 10)
                self.assertEqual((message.payload, message.retain), (payload, True), topic)
        finally:
            later.stop()

    def wait_for_count(self, topic, count):
        self.subscriber.wait_for(lambda m: len(self.subscriber.on(topic)) >= count, 30, '%d of %s' % (count, topic))
        return self.subscriber.on(topic)

    def test_home_assistant_discovery_points_at_the_topics(self):
        subscriber = self.subscribe()
        self.serve(name='bench 2')
        subscriber.wait_for_topic('kevu/bench 2/status', 30, payload=b'online')
        # Retained: a dashboard that starts later finds them.
        later = Subscriber(self.broker, topics=('homeassistant/#',))
        try:
            later.wait_for(lambda m: len(later.messages) >= 4, 30, 'four configs')
            configs = {m.topic: (m.retain, json.loads(m.text())) for m in later.messages}
        finally:
            later.stop()
        node = 'kevu_bench_202'
        expected = {
            'homeassistant/camera/%s/camera/config' % node: ('topic', 'kevu/bench 2/camera'),
            'homeassistant/camera/%s/colors/config' % node: ('topic', 'kevu/bench 2/colors'),
            'homeassistant/sensor/%s/value_NL_5fFrame/config' % node: ('state_topic', 'kevu/bench 2/values/NL_Frame'),
            'homeassistant/sensor/%s/value_NL_5fMotorLeft/config' % node:
                ('state_topic', 'kevu/bench 2/values/NL_MotorLeft'),
        }
        self.assertEqual(set(configs), set(expected))
        for topic, (key, state_topic) in expected.items():
            retained, config = configs[topic]
            self.assertTrue(retained, topic)
            self.assertEqual(config[key], state_topic, topic)
            self.assertEqual(config['availability_topic'], 'kevu/bench 2/status')
            self.assertEqual(config['device']['identifiers'], [node])
        self.assertEqual(len({config['unique_id'] for _, config in configs.values()}), len(configs))
        # Each topic a config names is one that is published.
        for _, config in configs.values():
            subscriber.wait_for_topic(config.get('topic', config.get('state_topic')), 30)

    def test_no_discovery_when_turned_off_and_pictures_at_the_rate_set(self):
        subscriber = self.subscribe()
        self.serve('--mqtt-no-discovery', '--mqtt-fps', '4')
        first = subscriber.wait_for_topic('kevu/robot1/camera', 30)
        subscriber.wait_for(lambda m: m.received > first.received + 5, 30, 'five seconds of messages')
        self.assertFalse([m.topic for m in subscriber.messages if m.topic.startswith('homeassistant/')])
        # At most 4 a second, however fast the frames come (a margin of one for the window's ends);
        # the values still come with every frame.
        cameras = [m for m in subscriber.on('kevu/robot1/camera') if m.received <= first.received + 5]
        self.assertLessEqual(len(cameras), 4 * 5 + 1)
        self.assertGreaterEqual(len(cameras), 2)
        values = [m for m in subscriber.on('kevu/robot1/values/NL_Frame') if m.received <= first.received + 5]
        self.assertGreater(len(values), len(cameras))


class Commands(MqttTest):
    def test_commands_reach_the_interpreter_only_with_the_flag(self):
        for flag in ([], ['--mqtt-commands']):
            with self.subTest(flag=flag):
                subscriber = self.subscribe()
                self.serve(*flag)
                subscriber.wait_for_topic('kevu/robot1/values/NL_MotorLeft', 30, payload=b'0')
                said = subscriber.count()
                subscriber.publish('kevu/robot1/command', b'SET NL_MotorLeft 7')
                if flag:
                    reply = json.loads(subscriber.wait_for_topic('kevu/robot1/reply', 30, said).text())
                    self.assertEqual(reply['command'], 'SET NL_MotorLeft 7')
                    self.assertEqual(reply['problem'], '')
                    self.assertIn('OK', reply['replies'])
                    subscriber.wait_for_topic('kevu/robot1/values/NL_MotorLeft', 30, said, b'7')
                else:
                    # Twenty frames later the value is what it was, and nothing has answered.
                    frame = int(subscriber.wait_for_topic('kevu/robot1/values/NL_Frame', 30, said).text())
                    subscriber.wait_for(lambda m: m.topic == 'kevu/robot1/values/NL_Frame' and
                                        int(m.text()) > frame + 20, 30, 'twenty frames', said)
                    self.assertFalse(subscriber.on('kevu/robot1/reply'))
                    self.assertEqual({m.text() for m in subscriber.on('kevu/robot1/values/NL_MotorLeft', said)}
                                     - {'0'}, set())
                self.server.stop()
                self.server = None
                subscriber.stop()
                self.subscriber = None
                # The device's variable back as it was for the next round.
                self.device.stop()
                self.device = serve_programs.start_device(BIN_DIR, self.address)

    def test_commands_that_are_not_sent(self):
        subscriber = self.subscribe()
        self.serve('--mqtt-commands')
        subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
        for command, problem in [(b'', 'an empty command is not sent'),
                                 (b'PRINT:%d:NL\x00_Version', 'a command holds no NUL'),
                                 (b'X' * 1025, 'a command is at most 1024 bytes')]:
            with self.subTest(command=command[:20]):
                said = subscriber.count()
                subscriber.publish('kevu/robot1/command', command)
                reply = json.loads(subscriber.wait_for_topic('kevu/robot1/reply', 30, said).text())
                self.assertEqual(reply['replies'], [])
                self.assertTrue(reply['problem'].startswith(problem), reply)


class Faults(MqttTest):
    def assert_retained_status(self, payload):
        """What a subscriber that comes now is told first."""
        later = Subscriber(self.broker, topics=('kevu/robot1/status',))
        try:
            status = later.wait_for_topic('kevu/robot1/status', 10)
            self.assertEqual((status.payload, status.retain), (payload, True))
        finally:
            later.stop()

    def test_the_last_will_when_serve_is_killed_and_offline_when_it_stops(self):
        for how in (signal.SIGKILL, signal.SIGINT):
            with self.subTest(how=how):
                subscriber = self.subscribe()
                self.serve()
                subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
                said = subscriber.count()
                self.server.process.send_signal(how)
                subscriber.wait_for_topic('kevu/robot1/status', 60, said, b'offline')
                self.server.stop()
                self.server = None
                subscriber.stop()
                self.subscriber = None
                self.assert_retained_status(b'offline')

    def test_the_robot_lost_and_back(self):
        subscriber = self.subscribe(topics=('kevu/robot1/status',))
        self.serve()
        subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
        said = subscriber.count()
        self.device.stop()
        subscriber.wait_for_topic('kevu/robot1/status', 30, said, b'offline')
        said = subscriber.count()
        self.device = serve_programs.start_device(BIN_DIR, self.address)
        subscriber.wait_for_topic('kevu/robot1/status', 60, said, b'online')

    def test_a_robot_that_stops_answering_is_offline_until_it_answers(self):
        subscriber = self.subscribe(topics=('kevu/robot1/status', 'kevu/robot1/values/#'))
        self.serve('--mqtt-values-every', '1')
        subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
        said = subscriber.count()
        self.device.process.send_signal(signal.SIGSTOP)
        try:
            subscriber.wait_for_topic('kevu/robot1/status', 30, said, b'offline')
            # Its last values are not published again as if they were new, though a second passes.
            offline = subscriber.count()
            time.sleep(3)
            self.assertEqual([m.topic for m in subscriber.messages[offline:]], [])
        finally:
            self.device.process.send_signal(signal.SIGCONT)
        subscriber.wait_for_topic('kevu/robot1/status', 60, said, b'online')
        subscriber.wait_for_topic('kevu/robot1/values/NL_Frame', 30, said)

    def test_the_broker_restarted_and_the_page_served_meanwhile(self):
        self.serve()
        said = self.server.count()
        subscriber = self.subscribe(topics=('kevu/robot1/status',))
        subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
        subscriber.stop()
        self.subscriber = None
        self.broker.stop()
        self.server.wait_for_line(r'^kevu serve: MQTT: lost the connection to the broker at %s: ' %
                                  re.escape(self.broker.url), 30, said)
        self.page_frames_flow(30, 'the page without a broker')
        said = self.server.count()
        self.broker.start()
        self.server.wait_for_line(r'^kevu serve: MQTT: connected to the broker at %s' % re.escape(self.broker.url),
                                  90, said)
        # The new broker keeps nothing (no persistence): the status is published again.
        subscriber = self.subscribe(topics=('kevu/robot1/status', 'kevu/robot1/camera'))
        subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
        subscriber.wait_for_topic('kevu/robot1/camera', 30)
        self.assert_retained_status(b'online')

    def test_a_stalled_broker_takes_no_frames_from_the_page_and_frames_are_dropped(self):
        self.serve('--mqtt-no-discovery')
        subscriber = self.subscribe(topics=('kevu/robot1/camera',))
        subscriber.wait_for_topic('kevu/robot1/camera', 30)
        said = self.server.count()
        self.broker.program.process.send_signal(signal.SIGSTOP)
        try:
            # Once the sockets' buffers are full the publisher drops what it cannot hand on.
            self.server.wait_for_line(r'^kevu serve: MQTT: the broker takes frames slower than they come: '
                                      r'\d+ of \d+ frames were dropped in the last \d+ s \(\d+ in all\)$', 60, said)
            self.page_frames_flow(30, 'the page while the broker stalls')
        finally:
            self.broker.program.process.send_signal(signal.SIGCONT)
        said = subscriber.count()
        subscriber.wait_for_topic('kevu/robot1/camera', 60, said)


class Passwords(MqttTest):
    def setUp(self):
        super().setUp()
        passwords = os.path.join(self.directory.name, 'passwords')
        subprocess.run(['mosquitto_passwd', '-b', '-c', passwords, self.USER, self.PASSWORD], check=True)
        os.chmod(passwords, 0o600)
        self.broker.stop()
        self.broker = Broker(self.directory.name, self.address, ['allow_anonymous false',
                                                                 'password_file ' + passwords])

    def test_the_right_password_from_a_file_or_the_environment(self):
        subscriber = self.subscribe(username=self.USER, password=self.PASSWORD)
        for arguments, environment in [(['--mqtt-credentials', self.credentials(self.PASSWORD)], None),
                                       ([], dict(os.environ, KEVU_MQTT_USER=self.USER,
                                                 KEVU_MQTT_PASSWORD=self.PASSWORD))]:
            with self.subTest(file=bool(arguments)):
                said = subscriber.count()
                self.serve(*arguments, environment=environment)
                subscriber.wait_for_topic('kevu/robot1/status', 30, said, b'online')
                self.server.stop()
                self.assertFalse([line for line in self.server.lines if self.PASSWORD in line])
                self.server = None

    def test_a_refused_password_is_told_and_the_page_served(self):
        self.serve('--mqtt-credentials', self.credentials('not the password'))
        self.server.wait_for_line(r'^kevu serve: MQTT: the broker at %s refuses the connection: it (refuses the user '
                                  r'name or password|does not let this client in)' % re.escape(self.broker.url), 30)
        self.page_frames_flow(30, 'the page with a broker that refuses')
        self.assertFalse([line for line in self.server.lines if 'not the password' in line])

    def test_a_credentials_file_others_may_read_is_refused(self):
        for mode in (0o644, 0o620, 0o604):
            with self.subTest(mode=oct(mode)):
                path = self.credentials(self.PASSWORD, mode)
                status, said = mqtt_programs.run_serve(BIN_DIR, ['--mqtt', self.broker.url, '--name', 'r',
                                                                 '--mqtt-credentials', path])
                self.assertEqual(status, 2, said)
                self.assertIn('may be read or changed by other users of this machine', said)
                self.assertNotIn(self.PASSWORD, said)


def guide_acl():
    """The broker ACL that docs/mqtt.md shows, as it shows it."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs', 'mqtt.md')) as guide:
        text = guide.read()
    after = text.index('The ACL (`/etc/mosquitto/kevu.acl`)')
    start = text.index('```\n', after) + 4
    return text[start:text.index('```', start)]


class TheGuidesAcl(MqttTest):
    """The robot publishes its own topics, everyone reads them, only the teacher commands."""

    def setUp(self):
        super().setUp()
        passwords = os.path.join(self.directory.name, 'passwords')
        for i, (user, password) in enumerate([(self.USER, self.PASSWORD), ('teacher', 'teach'),
                                              ('student', 'learn')]):
            subprocess.run(['mosquitto_passwd', '-b'] + (['-c'] if i == 0 else []) + [passwords, user, password],
                           check=True)
        acl = os.path.join(self.directory.name, 'acl')
        with open(acl, 'w') as file:
            file.write(guide_acl())
        self.broker.stop()
        self.broker = Broker(self.directory.name, self.address, ['allow_anonymous false', 'password_file ' + passwords,
                                                                 'acl_file ' + acl])

    def test_only_the_teacher_drives_the_robot(self):
        student = self.subscribe(username='student', password='learn')
        self.serve('--mqtt-commands', '--mqtt-credentials', self.credentials(self.PASSWORD))
        student.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
        student.wait_for_topic('homeassistant/camera/kevu_robot1/camera/config', 30)
        student.wait_for_topic('kevu/robot1/values/NL_MotorLeft', 30, payload=b'0')
        teacher = Subscriber(self.broker, topics=('kevu/robot1/reply',), username='teacher', password='teach')
        try:
            said = student.count()
            student.publish('kevu/robot1/command', b'SET NL_MotorLeft 9')
            teacher.publish('kevu/robot1/command', b'SET NL_MotorLeft 5')
            reply = json.loads(teacher.wait_for_topic('kevu/robot1/reply', 30).text())
            self.assertEqual(reply['command'], 'SET NL_MotorLeft 5')
            student.wait_for_topic('kevu/robot1/values/NL_MotorLeft', 30, said, b'5')
            # The student's never came: no reply to it, and the value was never 9.
            self.assertEqual([json.loads(m.text())['command'] for m in teacher.on('kevu/robot1/reply')],
                             ['SET NL_MotorLeft 5'])
            self.assertNotIn(b'9', [m.payload for m in student.on('kevu/robot1/values/NL_MotorLeft', said)])
        finally:
            teacher.stop()


class CommandLine(unittest.TestCase):
    def test_wrong_mqtt_options_are_refused(self):
        for arguments, said in [
                (['--mqtt', 'mqtt://127.0.0.1'], '--mqtt needs --name NAME'),
                (['--name', 'r1'], '--name is an option of --mqtt, which is not given'),
                (['--mqtt', 'mqtt://u:secret@host', '--name', 'r1'], '--mqtt takes no user or password'),
                (['--mqtt', 'http://host', '--name', 'r1'], '--mqtt takes mqtt://HOST[:PORT]'),
                (['--mqtt', 'mqtt://host', '--name', 'a/b'], '--name takes 1 to 64 bytes without /, +, #'),
                (['--mqtt', 'mqtt://host', '--name', 'r1', '--mqtt-ca', 'ca.pem'], '--mqtt-ca is for a broker'),
                (['--mqtt', 'mqtt://host', '--name', 'r1', '--watch', 'NL_Frame;a+b'],
                 'cannot publish to kevu/r1/values/a+b')]:
            with self.subTest(arguments=arguments):
                status, text = mqtt_programs.run_serve(BIN_DIR, arguments)
                self.assertIn(said, text)
                self.assertNotIn('secret', text)
                self.assertIn(status, (1, 2))


class Tls(MqttTest):
    broker_lines = ()

    def setUp(self):
        super().setUp()
        self.ca = self.make_ca('ca')
        key, certificate = self.make_certificate(self.ca, 'broker')
        self.broker.stop()
        self.broker = Broker(self.directory.name, self.address,
                             ['allow_anonymous true', 'cafile ' + self.ca[1], 'certfile ' + certificate,
                              'keyfile ' + key])

    def openssl(self, *arguments):
        subprocess.run(['openssl'] + list(arguments), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       cwd=self.directory.name)

    def make_ca(self, name):
        key, certificate = (os.path.join(self.directory.name, name + suffix) for suffix in ('.key', '.pem'))
        self.openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', certificate,
                     '-days', '2', '-subj', '/CN=kevu test ' + name)
        return key, certificate

    def make_certificate(self, ca, name):
        key, request, certificate, extensions = (os.path.join(self.directory.name, name + suffix)
                                                 for suffix in ('.key', '.csr', '.pem', '.ext'))
        with open(extensions, 'w') as file:
            file.write('subjectAltName=IP:%s\n' % self.address)
        self.openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', request, '-subj', '/CN=' + name)
        self.openssl('x509', '-req', '-in', request, '-CA', ca[1], '-CAkey', ca[0], '-CAcreateserial', '-out',
                     certificate, '-days', '2', '-extfile', extensions)
        return key, certificate

    def test_a_broker_with_tls_is_reached_only_with_its_certificate_checked(self):
        url = 'mqtts://%s:%d' % (self.address, self.broker.port)
        subscriber = self.subscribe(tls=self.ca[1])
        self.server = mqtt_programs.start_serve(BIN_DIR, self.address, PORT, ['--mqtt', url, '--name', 'robot1',
                                                                              '--mqtt-ca', self.ca[1]])
        subscriber.wait_for_topic('kevu/robot1/status', 30, payload=b'online')
        Image.open(io.BytesIO(subscriber.wait_for_topic('kevu/robot1/camera', 30).payload)).verify()
        self.server.stop()
        # A certificate that another authority signed is not taken.
        other = self.make_ca('other')
        said = subscriber.count()
        self.server = mqtt_programs.start_serve(BIN_DIR, self.address, PORT, ['--mqtt', url, '--name', 'robot2',
                                                                              '--mqtt-ca', other[1]])
        self.server.wait_for_line(r'^kevu serve: MQTT: no connection to the broker at %s: .*certificate verify failed; '
                                  r'its certificate is not trusted' % re.escape(url), 30)
        self.page_frames_flow(30, 'the page with a broker it cannot trust')
        self.assertFalse([line for line in self.server.lines if 'connected to the broker' in line], self.server.lines)
        self.assertFalse(subscriber.on('kevu/robot2/status', said))


if __name__ == '__main__':
    BIN_DIR = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
