"""What the MQTT tests of kevu serve start and listen with: Debian's mosquitto broker on a loopback
address and a free port of the test's own, with a configuration the test writes (no persistence),
and a subscriber that keeps every message it is sent, through Python's paho client."""
import getpass
import os
import re
import socket
import ssl
import subprocess
import threading
import time

import paho.mqtt.client as mqtt

import serve_programs

BROKER = '/usr/sbin/mosquitto'


def free_port(address):
    """A port nothing listens at on address now."""
    with socket.socket() as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


class Broker:
    """mosquitto at address:port with the configuration's lines (a listener of its own first),
    started, stopped and started again at the same place by its process id."""

    def __init__(self, directory, address, lines=(), port=None):
        self.address = address
        self.port = port or free_port(address)
        self.config = os.path.join(directory, 'mosquitto-%d.conf' % self.port)
        with open(self.config, 'w') as config:
            # Run as root, mosquitto would become the user mosquitto, who may not read the test's files.
            config.write('listener %d %s\npersistence false\nuser %s\n' % (self.port, address, getpass.getuser()))
            config.write(''.join(line + '\n' for line in lines))
        self.program = None
        self.start()

    def start(self):
        self.program = serve_programs.Program([BROKER, '-c', self.config], 'running')

    def stop(self):
        self.program.stop()

    @property
    def url(self):
        return 'mqtt://%s:%d' % (self.address, self.port)


class Message:
    def __init__(self, message):
        self.topic, self.payload, self.retain = message.topic, message.payload, bool(message.retain)
        self.received = time.monotonic()

    def text(self):
        return self.payload.decode('utf-8')


class Subscriber:
    """A client subscribed to topics (every one by default), keeping what comes in order."""

    def __init__(self, broker, topics=('#',), username=None, password=None, tls=None):
        self.messages = []
        self.changed = threading.Condition()
        self.client = mqtt.Client(protocol=mqtt.MQTTv311)
        if username is not None:
            self.client.username_pw_set(username, password)
        if tls is not None:
            self.client.tls_set(ca_certs=tls, tls_version=ssl.PROTOCOL_TLS_CLIENT)
        self.topics = topics
        self.client.on_connect = self.connected
        self.client.on_message = self.received
        self.client.connect(broker.address, broker.port)
        self.client.loop_start()

    def connected(self, client, userdata, flags, code):
        for topic in self.topics:
            client.subscribe(topic, qos=1)

    def received(self, client, userdata, message):
        with self.changed:
            self.messages.append(Message(message))
            self.changed.notify_all()

    def count(self):
        with self.changed:
            return len(self.messages)

    def on(self, topic, after=0):
        with self.changed:
            return [m for m in self.messages[after:] if m.topic == topic]

    def wait_for(self, condition, seconds, what, after=0):
        """The first message from the after-th on for which condition holds; fails after seconds."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for message in self.messages[after:]:
                    if condition(message):
                        return message
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError('%s: not within %s s; topics seen: %s' %
                                         (what, seconds, sorted({m.topic for m in self.messages})))
                self.changed.wait(min(left, 0.5))

    def wait_for_topic(self, topic, seconds, after=0, payload=None):
        return self.wait_for(lambda m: m.topic == topic and (payload is None or m.payload == payload), seconds,
                             '%s %s' % (topic, payload if payload is not None else ''), after)

    def publish(self, topic, payload):
        self.client.publish(topic, payload, qos=1).wait_for_publish()

    def stop(self):
        self.client.loop_stop()
        self.client.disconnect()


def start_serve(bin_dir, address, port, arguments, ready='Ctrl-C stops it', environment=None):
    """kevu serve of the device at address, its page there too, with the MQTT arguments."""
    server = serve_programs.Program([os.path.join(bin_dir, 'kevu'), 'serve', address, '--listen',
                                     '%s:%d' % (address, port)] + list(arguments), ready, environment)
    server.token = re.search(r'token=([0-9a-f]+)', server.ready_line).group(1)
    return server


def run_serve(bin_dir, arguments, environment=None):
    """kevu serve that ends by itself (a refused command line): its exit status and what it said."""
    address = serve_programs.own_address()
    done = subprocess.run([os.path.join(bin_dir, 'kevu'), 'serve', address, '--listen', address + ':8080'] +
                          list(arguments),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60, env=environment)
    return done.returncode, done.stdout
