#!/usr/bin/python3
"""Draws the KorVane icon and writes every icon file the build and the packages use.

The mark is a white K on a rounded blue tile whose upper arm ends in an amber arrow head, the
vane of the name. It is drawn from the same few shapes at every size, oversampled and reduced
by area averaging, so every edge is anti-aliased and the alpha channel is real coverage.

Run it with Debian's Python, which sees python3-pil:

    /usr/bin/python3 tools/icons/make-icons.py            # writes into config/icons
    /usr/bin/python3 tools/icons/make-icons.py OUT_DIR    # writes the same files elsewhere

The output is byte-for-byte reproducible with the same Pillow and zlib, so a test can compare
a fresh run with the committed files.
"""

import io
import math
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw

# Colours: a deep business blue for the tile (lighter at the top), white for the letter and
# amber for the vane's arrow head.
TILE_TOP = (37, 99, 168)
TILE_BOTTOM = (16, 56, 107)
LETTER = (255, 255, 255)
VANE = (245, 166, 35)

# The images of icon.ico, in order: width, height, bits per pixel. The heights are about 0.945
# of the widths, as the executable's icon group expects.
ICO_IMAGES = [(16, 15, 8), (32, 30, 32), (48, 45, 32), (64, 60, 32), (256, 242, 32)]

# The square PNG files of the packaging icon list: file name and side.
PNG_FILES = [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512)]

# ICNS entries, all PNG-compressed: type code and side in pixels.
ICNS_ENTRIES = [
    (b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
    (b"ic09", 512), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256), (b"ic14", 512),
]

# Sizes the freedesktop icon theme ("hicolor") is searched at by menus, docks and taskbars.
HICOLOR_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


# --- Geometry ------------------------------------------------------------------------------
#
# The letter is laid out in a unit square (x to the right, y downwards) that is centred on the
# tile. Every stroke is a polygon, so the same shapes serve the raster images and the SVG.

STEM = [(0.10, 0.0), (0.31, 0.0), (0.31, 1.0), (0.10, 1.0)]


def stroke(p, q, width):
    """The four corners of a straight stroke of `width` from p to q (square ends)."""
    dx, dy = q[0] - p[0], q[1] - p[1]
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return [(p[0] + nx, p[1] + ny), (q[0] + nx, q[1] + ny), (q[0] - nx, q[1] - ny),
            (p[0] - nx, p[1] - ny)]


# The upper arm rises from the stem towards the top right and stops short of the arrow head.
ARM = stroke((0.20, 0.75), (0.68, 0.27), 0.20)
# The leg leaves the arm's middle and runs down to the bottom right corner.
LEG = [(0.42, 0.46), (0.58, 0.34), (0.96, 1.0), (0.72, 1.0)]
# The vane: an arrow head on the arm's axis, pointing up and to the right.
HEAD = [(0.93, 0.02), (0.84, 0.42), (0.53, 0.11)]

LETTER_SHAPES = [STEM, ARM, LEG]


def layout(width, height):
    """Where the tile and the letter go on a canvas: tile box, corner radius, letter box."""
    side = min(width, height)
    # Small images use the whole canvas; larger ones keep a thin transparent border, as desktop
    # icons usually do.
    margin = 0.0 if side < 32 else side * 0.04
    tile = (margin, margin, width - margin, height - margin)
    tile_side = min(tile[2] - tile[0], tile[3] - tile[1])
    radius = tile_side * 0.22
    letter_side = tile_side * (0.66 if side >= 32 else 0.74)
    # The stem's left edge and the letter's top sit on whole pixels, so the small sizes get a
    # crisp vertical stroke instead of two half-covered columns.
    stem_left = STEM[0][0] * letter_side
    left = round((width - letter_side) / 2 + stem_left) - stem_left
    top = round((height - letter_side) / 2)
    return tile, radius, (left, top, letter_side)


def place(shape, letter_box, scale=1.0):
    left, top, side = letter_box
    return [((left + x * side) * scale, (top + y * side) * scale) for x, y in shape]


# --- Raster images -------------------------------------------------------------------------


def render(width, height):
    """The icon as an RGBA image of the given size, anti-aliased by oversampling."""
    factor = max(4, math.ceil(2048 / max(width, height)))
    big_w, big_h = width * factor, height * factor
    tile, radius, letter_box = layout(width, height)

    coverage = Image.new("L", (big_w, big_h), 0)
    ImageDraw.Draw(coverage).rounded_rectangle(
        [c * factor for c in tile], radius=radius * factor, fill=255)

    gradient = Image.new("RGB", (1, big_h))
    for y in range(big_h):
        t = y / max(1, big_h - 1)
        gradient.putpixel((0, y), tuple(round(a + (b - a) * t)
                                        for a, b in zip(TILE_TOP, TILE_BOTTOM)))
    picture = gradient.resize((big_w, big_h), Image.NEAREST)

    draw = ImageDraw.Draw(picture)
    for shape in LETTER_SHAPES:
        draw.polygon(place(shape, letter_box, factor), fill=LETTER)
    draw.polygon(place(HEAD, letter_box, factor), fill=VANE)

    picture.putalpha(coverage)
    # Pillow averages RGBA with premultiplied alpha, so the colour of partly covered edge
    # pixels is not darkened by the transparent black around the tile.
    return picture.resize((width, height), Image.BOX)


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


