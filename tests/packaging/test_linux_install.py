"""What `cmake --install` lays out and what the Debian package holds: the program, a desktop entry
that desktops accept and that names the window's class, the icon at the theme's sizes and
AppStream metadata that validates."""

import configparser
import json
import os
import struct
import subprocess
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("KORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("KORVANE_BUILD_DIR", SOURCE / "build"))
APP = json.loads((SOURCE / "config" / "app.json").read_text(encoding="utf-8"))
IDENTIFIER = APP["identifier"]
PORTAL_HOST = os.environ.get("KORVANE_PORTAL_HOST", "portal.korvane.example")
THEME_SIZES = sorted(int(p.stem.split("x")[0]) for p in (SOURCE / "config/icons/hicolor").glob("*x*.png"))


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("install")
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(root)], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)
    return root


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", data[16:24])


def test_layout(prefix):
    files = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    expected = sorted(
        ["bin/" + APP["packageName"],
         f"share/applications/{IDENTIFIER}.desktop",
         f"share/metainfo/{IDENTIFIER}.metainfo.xml",
         f"share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg"]
        + [f"share/icons/hicolor/{s}x{s}/apps/{IDENTIFIER}.png" for s in THEME_SIZES])
    assert files == expected
    assert os.access(prefix / "bin" / APP["packageName"], os.X_OK)


def test_icon_theme_has_the_sizes_desktops_look_for(prefix):
    assert {16, 22, 24, 32, 48, 64, 128, 256, 512} <= set(THEME_SIZES)
    for side in THEME_SIZES:
        icon = prefix / f"share/icons/hicolor/{side}x{side}/apps/{IDENTIFIER}.png"
        assert png_size(icon) == (side, side)


def test_desktop_entry_validates_and_names_the_window_class(prefix):
    path = prefix / f"share/applications/{IDENTIFIER}.desktop"
    result = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
    # Not only no error: no warning or hint either.
    assert result.returncode == 0 and not result.stdout.strip(), result.stdout + result.stderr
    entry = desktop_entry(path)
    assert entry["Type"] == "Application"
    assert entry["Name"] == "KorVane"
    assert entry["Exec"] == APP["packageName"]
    assert entry["Icon"] == IDENTIFIER
    # The window's class is the identifier (the end-to-end tests check the window), so taskbars
    # group the window under this entry.
    assert entry["StartupWMClass"] == IDENTIFIER
    assert entry["Terminal"] == "false"
    assert "Office" in entry["Categories"].split(";")


def test_metainfo_validates_and_matches_the_configuration(prefix):
    path = prefix / f"share/metainfo/{IDENTIFIER}.metainfo.xml"
    for extra in ([], ["--pedantic"]):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", *extra, str(path)],
                                capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr
    root = ET.parse(path).getroot()
    assert root.get("type") == "desktop-application"
    assert root.findtext("id") == IDENTIFIER
    assert root.findtext("name") == "KorVane"
    assert root.find("launchable").text == IDENTIFIER + ".desktop"
    assert root.find("provides/binary").text == APP["packageName"]
    assert root.find("url[@type='homepage']").text == f"https://{PORTAL_HOST}"
    assert root.find("releases/release").get("version") == APP["version"], \
        "add a release entry for the new version to packaging/linux/metainfo.xml.in"


# --- The Debian package ----------------------------------------------------------------------


def the_deb():
    debs = sorted((BUILD / "packages").glob(f"{APP['packageName']}_*.deb"))
    if not debs:
        if os.environ.get("CI"):
            pytest.fail("no .deb in the build: scripts/package-deb.sh makes it")
        pytest.skip("no .deb built (scripts/package-deb.sh makes it)")
    return debs[-1]


def control_field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], check=True, capture_output=True,
                          text=True).stdout.strip()


def test_deb_control_fields():
    deb = the_deb()
    assert deb.name == f"{APP['packageName']}_{APP['version']}_amd64.deb"
    assert control_field(deb, "Package") == APP["packageName"]
    assert control_field(deb, "Version") == APP["version"]
    assert control_field(deb, "Architecture") == "amd64"
    # Computed from the linked libraries, with versions, not a hand-kept list.
    depends = control_field(deb, "Depends")
    for library in ("libc6 (>=", "libgtk-3-0 (>=", "libwebkit2gtk-4.1-0 (>=", "libstdc++6 (>="):
        assert library in depends, depends
    # Spelling needs a dictionary: any installed one does, else the US English one comes. Video
    # in H.264 and AAC needs the GStreamer decoders Debian packages apart.
    assert control_field(deb, "Recommends") == \
        "hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav, gstreamer1.0-plugins-good"
    description = control_field(deb, "Description")
    assert description.splitlines()[0] == APP["description"]
    assert f"https://{PORTAL_HOST}" in description
    assert control_field(deb, "Homepage") == f"https://{PORTAL_HOST}"


def test_deb_holds_the_installed_layout_stripped(tmp_path):
    deb = the_deb()
    subprocess.run(["dpkg-deb", "-x", str(deb), str(tmp_path)], check=True)
    files = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert all(f.startswith("usr/") for f in files), files
    assert f"usr/bin/{APP['packageName']}" in files
    assert f"usr/share/applications/{IDENTIFIER}.desktop" in files
    assert f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml" in files
    sections = subprocess.run(["readelf", "-S", str(tmp_path / "usr/bin" / APP["packageName"])],
                              check=True, capture_output=True, text=True).stdout
    assert ".debug_info" not in sections and ".symtab" not in sections
