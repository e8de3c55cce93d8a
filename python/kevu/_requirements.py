"""What the package needs besides the standard library, and the one sentence that says how to get
it when it is missing."""
from __future__ import annotations

import importlib
from typing import Optional

# Each module the package imports, with Debian's package and the package index's name for it.
_NEEDED = (("numpy", "python3-numpy", "numpy"), ("PIL", "python3-pil", "Pillow"))


def missing_requirement() -> Optional[str]:
    """None when numpy and Pillow can be imported; otherwise the sentence that names what to install."""
    missing = []
    for module, debian, index in _NEEDED:
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append((debian, index))
    if not missing:
        return None
    debian = " ".join(name for name, _ in missing)
    index = " ".join(name for _, name in missing)
    them = "it" if len(missing) == 1 else "them"
    return (f"the kevu package needs {' and '.join(name for _, name in missing)}, which this Python lacks: "
            f"install {them} with 'sudo apt install {debian}' (Debian's Python) or 'pip install {index}'")
