"""python3 -m kevu: check a KEVU device from the command line."""
import sys

from .cli import main

sys.exit(main())
