"""The quick start as a newcomer meets it: it builds every tool the README then shows, and a build
that fails shows what the build said. (check_docs.py reads the README's commands with the guides'.)

Usage: check_quickstart.py SOURCE_DIR
"""
import os
import re
import stat
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as file:
        return file.read()


readme = read("README.md")
quickstart = read("scripts/quickstart.sh")

# Every tool the README runs from the release build is among those the quick start builds.
listed = re.search(r"^tools=\(([^)]*)\)", quickstart, re.M)
built = set(listed.group(1).split()) if listed else set()
# A library is shown by its file's name and built by its target's.
TARGET_OF_FILE = {"libkevu": "kevu_library", "libVBKEVU": "VBKEVU"}
shown = {TARGET_OF_FILE.get(name, name) for name in re.findall(r"build/native-release/bin/([A-Za-z_]+)", readme)}
# And the tools it runs by their names alone, once installed or on the PATH (kevudump FILE).
shown |= set(re.findall(r"^(?:\$ )?(kevu|kevusim|kevuarray|kevudump) ", readme, re.M))
check(shown and shown <= built, "the quick start builds %s, the README shows %s" % (sorted(built), sorted(shown)))

# A build that fails: its own words are shown, and the quick start stops with an error.
with tempfile.TemporaryDirectory() as fake_bin:
    cmake = os.path.join(fake_bin, "cmake")
    with open(cmake, "w") as file:
        file.write('#!/bin/sh\nif [ "$1" = --build ]; then echo "error: the compiler met a broken file"; exit 1; fi\n')
    os.chmod(cmake, stat.S_IRWXU)
    environment = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"])
    run = subprocess.run(["bash", os.path.join(SOURCE, "scripts/quickstart.sh")], env=environment,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    check(run.returncode != 0, "a failed build stops the quick start (exit %d)" % run.returncode)
    check("error: the compiler met a broken file" in run.stdout, "the build's own words are shown")
    check("The build failed" in run.stdout, "and it says that the build failed")
    if failures:
        print(run.stdout)

sys.exit(1 if failures else 0)
