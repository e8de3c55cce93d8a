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


def test_looked_for_beside_the_package_or_where_the_variable_points(tmp_path):
    package = Path(kevu.__file__).resolve().parent
    assert _library.library_path({}) == package / "libkevu.so"
    assert _library.library_path({"KEVU_LIBRARY": str(tmp_path / "x.so")}) == tmp_path / "x.so"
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


def test_pip_installs_the_package_with_the_library_beside_it_without_an_index(tmp_path):
    # A copy of the package's sources, so that the build leaves nothing in the tree.
    source = tmp_path / "source"
    shutil.copytree(PYTHON_DIRECTORY / "kevu", source / "kevu", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(PYTHON_DIRECTORY / "pyproject.toml", source)
    shutil.copy(os.environ["KEVU_LIBRARY"], source / "kevu" / "libkevu.so")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(tmp_path / "env")], check=True,
                   timeout=120)
    environment = {name: value for name, value in os.environ.items() if name not in ("KEVU_LIBRARY", "PYTHONPATH")}
    python = tmp_path / "env" / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-build-isolation", str(source)],
                   check=True, env=environment, cwd=tmp_path, timeout=300, capture_output=True)
    done = subprocess.run([python, "-c", "import kevu, kevu._library as l; print(kevu.__file__, l.library()._name)"],
                          env=environment, cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    installed, loaded = (Path(word) for word in done.stdout.split())
    assert installed.parent.parent.name == "site-packages"
    assert loaded == installed.parent / "libkevu.so"
