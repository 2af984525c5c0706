"""The Windows installer (scripts/package-windows.sh): what it holds, its version record, and,
run under Wine, a per-user installation with a Start-menu shortcut and an entry in the list of
installed apps that its uninstaller removes again."""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from windows_build import BUILD_DIR, EXECUTABLE, SOURCE_DIR, require
from wine_session import WINE_ENV, forget_server_folder, make_prefix

APP = json.loads((SOURCE_DIR / "config" / "app.json").read_text(encoding="utf-8"))
EXE_NAME = EXECUTABLE.name
# Microsoft's WebView2 loader, which the program loads from its own folder, and the licence whose
# notice goes with it; the build lays both beside the program as the installer does.
LOADER = "WebView2Loader.dll"
LOADER_LICENSE = "WebView2Loader-LICENSE.txt"
INSTALLER = BUILD_DIR / f"{APP['packageName']}-{APP['version']}-setup.exe"
UNINSTALL_KEY = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 + APP["identifier"])
WINE = Path("/usr/lib/wine/wine64")
WINESERVER = Path("/usr/lib/wine/wineserver64")


@pytest.fixture(scope="module")
def installer():
    require(EXECUTABLE)
    if not INSTALLER.is_file():
        pytest.fail(f"{INSTALLER} is missing: scripts/package-windows.sh makes it")
    assert shutil.which("7z"), "7z (Debian's p7zip-full) lists the installer"
    return INSTALLER


def test_installer_holds_the_program_the_build_made(installer, tmp_path):
    listing = subprocess.run(["7z", "l", "-slt", str(installer)], check=True,
                             capture_output=True, text=True).stdout
    paths = [line.split(" = ", 1)[1] for line in listing.splitlines()
             if line.startswith("Path = ")][1:]  # the first is the archive itself
    program_files = sorted(p for p in paths if not p.startswith("$PLUGINSDIR"))
    assert program_files == sorted([EXE_NAME, LOADER, LOADER_LICENSE, "Uninstall.exe"]), paths
    assert "SubType = NSIS-3 Unicode 64-bit" in listing

    subprocess.run(["7z", "x", "-y", f"-o{tmp_path}", str(installer), EXE_NAME, LOADER,
                    LOADER_LICENSE], check=True, stdout=subprocess.DEVNULL)
    for name in (EXE_NAME, LOADER, LOADER_LICENSE):
        assert (tmp_path / name).read_bytes() == (BUILD_DIR / name).read_bytes(), name


def test_loader_is_microsofts_and_its_licence_notice_goes_with_it(installer):
    """The loader the installer ships is the SDK's x64 DLL, and the licence beside it carries the
    notice, conditions and disclaimer its redistribution asks for."""
    import pefile

    pe = pefile.PE(str(BUILD_DIR / LOADER))
    try:
        assert pe.FILE_HEADER.Machine == 0x8664
        exports = {symbol.name for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols}
        assert {b"CreateCoreWebView2EnvironmentWithOptions",
                b"GetAvailableCoreWebView2BrowserVersionString"} <= exports
        strings = {k.decode(): v.decode() for info in pe.FileInfo[0]
                   for table in getattr(info, "StringTable", []) for k, v in table.entries.items()}
        assert strings["OriginalFilename"] == LOADER
        assert strings["CompanyName"] == "Microsoft Corporation"
    finally:
        pe.close()
    licence = (BUILD_DIR / LOADER_LICENSE).read_text(encoding="utf-8-sig")
    assert "Copyright (C) Microsoft Corporation" in licence
    assert "Redistributions in binary form must reproduce the above" in licence
    assert "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS" in licence


