"""A viewer of kevu serve for tests/network/run.sh: it starts kevu serve against the device, asks
for frames as the page does, makes a partition with the drop command and ends it with the undrop
command, and says how long after the link returned the frames were live again: within WITHIN
seconds (default 10: the 5 s a healing handle takes at most to connect again, and as much for a
loaded machine), or it fails, showing what kevu serve said.

    serve_viewer.py KEVU ADDRESS SECONDS "DROP COMMAND" "UNDROP COMMAND" [WITHIN]
"""
import json
import subprocess
import sys
import time
import urllib.request

LISTEN = "127.0.0.1:8093"
# The page must show live frames again this soon after the link returns, unless told otherwise.
LIVE_AGAIN_WITHIN = 10.0


def frame(token: str, after: int):
    """The next frame message's JSON part, or None when none came within the request's time."""
    url = f"http://{LISTEN}/api/frame?token={token}&after={after}"
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            message = response.read()
    except OSError:
        return None
    length = int.from_bytes(message[:4], "little")
    return json.loads(message[4:4 + length])


def main() -> int:
    kevu, address, seconds, drop, undrop = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
    within = float(sys.argv[6]) if len(sys.argv) > 6 else LIVE_AGAIN_WITHIN
    serve = subprocess.Popen([kevu, "serve", address, "--listen", LISTEN], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    live = None
    try:
        line = serve.stdout.readline()
        if "token=" not in line:
            print(f"kevu serve did not start: {line.strip()}")
            return 1
        token = line.split("token=")[1].split()[0]
        seen, live = 0, None
        started = time.monotonic()
        while time.monotonic() - started < 3:
            shown = frame(token, seen)
            if shown:
                seen = shown["version"]
        if subprocess.run(drop, shell=True).returncode != 0:
            return 2
        dropped = time.monotonic()
        while time.monotonic() - dropped < seconds:
            shown = frame(token, seen)
            if shown:
                seen = shown["version"]
        frames_before = shown["frames"] if shown else -1
        if subprocess.run(undrop, shell=True).returncode != 0:
            return 2
        back = time.monotonic()
        while time.monotonic() - back < 40 and live is None:
            shown = frame(token, seen)
            if shown:
                seen = shown["version"]
                if shown["state"] == "connected" and shown["frames"] > frames_before:
                    live = time.monotonic() - back
        if live is None:
            print(f"kevu serve across a {seconds:g} s partition: no live frame 40 s after the link returned")
            return 1
        print(f"kevu serve across a {seconds:g} s partition: live frames again {live:.1f} s after the link returned"
              f" (at most {within:g} s)")
        return 0 if live <= within else 1
    finally:
        serve.terminate()
        serve.wait(timeout=10)
        if live is None or live > within:
            print("kevu serve said:\n" + serve.stdout.read())


if __name__ == "__main__":
    sys.exit(main())
