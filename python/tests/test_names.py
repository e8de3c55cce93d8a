"""A Device opened by a host name, which the system's resolver turns into its first IPv4 address:
localhost, and names of a hosts file the test writes. It runs in a network namespace of its own
(127.0.0.1 is nobody else's there), a mount namespace of its own, where that hosts file stands for
the system's and no name server is asked, and a process namespace that ends with it: nothing else
on the machine sees any of them. Its second address, 127.241.0.5, is its range in tests/addresses.txt."""
import os
import subprocess
import sys
import textwrap

import pytest

from devices import KEVUSIM

INSIDE = r"""
set -e
ip link set lo up
printf '127.0.0.1 localhost\n127.241.0.5 kevu-test-robot\n' >"$WORK/hosts"
printf 'hosts: files\n' >"$WORK/nsswitch.conf"
mount --bind "$WORK/hosts" /etc/hosts
mount --bind "$WORK/nsswitch.conf" /etc/nsswitch.conf
for address in 127.0.0.1 127.241.0.5; do
    "$KEVUSIM" "$address" >"$WORK/$address.log" 2>&1 &
done
for address in 127.0.0.1 127.241.0.5; do
    tries=0
    until grep -q "serves at" "$WORK/$address.log"; do
        tries=$((tries + 1)); [ $tries -lt 300 ] || exit 3; sleep 0.05
    done
done
"$PYTHON" -c "$PROGRAM"
"""

PROGRAM = textwrap.dedent("""
    import kevu
    from kevu import errors
    for name in ("localhost", "kevu-test-robot", "KEVU-TEST-ROBOT"):
        with kevu.Device(name, rcode=True) as robot:
            print(name, robot.rcode_version, robot.frame().shape)
    try:
        kevu.Device("kevu-no-such-robot")
    except kevu.ConnectError as error:
        print(error.code == errors.ERROR_HOST, error)
""")


def test_a_device_opens_by_its_host_name(tmp_path):
    namespaces = ["unshare", "-n", "-m", "-p", "-f", "--kill-child"]
    if subprocess.run(namespaces + ["true"], capture_output=True).returncode != 0:
        pytest.skip("no network, mount and process namespaces of its own (they need root)")
    env = dict(os.environ, WORK=str(tmp_path), KEVUSIM=KEVUSIM, PYTHON=sys.executable, PROGRAM=PROGRAM)
    # The shell is the first process of its process namespace: when it ends, the system ends the
    # simulated devices with it.
    done = subprocess.run(namespaces + ["sh", "-c", INSIDE], env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "localhost 260 (144, 176, 3)",
        "kevu-test-robot 260 (144, 176, 3)",
        "KEVU-TEST-ROBOT 260 (144, 176, 3)",
        "True cannot open the device at kevu-no-such-robot: the host name is not known to the system's resolver, "
        "or has no IPv4 address",
    ]
