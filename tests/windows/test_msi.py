"""The per-machine MSI package (scripts/package-windows-msi.sh): what it holds, and, run under
Wine's msiexec, a silent installation for every user and its removal, and the stop it makes
without the WebView2 Runtime."""

import json
import subprocess

import pytest

# `wine` is the installer tests' fixture: a fresh Wine prefix, started and stopped.
from test_installer import LOADER, LOADER_LICENSE, wait_until, wine  # noqa: F401
from windows_build import BUILD_DIR, SOURCE_DIR

APP = json.loads((SOURCE_DIR / "config" / "app.json").read_text(encoding="utf-8"))
PACKAGE = BUILD_DIR / f"{APP['packageName']}-{APP['version']}-x64.msi"
MSI_EXECUTABLE = BUILD_DIR / "msi" / "korvane-business-desktop.exe"
EXE_NAME = MSI_EXECUTABLE.name
UPGRADE_CODE = "{6E4F0B7A-3C21-4D6B-9A55-2F1B8C7D0E93}"
RUNTIME_KEY = ("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
               "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
LOCATION_KEY = "HKLM\\SOFTWARE\\KorVane\\Business Desktop"


@pytest.fixture(scope="module")
def package():
    if not PACKAGE.is_file():
        pytest.fail(f"{PACKAGE} is missing: scripts/package-windows-msi.sh makes it")
    return PACKAGE


def table(package, name):
    """The rows of one table as dictionaries."""
    text = subprocess.run(["msiinfo", "export", str(package), name], check=True,
                          capture_output=True, text=True).stdout
    lines = text.split("\r\n") if "\r\n" in text else text.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def installer_kind(path):
    """The code the executable's installer-kind marker refers to."""
    import pefile

    pe = pefile.PE(str(path))
    try:
        [section] = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".pkgkind"]
        data = section.get_data()
        address = int.from_bytes(data[0:8], "little") - pe.OPTIONAL_HEADER.ImageBase
        length = int.from_bytes(data[8:16], "little")
        return pe.get_data(address, length).decode("ascii")
    finally:
        pe.close()


def test_package_is_per_machine_with_a_fixed_upgrade_code(package, tmp_path):
    properties = {row["Property"]: row["Value"] for row in table(package, "Property")}
    assert properties["UpgradeCode"] == UPGRADE_CODE
    assert properties["ProductVersion"] == APP["version"]
    assert properties["ALLUSERS"] == "1"
    # A newer package replaces this one; this one refuses to replace a newer one.
    upgrades = table(package, "Upgrade")
    assert {row["ActionProperty"] for row in upgrades} == {"WIX_UPGRADE_DETECTED",
                                                             "WIX_DOWNGRADE_DETECTED"}
    conditions = [row["Condition"] for row in table(package, "LaunchCondition")]
    assert "NOT WIX_DOWNGRADE_DETECTED" in conditions
    [runtime] = [row for row in table(package, "LaunchCondition")
                 if "WEBVIEW2_RUNTIME" in row["Condition"]]
    assert "needs the Microsoft Edge WebView2 Runtime" in runtime["Description"]
    assert "https://go.microsoft.com/fwlink/p/?LinkId=2124703" in runtime["Description"]

    subprocess.run(["msiextract", "-C", str(tmp_path), str(package)], check=True,
                   stdout=subprocess.DEVNULL)
    [folder] = [p.parent for p in tmp_path.rglob(EXE_NAME)]
    assert sorted(p.name for p in folder.iterdir()) == sorted([EXE_NAME, LOADER, LOADER_LICENSE])
    assert (folder / EXE_NAME).read_bytes() == MSI_EXECUTABLE.read_bytes()


def test_each_installer_kind_carries_its_code():
    assert installer_kind(MSI_EXECUTABLE) == "MSI"
    assert installer_kind(BUILD_DIR / EXE_NAME) == "NSS"


