#!/usr/bin/env python3
# Generator of app/res/buttonxp.bmp, the arrow glyphs of the drop-arrow button.
"""Writes the glyph strip BUTTONXPBMP as a BMP file.

Eight glyphs of 9 x 6 pixels side by side (72 x 6), 4 bits per pixel with a
16-colour palette, rows bottom-up: triangles down and up, then chevrons down
and up, each in black and in grey (for a disabled button) on white, the
transparent colour. Must stay byte for byte equal to GlyphStripBmp() in
components/updn_button.cpp; a unit test compares the two.

    python3 tools/make_glyphs.py            # writes app/res/buttonxp.bmp
    python3 tools/make_glyphs.py OUT.bmp
"""

import os
import struct
import sys

# The standard 16-colour palette, except entry 7: the glyphs' grey is (128, 128, 128).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0x80, 0x80, 0x80),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREY, WHITE = 0, 7, 15

GLYPH_W, GLYPH_H = 9, 6

# Downward shapes, top row first; the upward ones are the rows reversed.
TRIANGLE_DOWN = [
    ".#######.",
    "..#####..",
    "..#####..",
    "...###...",
    "...###...",
    "....#....",
]
CHEVRON_DOWN = [
    ".#.....#.",
    "###...###",
    ".###.###.",
    "..#####..",
    "...###...",
    "....#....",
]


def glyph_pixel(glyph, x, y):
    shape = CHEVRON_DOWN if glyph >= 4 else TRIANGLE_DOWN
    row = GLYPH_H - 1 - y if glyph & 2 else y
    if shape[row][x] != "#":
        return WHITE
    return GREY if glyph & 1 else BLACK


def strip_bmp():
    width, height = GLYPH_W * 8, GLYPH_H
    stride = (width * 4 + 31) // 32 * 4
    rows = []
    for y in reversed(range(height)):  # bottom-up
        indexes = [glyph_pixel(x // GLYPH_W, x % GLYPH_W, y) for x in range(width)]
        row = bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, width, 2))
        rows.append(row + bytes(stride - len(row)))
    bits = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    off_bits = 14 + 40 + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", off_bits + len(bits), 0, 0, off_bits)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(bits), 0, 0, len(PALETTE), 0)
    return file_header + info_header + palette + bits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "res", "buttonxp.bmp")
    with open(out, "wb") as f:
        f.write(strip_bmp())


if __name__ == "__main__":
    main()
