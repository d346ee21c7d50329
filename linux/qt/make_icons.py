#!/usr/bin/env python3
"""Makes the program's PNG icons from app/res/vtrl.ico, with the standard library only.

Usage: make_icons.py ICO OUTDIR

Writes OUTDIR/vistrel-<n>.png for each size the desktop's hicolor theme takes
(the icon's own 16 and 32 pixel pictures, larger ones enlarged from the 32
pixel one by whole factors, so the pixel art stays sharp) and
OUTDIR/icon_data.cpp, which holds the same PNGs for the program itself.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 32, 48, 64, 128)


def read_ico(data):
    """Each picture of the icon as (size, rows of RGBA tuples, top row first)."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError("not an icon file")
    pictures = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        blob = data[offset:offset + size]
        if blob[:8] == b"\x89PNG\r\n\x1a\n":
            raise ValueError("PNG entries are not expected in this icon")
        pictures.append(read_dib(blob, w or 256, h or 256))
    return pictures


def read_dib(blob, width, height):
    header_size, w, h2, _, bpp = struct.unpack_from("<IiiHH", blob, 0)
    h = h2 // 2  # the height counts the XOR picture and the AND mask
    colours = struct.unpack_from("<I", blob, 32)[0] or (1 << bpp if bpp <= 8 else 0)
    palette = []
    for i in range(colours):
        b, g, r, _ = blob[header_size + 4 * i:header_size + 4 * i + 4]
        palette.append((r, g, b))
    pixels_at = header_size + 4 * colours
    stride = (w * bpp + 31) // 32 * 4
    mask_at = pixels_at + stride * h
    mask_stride = (w + 31) // 32 * 4
    rows = []
    for y in range(h):
        src = h - 1 - y  # bottom-up rows
        row = blob[pixels_at + src * stride:pixels_at + (src + 1) * stride]
        mask = blob[mask_at + src * mask_stride:mask_at + (src + 1) * mask_stride]
        out = []
        for x in range(w):
            if bpp <= 8:
                bit = x * bpp
                index = (row[bit // 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1)
                r, g, b = palette[index]
                a = 255
            elif bpp == 24:
                b, g, r = row[3 * x:3 * x + 3]
                a = 255
            else:
                b, g, r, a = row[4 * x:4 * x + 4]
            if bpp != 32 and (mask[x // 8] >> (7 - x % 8)) & 1:
                a = 0
            out.append((r, g, b, a))
        rows.append(out)
    return (w, rows)


def enlarge(rows, factor_num, factor_den=1):
    n = len(rows) * factor_num // factor_den
    return [[rows[y * factor_den // factor_num][x * factor_den // factor_num] for x in range(n)] for y in range(n)]


def png(rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    ico, outdir = Path(sys.argv[1]), Path(sys.argv[2])
    outdir.mkdir(parents=True, exist_ok=True)
    pictures = dict(read_ico(ico.read_bytes()))
    largest = max(pictures)
    made = []
    for size in SIZES:
        if size in pictures:
            rows = pictures[size]
        elif size % largest == 0:
            rows = enlarge(pictures[largest], size // largest)
        else:
            rows = enlarge(pictures[largest], size, largest)
        data = png(rows)
        (outdir / f"vistrel-{size}.png").write_bytes(data)
        made.append((size, data))
    lines = ["// Made by linux/qt/make_icons.py from app/res/vtrl.ico; not edited by hand.",
             '#include "linux/qt/icon_data.h"', "", "namespace vtrl::qt {", ""]
    for size, data in made:
        body = ",".join(str(b) for b in data)
        lines.append(f"static const unsigned char kIcon{size}[] = {{{body}}};")
    lines += ["", "const IconPng kIconPngs[] = {"]
    lines += [f"    {{{size}, kIcon{size}, sizeof kIcon{size}}}," for size, _ in made]
    lines += ["};", f"const std::size_t kIconPngCount = {len(made)};", "", "}  // namespace vtrl::qt", ""]
    (outdir / "icon_data.cpp").write_text("\n".join(lines))


if __name__ == "__main__":
    main()
