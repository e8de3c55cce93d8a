"""How long robot.frame() takes beside the C library's own fetch (kevu_frame into a buffer made
once), against the simulated device on a loopback address; medians of interleaved runs.

    KEVU_LIBRARY=build/native-release/bin/libkevu.so PYTHONPATH=python \\
        /usr/bin/python3 python/bench/frame_time.py build/native-release/bin/kevusim [COUNT]"""
import statistics
import subprocess
import sys
import time

import numpy as np

import kevu
from kevu import _library

# Its own loopback address (tests/addresses.txt).
ADDRESS = "127.246.255.254"


def main() -> None:
    kevusim, count = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    device = subprocess.Popen([kevusim, ADDRESS], stdout=subprocess.PIPE, text=True)
    try:
        if "serves at" not in device.stdout.readline():
            sys.exit("kevusim did not start")
        with kevu.Device(ADDRESS) as robot:
            library, handle = _library.library(), robot._handle
            pixels = np.empty((144, 176, 3), np.uint8)
            package, bare = [], []
            for _ in range(count):
                start = time.perf_counter()
                robot.frame()
                middle = time.perf_counter()
                if library.kevu_frame(handle, pixels.ctypes.data, 0) != 0:
                    sys.exit("kevu_frame failed")
                end = time.perf_counter()
                package.append(middle - start)
                bare.append(end - middle)
        package_us, bare_us = statistics.median(package) * 1e6, statistics.median(bare) * 1e6
        print(f"robot.frame(): {package_us:.0f} us; kevu_frame: {bare_us:.0f} us "
              f"(median of {count} each); the package adds {package_us - bare_us:.0f} us")
    finally:
        device.terminate()
        device.wait()
        device.stdout.close()


if __name__ == "__main__":
    main()
