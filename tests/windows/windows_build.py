"""Where the checks of the Windows executable find the cross-build and the source tree."""
import os
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("KORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("KORVANE_WINDOWS_BUILD_DIR", SOURCE_DIR / "build-windows"))
EXECUTABLE = BUILD_DIR / "korvane-business-desktop.exe"
WINDOW_PROBE = BUILD_DIR / "window-probe.exe"
HOST_TESTS = BUILD_DIR / "win32-host-tests.exe"


def require(path: Path) -> Path:
    """The built file, or a failure that says how to build it."""
    if not path.is_file():
        pytest.fail(
            f"{path} is missing: cross-build it first with\n"
            "  cmake -S . -B build-windows -G Ninja "
            "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake\n"
            "  cmake --build build-windows\n"
            "(scripts/test.sh does both)")
    return path
