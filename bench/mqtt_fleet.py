"""A class's robots on one broker: N simulated robots (kevusim), a kevu serve for each publishing
to one mosquitto, and one subscriber on every topic (Python's paho). Prints, for each robot, the
frames a second its kevu serve fetched against the camera pictures a second received, the CPU and
memory of its kevu serve and the latency from fetch to receipt; then the broker's and the
subscriber's CPU.

    /usr/bin/python3 bench/mqtt_fleet.py BIN_DIR [--robots 30] [--seconds 20]

Every program listens on 127.197.X.Y (X from this process's id, tests/addresses.txt) and is ended by
its process id. The latency compares the fetch time that kevu serve publishes on kevu/NAME/frame,
read on the machine's monotonic clock, with that clock at receipt: both run on one machine.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'serve'))

import mqtt_programs  # noqa: E402
import serve_programs  # noqa: E402
import paho.mqtt.client as mqtt  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    """The user and system time of a process so far."""
    with open('/proc/%d/stat' % pid) as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def resident_mib(pid):
    with open('/proc/%d/status' % pid) as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024
    return 0.0


class Tally:
    """What the subscriber was sent, robot by robot."""

    def __init__(self):
        self.lock = threading.Lock()
        self.cameras = {}
        self.frames = {}
        self.dropped = {}
        self.fetched = {}
        self.latencies = {}
        self.counting = False

    def received(self, client, userdata, message):
        now_us = time.monotonic_ns() // 1000
        parts = message.topic.split('/')
        if len(parts) != 3 or parts[0] != 'kevu':
            return
        name, kind = parts[1], parts[2]
        with self.lock:
            if kind == 'frame':
                frame = json.loads(message.payload)
                self.frames[name] = frame['frames']
                self.dropped[name] = frame['dropped']
                self.fetched[name] = frame['fetched_us']
            elif kind == 'camera' and self.counting:
                self.cameras[name] = self.cameras.get(name, 0) + 1
                if name in self.fetched:
                    self.latencies.setdefault(name, []).append((now_us - self.fetched.pop(name)) / 1000)

    def snapshot(self):
        with self.lock:
            return dict(self.frames), dict(self.dropped)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('bin_dir')
    parser.add_argument('--robots', type=int, default=30)
    parser.add_argument('--seconds', type=float, default=20)
    arguments = parser.parse_args()

    x = os.getpid() % 256
    directory = tempfile.TemporaryDirectory()
    broker = mqtt_programs.Broker(directory.name, '127.197.%d.250' % x, ['allow_anonymous true'])
    programs = []
    tally = Tally()
    client = mqtt.Client(protocol=mqtt.MQTTv311)
    client.on_connect = lambda c, u, f, rc: c.subscribe('#', qos=0)
    client.on_message = tally.received
    try:
        client.connect(broker.address, broker.port)
        client.loop_start()
        servers = {}
        for i in range(arguments.robots):
            address = '127.197.%d.%d' % (x, i + 1)
            name = 'robot%02d' % (i + 1)
            programs.append(serve_programs.start_device(arguments.bin_dir, address))
            servers[name] = mqtt_programs.start_serve(arguments.bin_dir, address, 8080,
                                                      ['--mqtt', broker.url, '--name', name, '--watch',
                                                       'NL_Frame;NL_Battery'])
            programs.append(servers[name])
        # Every robot's frames flowing before the count begins.
        deadline = time.monotonic() + 60
        while len(tally.snapshot()[0]) < arguments.robots and time.monotonic() < deadline:
            time.sleep(0.5)
        time.sleep(3)

        pids = {name: server.process.pid for name, server in servers.items()}
        cpu_before = {name: cpu_seconds(pid) for name, pid in pids.items()}
        broker_before = cpu_seconds(broker.program.process.pid)
        self_before = time.process_time()
        frames_before, dropped_before = tally.snapshot()
        started = time.monotonic()
        tally.counting = True
        time.sleep(arguments.seconds)
        tally.counting = False
        elapsed = time.monotonic() - started
        frames_after, dropped_after = tally.snapshot()
        cpu_after = {name: cpu_seconds(pid) for name, pid in pids.items()}
        broker_cpu = (cpu_seconds(broker.program.process.pid) - broker_before) / elapsed
        self_cpu = (time.process_time() - self_before) / elapsed
        memory = {name: resident_mib(pid) for name, pid in pids.items()}

        print('| robot | fetched / s | received / s | received ÷ fetched | dropped | kevu serve CPU | kevu serve RSS '
              '| latency median [p95] |')
        print('|---|---|---|---|---|---|---|---|')
        ratios, cpus, all_latencies = [], [], []
        for name in sorted(servers):
            fetched = (frames_after.get(name, 0) - frames_before.get(name, 0)) / elapsed
            received = tally.cameras.get(name, 0) / elapsed
            ratio = received / fetched if fetched else 0
            ratios.append(ratio)
            cpu = (cpu_after[name] - cpu_before[name]) / elapsed
            cpus.append(cpu)
            latencies = sorted(tally.latencies.get(name, [0]))
            all_latencies += latencies
            print('| %s | %.1f | %.1f | %.1f %% | %d | %.1f %% | %.1f MiB | %.1f [%.1f] ms |' %
                  (name, fetched, received, 100 * ratio, dropped_after.get(name, 0) - dropped_before.get(name, 0),
                   100 * cpu, memory[name], statistics.median(latencies), latencies[int(0.95 * (len(latencies) - 1))]))
        all_latencies.sort()
        print()
        print('| %d robots, %.0f s | |' % (arguments.robots, elapsed))
        print('|---|---|')
        print('| received ÷ fetched, lowest robot / median | %.1f %% / %.1f %% (target ≥ 90 %%: %s) |' %
              (100 * min(ratios), 100 * statistics.median(ratios), 'met' if min(ratios) >= 0.9 else 'not met'))
        print('| kevu serve CPU, median / highest (of one core) | %.1f %% / %.1f %% |' %
              (100 * statistics.median(cpus), 100 * max(cpus)))
        print('| kevu serve RSS, median / highest | %.1f / %.1f MiB |' %
              (statistics.median(memory.values()), max(memory.values())))
        print('| broker CPU (of one core) | %.1f %% |' % (100 * broker_cpu))
        print('| subscriber CPU (of one core) | %.1f %% |' % (100 * self_cpu))
        print('| latency fetch to receipt, all robots: median [p95] | %.1f [%.1f] ms |' %
              (statistics.median(all_latencies), all_latencies[int(0.95 * (len(all_latencies) - 1))]))
    finally:
        client.loop_stop()
        for program in reversed(programs):
            program.stop()
        broker.stop()
        directory.cleanup()


if __name__ == '__main__':
    main()