def test_without_the_runtime_the_installation_stops_and_says_why(package, wine, tmp_path):
    log = tmp_path / "install.log"
    status, output = wine.run("msiexec", "/i", str(package), "/qn", "/l*v", str(log))
    # 1603, a fatal error of the installation; a Unix exit status keeps its low byte.
    assert status in (1603, 1603 & 0xFF), output
    data = log.read_bytes()
    text = data.decode("utf-16", errors="replace") if data[:2] == b"\xff\xfe" else data.decode(
        errors="replace")
    # The launch conditions stopped it (Wine's log leaves out the condition's message, which
    # Windows writes there; the package's table holds it, checked above).
    assert "Action start" in text and "LaunchConditions" in text
    assert "InstallFiles" not in text
    assert not (wine.prefix / "drive_c/Program Files" / APP["productName"]).exists()

    # The positive control: the administrator who brings the runtime later says so.
    status, output = wine.run("msiexec", "/i", str(package), "/qn", "WEBVIEW2_CHECK=0")
    assert status == 0, output
    assert (wine.prefix / "drive_c/Program Files" / APP["productName"] / EXE_NAME).exists()


def uninstall_entry(wine):
    """The package's entry in the list of installed apps, found by its display name."""
    root = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
    status, output = wine.run("reg", "query", root)
    for line in output.splitlines():
        # Subkeys are listed by their full names; product codes are in braces.
        name = line.strip().rsplit("\\", 1)[-1]
        if name.startswith("{") and line.strip() != root:
            key = root + "\\" + name
            values = wine.registry(key)
            if values and values.get("DisplayName") == APP["productName"]:
                return key, values
    return None, None


def test_silent_install_and_removal(package, wine, tmp_path):
    assert wine.run("reg", "add", RUNTIME_KEY, "/v", "pv", "/t", "REG_SZ", "/d",
                    "143.0.3650.80", "/f")[0] == 0
    status, output = wine.run("msiexec", "/i", str(package), "/qn", "/l*v",
                              str(tmp_path / "install.log"))
    assert status == 0, output

    folder = wine.prefix / "drive_c/Program Files" / APP["productName"]
    # The all-users Programs folder; Wine 8's msiexec resolves ProgramMenuFolder to the
    # installing user's folder even in a per-machine installation.
    shortcuts = [wine.prefix / "drive_c" / folder / "Microsoft/Windows/Start Menu/Programs" /
                 (APP["productName"] + ".lnk")
                 for folder in ("ProgramData", f"users/{wine.profile.name}/AppData/Roaming")]
    assert (folder / EXE_NAME).read_bytes() == MSI_EXECUTABLE.read_bytes()
    assert (folder / LOADER).read_bytes() == (BUILD_DIR / LOADER).read_bytes()
    assert (folder / LOADER_LICENSE).exists()
    [shortcut] = [path for path in shortcuts if path.exists()]
    assert EXE_NAME.encode("utf-16-le") in shortcut.read_bytes() or \
        EXE_NAME.encode() in shortcut.read_bytes()
    key, entry = uninstall_entry(wine)
    assert entry is not None, "no entry in the list of installed apps"
    assert entry["DisplayVersion"] == APP["version"]
    assert entry["Publisher"] == APP["companyName"]
    assert "MsiExec.exe /X" in entry["UninstallString"] or "/X" in entry["UninstallString"]
    assert wine.registry(LOCATION_KEY)["InstallLocation"].rstrip("\\").endswith(
        "Program Files\\" + APP["productName"])

    product_code = key.rsplit("\\", 1)[1]
    status, output = wine.run("msiexec", "/x", product_code, "/qn", "/l*v",
                              str(tmp_path / "remove.log"))
    assert status == 0, output
    assert wait_until(lambda: not (folder / EXE_NAME).exists())
    assert not shortcut.exists()
    assert uninstall_entry(wine) == (None, None)
    assert wine.registry(LOCATION_KEY) is None
