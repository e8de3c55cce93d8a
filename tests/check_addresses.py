"""The allocation of loopback addresses in tests/addresses.txt holds: no two of its ranges overlap,
every file it names for a range points at it, and every loopback address that a file of the
repository writes out (127.N.x.y, or its first two numbers before a computed rest) lies in a range
that names that file, unless the table says the file only reads addresses as texts. 127.0.x.y is left out: 127.0.0.1 in network namespaces of the test's own and the quick
start, and addresses that are only read as texts.

Usage: check_addresses.py SOURCE_DIR"""
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(sys.argv[1])
TABLE = "tests/addresses.txt"
SOURCES = re.compile(r"(\.(sh|py|c|cpp|h|cmake|in)|CMakeLists\.txt)$")
# 127.246.255.254, 127.255.$((...)), f"127.{200 + ...}", "127.%d..." and {127, 196, 0, 1}: the second
# number when it is written out.
ADDRESS = re.compile(r"\b127\.(?:\{\s*)?(\d{1,3})(?:\.(?:\d|\$|\{|%)|\s*\+)|\{\s*127\s*,\s*(\d{1,3})\s*,")
failures = []


PATH = re.compile(r"^[\w.-]+(/[\w.-]+)+$")


def read_table():
    """The ranges (first, last, files, line number), and the files that only read addresses as texts."""
    rows = []
    texts = []
    for number, line in enumerate((ROOT / TABLE).read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        words = line.split()
        if words[0] == "texts":
            texts += [word for word in words[1:] if PATH.match(word)]
            continue
        files = [word for word in words[2:] if PATH.match(word)]
        rows.append((int(words[0]), int(words[1]), files, number))
    return rows, texts


def repository_files():
    try:
        listed = subprocess.run(["git", "-C", str(ROOT), "ls-files"], capture_output=True, text=True, check=True)
        names = listed.stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        names = [str(Path(folder, name).relative_to(ROOT)) for folder, dirs, files in os.walk(ROOT)
                 for name in files if not Path(folder).relative_to(ROOT).parts[:1] in (("build",), (".git",))]
    return sorted(name for name in names if SOURCES.search(name) and name != "tests/check_addresses.py")


rows, texts = read_table()
if not rows:
    failures.append(f"{TABLE} has no ranges")
for i, (first, last, files, line) in enumerate(rows):
    if not 0 <= first <= last <= 255:
        failures.append(f"{TABLE}:{line}: {first} to {last} is not a range of 0 to 255")
    for other_first, other_last, _, other_line in rows[i + 1:]:
        if first <= other_last and other_first <= last:
            failures.append(f"{TABLE}:{line} and {TABLE}:{other_line} overlap: {first}-{last} and {other_first}-{other_last}")
    for name in files:
        path = ROOT / name
        if not path.is_file():
            failures.append(f"{TABLE}:{line}: {name} does not exist")
        elif TABLE not in path.read_text(errors="replace"):
            failures.append(f"{name} does not point at {TABLE}, which gives it its addresses")

for name in repository_files():
    if name in texts:
        continue
    for number, text in enumerate((ROOT / name).read_text(errors="replace").splitlines(), 1):
        for match in ADDRESS.finditer(text):
            second = int(match.group(1) or match.group(2))
            if second == 0:
                continue
            if not any(first <= second <= last and name in files for first, last, files, _ in rows):
                failures.append(f"{name}:{number}: 127.{second}.* is in no range of {TABLE} that names {name}")

for failure in failures:
    print(failure)
print(f"{len(rows)} ranges, {len(failures)} faults")
sys.exit(1 if failures else 0)