def version_strings(path):
    import pefile

    pe = pefile.PE(str(path))
    try:
        strings = {}
        for info in (getattr(pe, "FileInfo", None) or [[]])[0]:
            for table in getattr(info, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        numbers = None
        if getattr(pe, "VS_FIXEDFILEINFO", None):
            fixed = pe.VS_FIXEDFILEINFO[0]
            numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                       fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
        return pe.FILE_HEADER.Machine, strings, numbers
    finally:
        pe.close()


def test_installer_version_record_carries_the_program_values(installer):
    machine, strings, numbers = version_strings(installer)
    assert machine == 0x8664
    assert numbers == tuple(int(n) for n in (APP["version"] + ".0").split("."))
    assert strings["ProductName"] == APP["productName"]
    assert strings["CompanyName"] == APP["companyName"]
    assert strings["ProductVersion"] == APP["version"]
    assert strings["FileVersion"] == APP["version"]
    # The same values as the program's own version record.
    _, program, _ = version_strings(EXECUTABLE)
    for key in ("ProductName", "CompanyName", "ProductVersion", "FileVersion"):
        assert strings[key] == program.get(key), key


# --- Under Wine ------------------------------------------------------------------------------


class Wine:
    """A Wine prefix of its own, without a display: the installer runs silently."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update({"WINEPREFIX": str(prefix), **WINE_ENV})
        self.profile = None  # the user's profile folder, known once the prefix is made

    def run(self, *args, timeout=300):
        """(exit status, output). Output goes through a file, not a pipe: services that Wine
        starts inherit the streams and would hold a pipe open after the program ended."""
        with tempfile.TemporaryFile() as out:
            result = subprocess.run([str(WINE), *args], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT, timeout=timeout)
            out.seek(0)
            return result.returncode, out.read().decode(errors="replace")

    def registry(self, key):
        """The values under `key` as {name: text}, or None when the key does not exist."""
        status, output = self.run("reg", "query", key)
        if status != 0:
            return None
        values = {}
        for line in output.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def stop(self):
        subprocess.run([str(WINESERVER), "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


@pytest.fixture
def wine(tmp_path):
    """A prefix of the test's own, in which nothing has been installed yet."""
    assert WINE.exists(), "Wine (Debian's wine64) runs the installer"
    wine = Wine(tmp_path / "prefix")
    try:
        make_prefix(wine.prefix, wine.env)
        wine.profile = next((tmp_path / "prefix/drive_c/users").glob("*/AppData")).parent
        yield wine
    finally:
        wine.stop()
        forget_server_folder(wine.prefix)
        # Hundreds of megabytes that nothing reads again; pytest would keep them for a while.
        shutil.rmtree(wine.prefix, ignore_errors=True)


def wait_until(condition, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.5)
    return True


def test_per_user_install_and_uninstall(installer, wine):
    status, output = wine.run(str(installer), "/S")
    assert status == 0, output

    folder = wine.profile / "AppData/Local/Programs" / APP["productName"]
    shortcut = wine.profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" / (
        APP["productName"] + ".lnk")
    for name in (EXE_NAME, LOADER, LOADER_LICENSE):
        assert (folder / name).read_bytes() == (BUILD_DIR / name).read_bytes(), name
    assert (folder / "Uninstall.exe").exists()
    assert shortcut.exists()
    assert EXE_NAME.encode("utf-16-le") in shortcut.read_bytes() or \
        EXE_NAME.encode() in shortcut.read_bytes()

    entry = wine.registry(UNINSTALL_KEY)
    assert entry is not None, "no entry in the list of installed apps"
    assert entry["DisplayName"] == APP["productName"]
    assert entry["DisplayVersion"] == APP["version"]
    assert entry["Publisher"] == APP["companyName"]
    assert entry["UninstallString"].endswith('\\Uninstall.exe"')
    assert entry["QuietUninstallString"].endswith('\\Uninstall.exe" /S')

    # The uninstaller copies itself to a temporary folder and runs from there, so that it can
    # remove its own file; the removal is finished when the folder is gone.
    uninstall = entry["UninstallString"].strip('"')
    assert wine.run(uninstall, "/S")[0] == 0
    assert wait_until(lambda: not folder.exists()), sorted(map(str, folder.rglob("*")))
    assert not shortcut.exists()
    assert wine.registry(UNINSTALL_KEY) is None


WEBVIEW2_KEY = ("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
                "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
SETUP_LOG_LINE = ("The Microsoft Edge WebView2 Runtime is not installed; "
                  f"{APP['productName']} needs it: https://go.microsoft.com/fwlink/p/?LinkId=2124703")


def test_silent_install_notes_a_missing_runtime_and_not_a_present_one(installer, wine):
    folder = wine.profile / "AppData/Local/Programs" / APP["productName"]
    status, output = wine.run(str(installer), "/S")
    assert status == 0, output
    assert (folder / "setup.log").read_text().splitlines() == [SETUP_LOG_LINE]
    # The uninstaller takes the note with it.
    assert wine.run(str(folder / "Uninstall.exe"), "/S")[0] == 0
    assert wait_until(lambda: not folder.exists()), sorted(map(str, folder.rglob("*")))

    # With the runtime recorded for the machine, nothing is said.
    assert wine.run("reg", "add", WEBVIEW2_KEY, "/v", "pv", "/t", "REG_SZ", "/d",
                    "143.0.3650.80", "/f", "/reg:64")[0] == 0
    status, output = wine.run(str(installer), "/S")
    assert status == 0, output
    assert (folder / EXE_NAME).exists()
    assert not (folder / "setup.log").exists()


def test_per_user_installer_leaves_a_managed_machine_alone(installer, wine):
    assert wine.run("reg", "add", "HKLM\\SOFTWARE\\KorVane\\Business Desktop", "/v",
                    "InstallLocation", "/t", "REG_SZ", "/d", "C:\\Program Files\\KorVane\\",
                    "/f", "/reg:64")[0] == 0
    status, _ = wine.run(str(installer), "/S")
    assert status == 2
    assert not (wine.profile / "AppData/Local/Programs" / APP["productName"]).exists()
    assert wine.registry(UNINSTALL_KEY) is None
    # In the user's temporary folder, wherever the prefix puts it.
    [note] = (wine.prefix / "drive_c/users" / wine.profile.name).rglob(
        APP["identifier"] + "-setup.log")
    assert "installed for all users of this machine" in note.read_text()
