import sys
from pathlib import Path

import pytest

# The package from the tree, and the tests' helpers.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from devices import SimulatedDevice  # noqa: E402


@pytest.fixture
def simulated():
    """The simulated device with its built-in moving scene."""
    with SimulatedDevice() as device:
        yield device
