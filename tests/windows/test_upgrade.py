"""Keeping an installation up to date under Wine: each Windows installer of a higher version
installed over the one before (the upgrade tests' second build, <build>/upgrade-test, made by
the targets installer-upgrade-test and msi-upgrade-test), an older MSI package refused over a
newer one, and a silent repair of the MSI installation. The user's own data, the web view's
profile in the per-user folder named after the identifier, stays through all of it."""

import re

import pytest

# `wine` is the installer tests' fixture: a fresh Wine prefix, started and stopped.
from test_installer import INSTALLER, LOADER, LOADER_LICENSE, wait_until, wine  # noqa: F401
from test_msi import APP, EXE_NAME, LOCATION_KEY, MSI_EXECUTABLE, PACKAGE, RUNTIME_KEY
from windows_build import BUILD_DIR

UNINSTALL_ROOTS = ("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                   "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
# Files as the web view keeps a signed-in user's session and a page's stored data.
PROFILE_FILES = {"EBWebView/Default/Network/Cookies": "session=signed-in",
                 "EBWebView/Default/Local Storage/leveldb/000003.log": "stored by the portal"}


def upgrade_version():
    """The higher version of the upgrade tests' second build, as the Windows build set it."""
    cache = (BUILD_DIR / "CMakeCache.txt").read_text(encoding="utf-8")
    return re.search(r"^KORVANE_UPGRADE_TEST_VERSION:STRING=(.+)$", cache, re.M).group(1)


NEXT_VERSION = upgrade_version()
NEXT = BUILD_DIR / "upgrade-test"
NEXT_INSTALLER = NEXT / f"{APP['packageName']}-{NEXT_VERSION}-setup.exe"
NEXT_PACKAGE = NEXT / f"{APP['packageName']}-{NEXT_VERSION}-x64.msi"


@pytest.fixture(scope="module")
def packages():
    for path in (INSTALLER, PACKAGE, NEXT_INSTALLER, NEXT_PACKAGE):
        if not path.is_file():
            pytest.fail(f"{path} is missing: scripts/package-windows.sh makes the installers, "
                        "`cmake --build build-windows --target installer-upgrade-test "
                        "msi-upgrade-test` those of the higher version")
    assert NEXT_VERSION != APP["version"]
    # The second build is another program: its files must differ for an update to show.
    assert (NEXT / EXE_NAME).read_bytes() != (BUILD_DIR / EXE_NAME).read_bytes()
    assert (NEXT / "msi" / EXE_NAME).read_bytes() != MSI_EXECUTABLE.read_bytes()


def entries(wine):
    """The program's entries in the list of installed apps, machine and user, as
    [(key, values)]."""
    found = []
    for root in UNINSTALL_ROOTS:
        # Every subkey with its values, each subkey under its full name (HKEY_CURRENT_USER\...
        # for HKCU\...), its values indented below it.
        status, output = wine.run("reg", "query", root, "/s")
        if status != 0:  # no such key: nothing installed there yet
            continue
        keys = {}
        for line in output.splitlines():
            if line.startswith("HKEY_"):
                values = keys.setdefault(root + "\\" + line.strip().rsplit("\\", 1)[1], {})
            elif line.startswith(" ") and len(line.split(None, 2)) == 3:
                name, kind, data = line.strip().split(None, 2)
                values[name] = data
        found += [(key, values) for key, values in keys.items()
                  if values.get("DisplayName") == APP["productName"]]
    return found


def write_profile(wine):
    folder = wine.profile / "AppData/Local" / APP["identifier"]
    for name, text in PROFILE_FILES.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_text(text)
    return folder


def profile_of(folder):
    return {name: (folder / name).read_text() for name in PROFILE_FILES
            if (folder / name).exists()}


def runtime_present(wine):
    assert wine.run("reg", "add", RUNTIME_KEY, "/v", "pv", "/t", "REG_SZ", "/d",
                    "143.0.3650.80", "/f", "/reg:64")[0] == 0


def test_per_user_installer_upgrades_in_place_and_keeps_the_profile(packages, wine):
    runtime_present(wine)
    # The first installation went where the user chose; the update finds it there.
    status, output = wine.run(str(INSTALLER), "/S", "/D=C:\\Apps\\KorVane")
    assert status == 0, output
    folder = wine.prefix / "drive_c/Apps/KorVane"
    assert (folder / EXE_NAME).read_bytes() == (BUILD_DIR / EXE_NAME).read_bytes()
    profile = write_profile(wine)

    status, output = wine.run(str(NEXT_INSTALLER), "/S")
    assert status == 0, output
    assert (folder / EXE_NAME).read_bytes() == (NEXT / EXE_NAME).read_bytes()
    assert (folder / LOADER).exists() and (folder / LOADER_LICENSE).exists()
    assert not (wine.profile / "AppData/Local/Programs" / APP["productName"]).exists()
    [(key, entry)] = entries(wine)
    assert key.startswith("HKCU") and entry["DisplayVersion"] == NEXT_VERSION
    assert entry["UninstallString"] == '"C:\\Apps\\KorVane\\Uninstall.exe"'
    assert profile_of(profile) == PROFILE_FILES

    assert wine.run(entry["UninstallString"].strip('"'), "/S")[0] == 0
    assert wait_until(lambda: not folder.exists()), sorted(map(str, folder.rglob("*")))
    assert entries(wine) == []
    assert profile_of(profile) == PROFILE_FILES


def test_msi_major_upgrade_replaces_the_older_and_refuses_a_downgrade(packages, wine, tmp_path):
    runtime_present(wine)
    status, output = wine.run("msiexec", "/i", str(PACKAGE), "/qn")
    assert status == 0, output
    [(first_key, first)] = entries(wine)
    assert first["DisplayVersion"] == APP["version"]
    folder = wine.prefix / "drive_c/Program Files" / APP["productName"]
    profile = write_profile(wine)

    status, output = wine.run("msiexec", "/i", str(NEXT_PACKAGE), "/qn", "/l*v",
                              str(tmp_path / "upgrade.log"))
    assert status == 0, output
    assert (folder / EXE_NAME).read_bytes() == (NEXT / "msi" / EXE_NAME).read_bytes()
    assert (folder / LOADER).exists() and (folder / LOADER_LICENSE).exists()
    # One entry, the newer product's: the older product was removed, not left beside it.
    [(key, entry)] = entries(wine)
    assert entry["DisplayVersion"] == NEXT_VERSION and key != first_key
    assert wine.registry(LOCATION_KEY)["InstallLocation"].rstrip("\\").endswith(
        "Program Files\\" + APP["productName"])
    assert profile_of(profile) == PROFILE_FILES

    # The older package over the newer installation stops (1603, a fatal error of the
    # installation; a Unix exit status keeps its low byte) and changes nothing.
    status, output = wine.run("msiexec", "/i", str(PACKAGE), "/qn", "/l*v",
                              str(tmp_path / "downgrade.log"))
    assert status in (1603, 1603 & 0xFF), output
    assert (folder / EXE_NAME).read_bytes() == (NEXT / "msi" / EXE_NAME).read_bytes()
    assert entries(wine) == [(key, entry)]

    product_code = key.rsplit("\\", 1)[1]
    assert wine.run("msiexec", "/x", product_code, "/qn")[0] == 0
    assert wait_until(lambda: not (folder / EXE_NAME).exists())
    assert entries(wine) == []
    assert profile_of(profile) == PROFILE_FILES


def test_msi_repair_brings_back_what_was_deleted(packages, wine):
    """Repair sets REINSTALL and REINSTALLMODE, the properties that `msiexec /f` sets on Windows:
    Wine's msiexec passes a package given to /f on as if it were a product code (answering 1605,
    unknown product) and does not implement /f with a product code, so the properties are given
    directly, to the installed product (its cached package) and to the package file."""
    runtime_present(wine)
    status, output = wine.run("msiexec", "/i", str(PACKAGE), "/qn")
    assert status == 0, output
    [(key, _)] = entries(wine)
    product_code = key.rsplit("\\", 1)[1]
    folder = wine.prefix / "drive_c/Program Files" / APP["productName"]
    shortcut = next(path for path in (wine.prefix / "drive_c").rglob(APP["productName"] + ".lnk")
                    if "Start Menu" in str(path))

    for target in (product_code, str(PACKAGE)):
        (folder / EXE_NAME).unlink()
        (folder / LOADER).write_bytes(b"damaged")
        shortcut.unlink()
        assert wine.run("reg", "delete", LOCATION_KEY, "/f", "/reg:64")[0] == 0

        status, output = wine.run("msiexec", "/i", target, "REINSTALL=ALL",
                                  "REINSTALLMODE=amus", "/qn")
        assert status == 0, (target, output)
        assert (folder / EXE_NAME).read_bytes() == MSI_EXECUTABLE.read_bytes(), target
        assert (folder / LOADER).read_bytes() == (BUILD_DIR / LOADER).read_bytes(), target
        assert shortcut.exists(), target
        assert wine.registry(LOCATION_KEY) is not None, target
        assert [k for k, _ in entries(wine)] == [key], target
