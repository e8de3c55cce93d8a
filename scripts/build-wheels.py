"""Builds the Python package's wheel for one platform, with that platform's kevu library inside.

    /usr/bin/python3 scripts/build-wheels.py LIBRARY PLATFORM VERSION OUTPUT_FOLDER
        LIBRARY   the built libkevu.so or kevu.dll
        PLATFORM  its wheel platform tag: linux_x86_64, win32 or win_amd64
        VERSION   the project's, which the package's own (kevu.__version__) must be

Writes OUTPUT_FOLDER/kevu-VERSION-py3-none-PLATFORM.whl and prints its path. The package itself is
built by its own backend (setuptools, from python/pyproject.toml) through pip, with no index, as
`pip wheel ./python` builds it: pure Python. Then the library goes in beside the modules, where
kevu/_library.py looks before it looks for the system's, and the wheel says what it now is: for
PLATFORM alone and not pure, so that it installs into the platform's folder. The code calls the library through ctypes and
runs on any Python 3, hence py3-none."""
import email.parser
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from wheel.wheelfile import WheelFile

PYTHON_FOLDER = Path(__file__).resolve().parents[1] / "python"


def library_name(platform: str) -> str:
    """The library's name inside the package, as kevu/_library.py looks for it."""
    return "kevu.dll" if platform.startswith("win") else "libkevu.so"


def pure_wheel(folder: Path) -> Path:
    """The package's own wheel, built from a copy of its sources so that the build leaves nothing
    in the tree, and so that nothing but its modules goes in."""
    source = folder / "source"
    shutil.copytree(PYTHON_FOLDER / "kevu", source / "kevu", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(PYTHON_FOLDER / "pyproject.toml", source)
    subprocess.run([sys.executable, "-m", "pip", "wheel", "-q", "--no-index", "--no-build-isolation", "--no-deps",
                    "--wheel-dir", str(folder / "pure"), str(source)], check=True)
    (built,) = (folder / "pure").glob("*.whl")
    return built


def platform_wheel(pure: Path, library: Path, platform: str, version: str, output: Path) -> Path:
    with WheelFile(pure) as source:
        name_version = source.parsed_filename.group("namever")
        if source.parsed_filename.group("plat") != "any":
            raise SystemExit(f"build-wheels: {pure.name} is not the pure wheel it should be")
        if source.parsed_filename.group("ver") != version:
            raise SystemExit(f"build-wheels: the package is {pure.name}, but the project's version is {version}: "
                             "python/kevu/__init__.py's __version__ is to be the project's")
        wheel_text = source.read(f"{source.dist_info_path}/WHEEL").decode()
        description = email.parser.Parser().parsestr(wheel_text)
        generator = description["Generator"]
        del description["Root-Is-Purelib"], description["Tag"], description["Generator"]
        description["Generator"] = f"scripts/build-wheels.py over {generator}"
        description["Root-Is-Purelib"] = "false"
        description["Tag"] = f"py3-none-{platform}"
        target = output / f"{name_version}-py3-none-{platform}.whl"
        output.mkdir(parents=True, exist_ok=True)
        with WheelFile(target, "w") as wheel:
            for entry in source.infolist():
                if entry.filename not in (f"{source.dist_info_path}/WHEEL", source.record_path):
                    # Reading checks each file against the pure wheel's RECORD; writing records it anew.
                    wheel.writestr(entry, source.read(entry))
            wheel.write(library, f"kevu/{library_name(platform)}")
            wheel.writestr(f"{source.dist_info_path}/WHEEL", description.as_string())
    return target


def main() -> None:
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    library, platform, version, output = Path(sys.argv[1]), sys.argv[2], sys.argv[3], Path(sys.argv[4])
    for old in output.glob("kevu-*.whl"):
        old.unlink()
    with tempfile.TemporaryDirectory() as folder:
        print(platform_wheel(pure_wheel(Path(folder)), library, platform, version, output))


if __name__ == "__main__":
    main()
