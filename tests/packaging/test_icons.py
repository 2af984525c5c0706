"""The committed icon files are what the generator draws, and each has the form its users need."""

import io
import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

SOURCE = Path(os.environ.get("KORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
ICONS = SOURCE / "config" / "icons"
GENERATOR = SOURCE / "tools" / "icons" / "make-icons.py"


@pytest.fixture(scope="module")
def regenerated(tmp_path_factory):
    out = tmp_path_factory.mktemp("icons")
    subprocess.run([sys.executable, str(GENERATOR), str(out)], check=True, timeout=120)
    return out


def committed_files():
    return sorted(p.relative_to(ICONS) for p in ICONS.rglob("*") if p.is_file())


def test_generator_reproduces_every_committed_file(regenerated):
    made = sorted(p.relative_to(regenerated) for p in regenerated.rglob("*") if p.is_file())
    assert made == committed_files()
    changed = [str(p) for p in made if (regenerated / p).read_bytes() != (ICONS / p).read_bytes()]
    assert not changed, "regenerate with tools/icons/make-icons.py: " + ", ".join(changed)


@pytest.mark.parametrize("name, side", [
    ("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512),
] + [(f"hicolor/{s}x{s}.png", s) for s in (16, 22, 24, 32, 48, 64, 128, 256, 512)])
def test_png_files_are_square_rgba(name, side):
    with Image.open(ICONS / name) as image:
        assert image.format == "PNG"
        assert image.size == (side, side)
        assert image.mode == "RGBA"
        alphas = set(image.getchannel("A").getdata())
        assert 0 in alphas and 255 in alphas and len(alphas) > 2, "no anti-aliased alpha"


def test_icns_holds_png_entries():
    data = (ICONS / "icon.icns").read_bytes()
    assert data[:4] == b"icns"
    assert struct.unpack(">I", data[4:8])[0] == len(data)
    sides = {b"icp4": 16, b"icp5": 32, b"icp6": 64, b"ic07": 128, b"ic08": 256, b"ic09": 512,
             b"ic11": 32, b"ic12": 64, b"ic13": 256, b"ic14": 512}
    seen = []
    at = 8
    while at < len(data):
        code, length = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])[0]
        assert length > 8 and at + length <= len(data)
        payload = data[at + 8:at + length]
        assert payload[:8] == b"\x89PNG\r\n\x1a\n", code
        with Image.open(io.BytesIO(payload)) as image:
            assert image.size == (sides[code], sides[code]), code
        seen.append(code)
        at += length
    assert sorted(seen) == sorted(sides)
    with Image.open(ICONS / "icon.icns") as image:
        assert image.size == (512, 512)


def test_scalable_drawing_is_svg():
    text = (ICONS / "hicolor" / "scalable.svg").read_text(encoding="utf-8")
    assert text.startswith("<?xml") and "<svg" in text and text.rstrip().endswith("</svg>")
