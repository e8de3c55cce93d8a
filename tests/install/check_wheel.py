"""A wheel of the Python package as pip will take it: its name and its WHEEL say the platform and
no pure Python, its METADATA the project's version, RECORD lists every file with its true hash and
size, the modules are the package's own, and the one library inside is of the platform's machine.

    /usr/bin/python3 tests/install/check_wheel.py WHEEL PLATFORM VERSION"""
import base64
import csv
import email.parser
import hashlib
import io
import struct
import sys
import zipfile
from pathlib import Path

PACKAGE_FOLDER = Path(__file__).resolve().parents[2] / "python" / "kevu"

# Each platform's library inside the package, its format and machine, as its header says.
LIBRARIES = {
    "linux_x86_64": ("kevu/libkevu.so", "ELF", 0x3E),
    "win32": ("kevu/kevu.dll", "PE", 0x014C),
    "win_amd64": ("kevu/kevu.dll", "PE", 0x8664),
}


def machine(data: bytes):
    """("ELF", e_machine) of a 64-bit little-endian ELF file, ("PE", machine) of a PE file, else None."""
    if data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1:
        return "ELF", struct.unpack_from("<H", data, 18)[0]
    if data[:2] == b"MZ" and len(data) >= 64:
        (offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[offset:offset + 4] == b"PE\0\0":
            return "PE", struct.unpack_from("<H", data, offset + 4)[0]
    return None


def problems(path: Path, platform: str, version: str):
    dist_info = f"kevu-{version}.dist-info"
    if path.name != f"kevu-{version}-py3-none-{platform}.whl":
        yield f"the file is named {path.name}"
    with zipfile.ZipFile(path) as wheel:
        files = {name: wheel.read(name) for name in wheel.namelist()}

    def text(name: str) -> str:
        return files.get(f"{dist_info}/{name}", b"").decode()

    described = email.parser.Parser().parsestr(text("WHEEL"))
    if described.get_all("Tag") != [f"py3-none-{platform}"]:
        yield f"WHEEL tags it {described.get_all('Tag')}"
    if described["Root-Is-Purelib"] != "false" or described["Wheel-Version"] != "1.0":
        yield f"WHEEL says Root-Is-Purelib {described['Root-Is-Purelib']}, Wheel-Version {described['Wheel-Version']}"
    metadata = email.parser.Parser().parsestr(text("METADATA"))
    if (metadata["Name"], metadata["Version"]) != ("kevu", version):
        yield f"METADATA names {metadata['Name']} {metadata['Version']}"

    recorded = {}
    for name, digest, size in csv.reader(io.StringIO(text("RECORD"))):
        recorded[name] = (digest, size)
    if recorded.pop(f"{dist_info}/RECORD", None) != ("", ""):
        yield "RECORD does not list itself without a hash"
    for name, data in files.items():
        if name == f"{dist_info}/RECORD":
            continue
        true = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if recorded.pop(name, None) != (true, str(len(data))):
            yield f"RECORD has no true hash and size for {name}"
    for name in recorded:
        yield f"RECORD lists {name}, which the wheel lacks"

    for module in sorted(PACKAGE_FOLDER.glob("*.py")) + [PACKAGE_FOLDER / "py.typed"]:
        if files.get(f"kevu/{module.name}") != module.read_bytes():
            yield f"kevu/{module.name} is not the package's own"
    library, kind, number = LIBRARIES[platform]
    others = [name for name in files if name.startswith("kevu/") and not name.endswith((".py", "py.typed"))
              and name != library]
    if others:
        yield f"the package holds {others} besides its library"
    if library not in files:
        yield f"the wheel lacks {library}"
    elif machine(files[library]) != (kind, number):
        yield f"{library} is {machine(files[library])}, not {kind} for machine {number:#x}"


def main() -> None:
    path, platform, version = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    found = list(problems(path, platform, version))
    for problem in found:
        print(f"{path.name}: {problem}", file=sys.stderr)
    if found:
        sys.exit(1)
    print(f"ok: {path.name}: {LIBRARIES[platform][0]} for {platform}, every file as RECORD says")


if __name__ == "__main__":
    main()
