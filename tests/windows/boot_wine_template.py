"""Boots the Wine prefix that the windows tests of one run copy (the CTest entry
windows.boot_wine_prefix): `boot_wine_template.py FOLDER` replaces FOLDER with a freshly booted
prefix, or with `--remove` only removes it. The prefix is booted in its own X display, as the
modules use it, and only takes FOLDER's name once the boot has ended, so a module never copies
a half-booted prefix."""
import os
import shutil
import sys
from pathlib import Path

from wine_session import Display, boot_prefix, forget_server_folder


def main(argv):
    folder = Path(argv[-1]).resolve()
    booting = folder.with_name(folder.name + ".booting")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(booting, ignore_errors=True)
    if "--remove" in argv:
        return 0
    display = Display().start()
    try:
        boot_prefix(booting, {**os.environ, **display.env})
    finally:
        display.stop()
    forget_server_folder(booting)
    booting.rename(folder)
    print(f"booted a Wine prefix in {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
