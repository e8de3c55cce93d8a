"""Finding and loading the C library: the file looked for, and a clear error for each way it
can fail."""
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

import kevu
from kevu import _library

PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]


OTHER_BITS = 96 - _library.python_bits()


def pe_file(path: Path, machine: int) -> Path:
    """The first bytes of a Windows DLL for a machine: the MZ header pointing at the PE header."""
    head = bytearray(b"MZ" + bytes(62))
    struct.pack_into("<I", head, 0x3C, 64)
    path.write_bytes(bytes(head) + b"PE\0\0" + struct.pack("<H", machine) + bytes(32))
    return path


def test_a_wheels_library_is_looked_for_beside_the_modules():
    assert _library.bundled_path() == Path(kevu.__file__).resolve().parent / "libkevu.so"
    assert _library.library_file_name("win32") == "kevu.dll"
    assert _library.library_file_name("linux") == "libkevu.so"


def test_the_library_in_use_is_the_one_the_variable_names():
    assert os.path.samefile(_library.library()._name, os.environ["KEVU_LIBRARY"])
    assert kevu.library_version() == _library.library().kevu_version().decode()


@pytest.mark.parametrize("make, words", [
    (lambda d: d / "absent" / "libkevu.so", ["was not found", "absent/libkevu.so", "KEVU_LIBRARY"]),
    (lambda d: (d / "junk.so").write_bytes(b"no library at all") and d / "junk.so", ["could not be loaded", "junk.so"]),
    # A DLL of the other bitness.
    (lambda d: pe_file(d / "kevu.dll", 0x014C if OTHER_BITS == 32 else 0x8664),
     [f"{OTHER_BITS}-bit library", f"this Python is {_library.python_bits()}-bit", "kevu.dll"]),
    # The nine exports' library, not the handle-based one.
    (lambda d: Path(os.environ["KEVU_LIBRARY"]).with_name("libVBKEVU.so"),
     ["lacks the function kevu_error_text", "no kevu library"]),
])
def test_a_library_that_cannot_serve_is_named_in_the_error(tmp_path, make, words):
    path = make(tmp_path)
    with pytest.raises(kevu.LibraryError) as caught:
        _library.load({"KEVU_LIBRARY": str(path)})
    for word in words:
        assert word in str(caught.value)
    assert isinstance(caught.value, kevu.KevuError)


@pytest.mark.parametrize("content, bits", [
    (None, 64),                                  # the library in use
    (0x014C, 32), (0x8664, 64), (0xAA64, 64),    # DLLs for i386, x86-64, AArch64
    (b"MZ" + bytes(10), None),                   # cut short
    (b"#!/bin/sh\n", None),
])
def test_bitness_read_from_the_file_header(tmp_path, content, bits):
    if content is None:
        path = Path(os.environ["KEVU_LIBRARY"])
    elif isinstance(content, int):
        path = pe_file(tmp_path / "kevu.dll", content)
    else:
        path = tmp_path / "file"
        path.write_bytes(content)
    assert _library.binary_bits(path) == bits


def test_the_command_line_names_the_missing_library(tmp_path):
    environment = dict(os.environ, KEVU_LIBRARY=str(tmp_path / "libkevu.so"))
    done = subprocess.run([sys.executable, "-m", "kevu", "snap", "127.0.0.1", str(tmp_path / "x.png")],
                          env=environment, capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert f"was not found: looked for {tmp_path / 'libkevu.so'}" in done.stderr
    assert not (tmp_path / "x.png").exists()


def fresh_environment(folder: Path) -> Path:
    """A virtual environment of Debian's Python that sees its numpy and Pillow, and its python."""
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(folder)], check=True, timeout=120)
    return folder / "bin" / "python"


def pip_install(python: Path, what: Path, *options: str) -> None:
    done = subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", *options, str(what)],
                          env=outside_the_tree(), cwd=what.parent, timeout=300, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


def outside_the_tree(**variables: str) -> dict:
    """The environment of a program of a user's own: neither the tree's package nor its library."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("KEVU_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    return dict(environment, **variables)


# Run by the installed package: a frame and a value from the device, and the library file in use
# as the process maps it.
USE_A_DEVICE = """
import sys, kevu
with kevu.Device(sys.argv[1], rcode=True) as robot:
    frame, battery = robot.frame(), robot.variable("NL_Battery")
(mapped,) = {line.split()[-1] for line in open("/proc/self/maps") if "libkevu" in line}
print(kevu.__file__, mapped, frame.shape, battery > 0)
"""


def test_the_wheel_installs_with_pip_and_serves_from_its_own_library(tmp_path, simulated):
    (wheel,) = Path(os.environ["KEVU_WHEELS"]).glob("kevu-*.whl")
    python = fresh_environment(tmp_path / "env")
    pip_install(python, wheel)
    done = subprocess.run([python, "-c", USE_A_DEVICE, simulated.address], env=outside_the_tree(), cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    installed, mapped, *result = done.stdout.split(maxsplit=2)
    assert Path(installed).parent.parent.name == "site-packages"
    assert Path(mapped) == Path(installed).parent / "libkevu.so"
    assert result == ["(144, 176, 3) True\n"]


@pytest.fixture
def installed_without_library(tmp_path):
    """The package as pip builds and installs it from its sources: pure Python, no library inside."""
    source = tmp_path / "source"
    shutil.copytree(PYTHON_DIRECTORY / "kevu", source / "kevu", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(PYTHON_DIRECTORY / "pyproject.toml", source)
    python = fresh_environment(tmp_path / "env")
    pip_install(python, source, "--no-build-isolation")
    return python


def test_without_a_library_inside_the_package_loads_the_systems(tmp_path, simulated, installed_without_library):
    # A folder of the dynamic loader's holding the library under its soname, as Debian's libkevu1
    # installs it.
    system = tmp_path / "system"
    system.mkdir()
    (system / _library.SYSTEM_LIBRARY).symlink_to(Path(os.environ["KEVU_LIBRARY"]).resolve())
    done = subprocess.run([installed_without_library, "-c", USE_A_DEVICE, simulated.address], cwd=tmp_path,
                          env=outside_the_tree(LD_LIBRARY_PATH=str(system)), capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    installed, mapped, *result = done.stdout.split(maxsplit=2)
    assert not (Path(installed).parent / "libkevu.so").exists()
    assert Path(mapped) == Path(os.environ["KEVU_LIBRARY"]).resolve()
    assert result == ["(144, 176, 3) True\n"]


def test_the_soname_looked_for_is_the_librarys_own():
    # The build names the library by its soname beside it, as ldconfig does.
    built = Path(os.environ["KEVU_LIBRARY"])
    assert (built.parent / _library.SYSTEM_LIBRARY).resolve() == built.resolve()


def test_with_no_library_anywhere_the_error_says_where_it_looked(tmp_path, installed_without_library):
    if _library.SYSTEM_LIBRARY in subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True).stdout:
        pytest.skip(f"this machine has a {_library.SYSTEM_LIBRARY} of its own")
    done = subprocess.run([installed_without_library, "-m", "kevu", "snap", "127.0.0.1", str(tmp_path / "x.png")],
                          cwd=tmp_path,
                          env=outside_the_tree(), capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert "Traceback" not in done.stderr
    for words in ["the kevu library was not found: looked for", "site-packages/kevu/libkevu.so (inside the package)",
                  f"the system's {_library.SYSTEM_LIBRARY} where the dynamic loader looks (LD_LIBRARY_PATH",
                  "/etc/ld.so.cache", "cannot open shared object file", "set KEVU_LIBRARY"]:
        assert words in done.stderr
