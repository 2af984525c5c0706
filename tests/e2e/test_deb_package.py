"""The Debian package as an administrator uses it: `apt-get install ./<file>.deb`, the installed
program opens its window with its icon, and `apt-get remove` leaves none of its files behind.

Installing changes the machine, so this runs only as root on a throwaway machine: in CI, or when
KORVANE_TEST_INSTALL=1 says the machine may be changed."""

import configparser
import json
import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("KORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("KORVANE_BUILD_DIR", SOURCE / "build"))
APP = json.loads((SOURCE / "config" / "app.json").read_text(encoding="utf-8"))
PACKAGE = APP["packageName"]
IDENTIFIER = APP["identifier"]

pytestmark = pytest.mark.skipif(
    os.geteuid() != 0 or not (os.environ.get("CI") or os.environ.get("KORVANE_TEST_INSTALL")),
    reason="installs a package into the system: runs as root in CI or with KORVANE_TEST_INSTALL=1")

APT_ENV = {**os.environ, "DEBIAN_FRONTEND": "noninteractive"}


def apt(*args):
    result = subprocess.run(["apt-get", "-y", "-q", *args], env=APT_ENV, capture_output=True,
                            text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr


def status():
    """dpkg's status of the package: 'installed', 'not-installed', 'config-files', ..."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE],
                            capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def package_paths(deb):
    """Every path the package puts on the system, directories included."""
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], check=True,
                             capture_output=True).stdout
    names = subprocess.run(["tar", "-t"], input=listing, check=True,
                           capture_output=True).stdout.decode().split()
    return [Path("/" + n.lstrip("./").rstrip("/")) for n in names if n.strip("./")]


@pytest.fixture
def deb():
    debs = sorted((BUILD / "packages").glob(f"{PACKAGE}_*.deb"))
    if not debs:
        pytest.fail("no .deb in the build: scripts/package-deb.sh makes it")
    if status() != "not-installed":
        apt("purge", PACKAGE)
    yield debs[-1].resolve()
    # Whatever happened, the machine is left without the package.
    if status() != "not-installed":
        subprocess.run(["apt-get", "-y", "-q", "purge", PACKAGE], env=APT_ENV,
                       capture_output=True)


def test_install_run_and_remove(deb, launch, portal):
    paths = package_paths(deb)
    existed_before = {p for p in paths if p.exists()}

    apt("install", "--no-install-recommends", str(deb))
    assert status() == "installed"
    program = Path("/usr/bin") / PACKAGE
    assert program.exists()

    # The desktop entry starts the program by name, from PATH, and names its window class.
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(f"/usr/share/applications/{IDENTIFIER}.desktop", encoding="utf-8")
    assert entry["Desktop Entry"]["Exec"] == PACKAGE
    assert Path(f"/usr/share/icons/hicolor/48x48/apps/{IDENTIFIER}.png").exists()

    portal.add_page("/", "<!DOCTYPE html><title>portal</title><p>portal")
    app = launch(app_url=portal.url("/"), binary=program)
    app.wait_window()
    portal.wait_for_request("/")
    assert app.title() == "KorVane"
    assert [(w, h) for w, h, _ in app.icons()] == [(16, 15)]
    wm_class = app.xprop("WM_CLASS").split("=", 1)[1].strip()
    assert wm_class == '"{0}", "{1}"'.format(IDENTIFIER, entry["Desktop Entry"]["StartupWMClass"])
    app.close()
    assert app.wait_exit(timeout=30) == 0

    apt("remove", PACKAGE)
    assert status() == "not-installed"
    left = [str(p) for p in paths if p not in existed_before and p.exists()]
    assert not left, "left behind: " + ", ".join(left)
