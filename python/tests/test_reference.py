"""The HTML reference is made from the docstrings: every parameter of every public function,
method and exception of the package is described in its docstring, by its name."""
import inspect
import re
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import kevu  # noqa: E402


def public():
    """Each public callable of the package, by the name the reference gives it."""
    for name in kevu.__all__:
        item = getattr(kevu, name)
        if inspect.isclass(item) and issubclass(item, Exception):
            yield name, item
        elif inspect.isclass(item):
            yield name, item
            for member, method in vars(item).items():
                if callable(method) and (not member.startswith("_") or member in ("__enter__", "__exit__")):
                    yield f"{name}.{member}", method
        elif callable(item):
            yield name, item


def undescribed(item):
    # An exception's parameters are those of the class that makes it, KevuError.
    owner = next((cls for cls in item.__mro__ if "__init__" in vars(cls)), item) if inspect.isclass(item) else item
    described = inspect.getdoc(item) or ""
    if owner is not item:
        described += inspect.getdoc(owner) or ""
    return [parameter for parameter in inspect.signature(item).parameters if parameter not in ("self", "cls")
            and not re.search(rf"(?<!\w){parameter}(?!\w)", described)]


@pytest.mark.parametrize("name, item", list(public()), ids=[name for name, _ in public()])
def test_every_parameter_is_described(name, item):
    assert inspect.getdoc(item), f"{name} has a docstring"
    assert undescribed(item) == [], f"{name}'s docstring describes each of its parameters"
