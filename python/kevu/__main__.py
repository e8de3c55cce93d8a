"""python3 -m kevu: check a KEVU device from the command line."""
import sys

from ._requirements import missing_requirement

_MISSING = missing_requirement()
if _MISSING is not None:
    print(f"python3 -m kevu: {_MISSING}", file=sys.stderr)
    sys.exit(1)

from .cli import main  # noqa: E402

sys.exit(main())