# --- ICO -----------------------------------------------------------------------------------


def padded(row, multiple=4):
    return row + b"\0" * (-len(row) % multiple)


def mask_rows(width, height, transparent):
    """The AND mask, bottom row first: bit set (1) where `transparent(x, y)` holds."""
    rows = []
    for y in reversed(range(height)):
        bits = bytearray((width + 7) // 8)
        for x in range(width):
            if transparent(x, y):
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(padded(bytes(bits)))
    return b"".join(rows)


def info_header(width, height, bits, colour_bytes, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, colour_bytes, 0, 0,
                       colours, colours)


def dib_8bit(image):
    """A palette image with a 1-bit mask: a pixel is either opaque or fully transparent."""
    width, height = image.size
    pixels = image.load()
    opaque = lambda x, y: pixels[x, y][3] >= 128
    # Masked pixels point at black (entry 0), so drawing the colour part over the masked
    # background changes nothing there.
    palette = [(0, 0, 0)]
    for y in range(height):
        for x in range(width):
            rgb = pixels[x, y][:3]
            if opaque(x, y) and rgb not in palette:
                palette.append(rgb)
    if len(palette) > 256:
        raise SystemExit("the 8-bit icon image needs more than 256 colours")
    palette += [(0, 0, 0)] * (256 - len(palette))

    rows = []
    for y in reversed(range(height)):
        rows.append(padded(bytes(palette.index(pixels[x, y][:3]) if opaque(x, y) else 0
                                 for x in range(width))))
    colour = b"".join(rows)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    mask = mask_rows(width, height, lambda x, y: not opaque(x, y))
    return info_header(width, height, 8, len(colour), 256) + table + colour + mask


def dib_32bit(image):
    """Blue, green, red and alpha per pixel; the mask bit is set exactly where alpha is 0."""
    width, height = image.size
    pixels = image.load()
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixels[x, y]
            row += bytes((b, g, r, a)) if a else b"\0\0\0\0"
        rows.append(bytes(row))
    colour = b"".join(rows)
    mask = mask_rows(width, height, lambda x, y: pixels[x, y][3] == 0)
    return info_header(width, height, 32, len(colour), 0) + colour + mask


def ico_bytes():
    images = []
    for width, height, bits in ICO_IMAGES:
        picture = render(width, height)
        images.append((width, height, bits, dib_8bit(picture) if bits == 8 else dib_32bit(picture)))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, data = b"", b""
    for width, height, bits, dib in images:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(dib),
                                 offset + len(data))
        data += dib
    return header + directory + data


# --- ICNS ----------------------------------------------------------------------------------


def icns_bytes():
    cache = {}
    body = b""
    for code, side in ICNS_ENTRIES:
        if side not in cache:
            cache[side] = png_bytes(render(side, side))
        body += code + struct.pack(">I", 8 + len(cache[side])) + cache[side]
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


# --- SVG -----------------------------------------------------------------------------------


def svg_text():
    """The same mark as a scalable drawing, for the icon theme's scalable folder."""
    side = 256
    tile, radius, letter_box = layout(side, side)
    x0, y0, x1, y1 = tile

    def hexcolour(rgb):
        return "#%02x%02x%02x" % rgb

    def points(shape):
        return " ".join("%.2f,%.2f" % p for p in place(shape, letter_box))

    letter = "\n".join('  <polygon fill="%s" points="%s"/>' % (hexcolour(LETTER), points(s))
                       for s in LETTER_SHAPES)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" viewBox="0 0 {side} {side}">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{hexcolour(TILE_TOP)}"/>
      <stop offset="1" stop-color="{hexcolour(TILE_BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect x="{x0:.2f}" y="{y0:.2f}" width="{x1 - x0:.2f}" height="{y1 - y0:.2f}" rx="{radius:.2f}" fill="url(#tile)"/>
{letter}
  <polygon fill="{hexcolour(VANE)}" points="{points(HEAD)}"/>
</svg>
"""


# --- Output --------------------------------------------------------------------------------


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "config" / "icons"
    out.mkdir(parents=True, exist_ok=True)
    (out / "icon.ico").write_bytes(ico_bytes())
    for name, side in PNG_FILES:
        (out / name).write_bytes(png_bytes(render(side, side)))
    (out / "icon.icns").write_bytes(icns_bytes())

    theme = out / "hicolor"
    theme.mkdir(exist_ok=True)
    for side in HICOLOR_SIZES:
        (theme / f"{side}x{side}.png").write_bytes(png_bytes(render(side, side)))
    (theme / "scalable.svg").write_text(svg_text(), encoding="utf-8")


if __name__ == "__main__":
    main()
