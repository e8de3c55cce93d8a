"""The package's copies of kevu.h: every result code, size and limit it keeps is the header's, every
function it declares is one the header declares with as many arguments, and every result code has a
class of its own or is success."""
import re

import pytest

import kevu
from devices import REPOSITORY
from kevu import _library, device, errors

HEADER = (REPOSITORY / "kevu" / "kevu.h").read_text()


def macros():
    """The header's numeric macros by name, without their KEVU_ prefix."""
    found = {}
    for name, value in re.findall(r"^#define KEVU_([A-Z_]+) \(?(-?\d+)\)?$", HEADER, re.MULTILINE):
        found[name] = int(value)
    return found


MACROS = macros()

COPIES = {
    "FRAME_WIDTH": _library.FRAME_WIDTH,
    "FRAME_HEIGHT": _library.FRAME_HEIGHT,
    "COLOR_MAP_WIDTH": _library.COLOR_MAP_WIDTH,
    "COLOR_MAP_HEIGHT": _library.COLOR_MAP_HEIGHT,
    "COLOR_CHANNELS": _library.COLOR_CHANNELS,
    "RAW_BLOCK_BYTES": _library.RAW_BLOCK_BYTES,
    "ARRAY_FIRST": _library.ARRAY_FIRST,
    "ARRAY_LAST": _library.ARRAY_LAST,
    "NAME_MAX": _library.NAME_MAX,
    "LAYOUT_RGB": _library.LAYOUT_RGB,
    "ARRAY_NAME_MAX": device._ARRAY_NAME_MAX,
    "TIMEOUT_MAX": device._TIMEOUT_MAX_SECONDS * 1000,
    "WAIT_WINDOW": device._WAIT_WINDOW,
}


@pytest.mark.parametrize("name", sorted(COPIES))
def test_each_size_and_limit_is_the_headers(name):
    assert COPIES[name] == MACROS[name]


def test_every_result_code_is_the_headers_and_none_is_missing():
    header_codes = {name: value for name, value in MACROS.items() if name == "OK" or name.startswith("ERROR_")}
    package_codes = {name: value for name, value in vars(errors).items() if re.fullmatch(r"OK|ERROR_[A-Z_]+", name)}
    assert package_codes == header_codes


@pytest.mark.parametrize("code", sorted(v for n, v in MACROS.items() if n.startswith("ERROR_")))
def test_every_error_code_has_a_class_of_its_own(code):
    assert errors.error_class(code) is not kevu.KevuError


def test_every_function_declared_is_the_headers_with_its_arguments():
    declared = {}
    for name, arguments in re.findall(r"KEVU_CALL (kevu_[a-z_]+)\(([^)]*)\)", HEADER):
        declared[name] = 0 if arguments.strip() == "void" else arguments.count(",") + 1
    for name, (_, arguments) in _library._PROTOTYPES.items():
        assert name in declared, name
        assert len(arguments) == declared[name], name
