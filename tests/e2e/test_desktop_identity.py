"""How a desktop recognises the main window: its icon, the first image of the icon file, and the
application identity that ties it to the installed desktop entry."""

import json
import os
import struct
from pathlib import Path

SOURCE = Path(os.environ.get("KORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def first_icon_image_argb():
    """Image 1 of config/icons/icon.ico (8-bit palette and mask), as ARGB cardinals top-down."""
    data = (SOURCE / "config" / "icons" / "icon.ico").read_bytes()
    size, offset = struct.unpack_from("<II", data, 6 + 8)
    dib = data[offset:offset + size]
    width, stored_height = struct.unpack_from("<ii", dib, 4)
    height = stored_height // 2
    palette = dib[40:40 + 1024]
    colour = dib[40 + 1024:]
    stride, mask_stride = (width + 3) // 4 * 4, (width + 31) // 32 * 4
    mask = colour[stride * height:]
    pixels = []
    for y in range(height):
        row = height - 1 - y
        for x in range(width):
            b, g, r, _ = palette[colour[row * stride + x] * 4:][:4]
            masked = mask[row * mask_stride + x // 8] & (0x80 >> (x % 8))
            alpha = 0 if masked else 255
            pixels.append(alpha << 24 | r << 16 | g << 8 | b)
    return width, height, pixels


def test_window_shows_the_program_icon(launch, portal):
    portal.add_page("/", "<!DOCTYPE html><title>portal</title><p>portal")
    app = launch(app_url=portal.url("/"))
    app.wait_window()
    icons = app.icons()
    assert [(w, h) for w, h, _ in icons] == [(16, 15)]
    width, height, expected = first_icon_image_argb()
    _, _, shown = icons[0]
    # Fully transparent pixels carry no colour worth comparing.
    assert [p if p >> 24 else 0 for p in shown] == [p if p >> 24 else 0 for p in expected]


def xprop_value(app, prop):
    out = app.xprop(prop)
    return out.split("=", 1)[1].strip() if "=" in out else None


def test_window_names_its_desktop_entry(launch, portal):
    identifier = json.loads((SOURCE / "config" / "app.json").read_text())["identifier"]
    portal.add_page("/", "<!DOCTYPE html><title>portal</title><p>portal")
    app = launch(app_url=portal.url("/"))
    app.wait_window()
    # Instance and class both name the desktop entry (identifier + ".desktop"), which says
    # StartupWMClass=<identifier>.
    assert xprop_value(app, "WM_CLASS") == f'"{identifier}", "{identifier}"'
    assert xprop_value(app, "_GTK_APPLICATION_ID") == f'"{identifier}"'
    assert xprop_value(app, "_KDE_NET_WM_DESKTOP_FILE") == f'"{identifier}"'
