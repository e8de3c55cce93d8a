"""What the tools, the page and the Python package write of kevu.h's sizes and the protocol's ports
is the headers' own: every "W x H" their texts give is the camera frame's or the colour map's size
(or a limit the header has no macro for, named below), every port a text names beside "telemetry"
or "Rcode" is that channel's, and the page takes the sizes from the server rather than writing any.
The Python package's constants are checked by python/tests/test_header.py.

Usage: check_header_copies.py SOURCE_DIR"""
import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1])
KEVU_H = (ROOT / "kevu" / "kevu.h").read_text()
PROTOCOL_H = (ROOT / "protocol" / "protocol.h").read_text()
MACROS = {name: int(value) for name, value in re.findall(r"^#define KEVU_([A-Z_]+) (\d+)$", KEVU_H, re.MULTILINE)}
PORTS = {name: int(value) for name, value in re.findall(r"const unsigned short (\w+)_PORT = (\d+);", PROTOCOL_H)}

SIZES = {
    (MACROS["FRAME_WIDTH"], MACROS["FRAME_HEIGHT"]): "the camera frame",
    (MACROS["COLOR_MAP_WIDTH"], MACROS["COLOR_MAP_HEIGHT"]): "the colour map",
    # The largest picture file kevusim takes: the simulated device's own limit, not kevu.h's.
    (8192, 8192): "kevusim's largest image file",
}
CHANNEL_PORTS = {"telemetry": PORTS["TELEMETRY"], "Rcode": PORTS["RCODE"]}
PAGE = ROOT / "tools" / "serve" / "page"
SOURCES = [p for p in sorted((ROOT / "tools").rglob("*")) if p.suffix in (".cpp", ".h", ".js", ".html")]
SOURCES += sorted((ROOT / "python" / "kevu").glob("*.py"))

failures = []
for path in SOURCES:
    text = path.read_text()
    where = path.relative_to(ROOT)
    for match in re.finditer(r"\b(\d+) x (\d+)\b", text):
        size = (int(match[1]), int(match[2]))
        if size not in SIZES:
            failures.append(f"{where}: '{match[0]}' is no size of kevu.h ({', '.join(map(str, SIZES))})")
    for channel, port in CHANNEL_PORTS.items():
        for match in re.finditer(channel + r"\b[^0-9\n]{0,16}\b(2\d{4})\b", text):
            if int(match[1]) != port:
                failures.append(f"{where}: '{match[0]}' but the {channel} port is {port}")
    if path.parent == PAGE:
        for name in ("FRAME_WIDTH", "FRAME_HEIGHT", "COLOR_MAP_WIDTH", "COLOR_MAP_HEIGHT"):
            if re.search(rf"\b{MACROS[name]}\b", text):
                failures.append(f"{where}: writes {MACROS[name]} (KEVU_{name}): the page takes sizes from /api/info")

# The texts above are found at all: a pattern that matched nothing would pass every change.
seen = "".join(p.read_text() for p in SOURCES)
for size, what in SIZES.items():
    if f"{size[0]} x {size[1]}" not in seen:
        failures.append(f"no text gives {what} ({size[0]} x {size[1]}): the check has lost what it checks")
for channel, port in CHANNEL_PORTS.items():
    if not re.search(channel + r"\b[^0-9\n]{0,16}\b" + str(port), seen):
        failures.append(f"no text names the {channel} port {port}: the check has lost what it checks")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
