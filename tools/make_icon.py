#!/usr/bin/env python3
# Generator of app/res/vtrl.ico, the program icon: a monitor showing a landscape with red capture corners.
"""Draws the Vistrel icon from code and writes it as a two-image .ico file.

The images are 32x32 and 16x16 pixels, 4 bits per pixel with the Windows
16-colour palette, each stored BMP-style: BITMAPINFOHEADER, palette, XOR
bitmap and 1-bit AND mask, rows bottom-up. Only the standard library is used,
so the file can be regenerated on any machine with python3:

    python3 tools/make_icon.py            # writes app/res/vtrl.ico
    python3 tools/make_icon.py OUT.ico
"""

import os
import struct
import sys

# The fixed 16-colour palette every 4-bit Windows display has, so the icon
# looks the same whatever palette the system is running with.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 dark red
    (0x00, 0x80, 0x00),  # 2 dark green
    (0x80, 0x80, 0x00),  # 3 dark yellow
    (0x00, 0x00, 0x80),  # 4 dark blue
    (0x80, 0x00, 0x80),  # 5 dark magenta
    (0x00, 0x80, 0x80),  # 6 dark cyan
    (0xC0, 0xC0, 0xC0),  # 7 light grey
    (0x80, 0x80, 0x80),  # 8 dark grey
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # 10 green
    (0xFF, 0xFF, 0x00),  # 11 yellow
    (0x00, 0x00, 0xFF),  # 12 blue
    (0xFF, 0x00, 0xFF),  # 13 magenta
    (0x00, 0xFF, 0xFF),  # 14 cyan
    (0xFF, 0xFF, 0xFF),  # 15 white
]

BLACK, DRED, DGREEN, DYELLOW, DBLUE, DMAGENTA, DCYAN, LGREY = range(8)
DGREY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)

CLEAR = None  # transparent: AND bit set, XOR index 0


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        """Fills the rectangle with corners (x0, y0) and (x1, y1), inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        self.fill(x0, y0, x1, y0, c)
        self.fill(x0, y1, x1, y1, c)
        self.fill(x0, y0, x0, y1, c)
        self.fill(x1, y0, x1, y1, c)

    def bevel(self, x0, y0, x1, y1, light, dark):
        """A one-pixel raised edge: light top and left, dark bottom and right."""
        self.fill(x0, y0, x1, y0, light)
        self.fill(x0, y0, x0, y1, light)
        self.fill(x0, y1, x1, y1, dark)
        self.fill(x1, y0, x1, y1, dark)

    def disc(self, cx, cy, r, c):
        """A filled circle; an integer centre with r a bit over 2 gives a round 5x5 sun."""
        for y in range(self.size):
            for x in range(self.size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def corners(self, x0, y0, x1, y1, arm, thick, c):
        """Four L-shaped corner marks of a selection rectangle."""
        t = thick - 1
        for (cx, dx) in ((x0, 1), (x1, -1)):
            for (cy, dy) in ((y0, 1), (y1, -1)):
                xa, xb = sorted((cx, cx + dx * (arm - 1)))
                ya, yb = sorted((cy, cy + dy * t))
                self.fill(xa, ya, xb, yb, c)
                xa, xb = sorted((cx, cx + dx * t))
                ya, yb = sorted((cy, cy + dy * (arm - 1)))
                self.fill(xa, ya, xb, yb, c)


def draw_32():
    c = Canvas(32)
    # Monitor case: black outline, light grey bezel with a raised edge.
    c.fill(1, 1, 30, 23, LGREY)
    c.frame(1, 1, 30, 23, BLACK)
    c.bevel(2, 2, 29, 22, WHITE, DGREY)
    # Screen, sunk into the bezel.
    c.frame(4, 4, 27, 19, DGREY)
    c.fill(5, 5, 26, 18, BLUE)
    # The desktop picture: sky, sun, and two hills.
    c.fill(5, 5, 26, 10, CYAN)
    c.fill(5, 11, 26, 12, CYAN)
    c.disc(14, 8, 2.3, YELLOW)
    for x in range(5, 27):
        # Two overlapping hills, the far one darker.
        far = 13 - max(0, 4 - abs(x - 20) // 2)
        near = 15 - max(0, 4 - abs(x - 9) // 2)
        c.fill(x, far, x, 18, DGREEN)
        c.fill(x, near, x, 18, GREEN)
    # Capture frame over the screen.
    c.corners(6, 6, 25, 17, 5, 2, RED)
    # Power lamp.
    c.put(27, 21, GREEN)
    # Stand: neck and foot.
    c.fill(13, 24, 18, 26, LGREY)
    c.fill(12, 24, 12, 26, BLACK)
    c.fill(19, 24, 19, 26, BLACK)
    c.fill(14, 24, 14, 26, WHITE)
    c.fill(17, 24, 17, 26, DGREY)
    c.fill(7, 27, 24, 29, LGREY)
    c.frame(7, 27, 24, 30, BLACK)
    c.fill(8, 28, 23, 28, WHITE)
    c.fill(8, 29, 23, 29, DGREY)
    return c


def draw_16():
    c = Canvas(16)
    c.fill(0, 0, 15, 11, LGREY)
    c.frame(0, 0, 15, 11, BLACK)
    c.fill(2, 2, 13, 9, CYAN)
    c.frame(2, 2, 13, 9, DGREY)
    c.fill(3, 7, 12, 8, GREEN)
    c.fill(8, 6, 11, 6, GREEN)
    c.fill(6, 4, 7, 5, YELLOW)
    c.corners(3, 3, 12, 8, 3, 1, RED)
    c.fill(6, 12, 9, 13, LGREY)
    c.fill(5, 12, 5, 13, BLACK)
    c.fill(10, 12, 10, 13, BLACK)
    c.fill(3, 14, 12, 15, BLACK)
    c.fill(4, 14, 11, 14, LGREY)
    return c


def row_bytes(bits_per_row):
    """Bytes of one bitmap row, padded to a 32-bit boundary."""
    return (bits_per_row + 31) // 32 * 4


def encode_image(canvas):
    """One icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    n = canvas.size
    xor_stride = row_bytes(n * 4)
    and_stride = row_bytes(n)
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(n)):  # DIB rows run bottom-up
        xrow = bytearray(xor_stride)
        mrow = bytearray(and_stride)
        for x in range(n):
            c = canvas.px[y][x]
            if c is CLEAR:
                mrow[x // 8] |= 0x80 >> (x % 8)
                c = 0
            xrow[x // 2] |= c << (4 if x % 2 == 0 else 0)
        xor += xrow
        mask += mrow
    header = struct.pack(
        "<IiiHHIIiiII",
        40,                    # biSize
        n,                     # biWidth
        2 * n,                 # biHeight: XOR and AND halves together
        1,                     # biPlanes
        4,                     # biBitCount
        0,                     # biCompression: BI_RGB
        len(xor) + len(mask),  # biSizeImage
        0, 0,                  # resolution, unused in icons
        0, 0,                  # biClrUsed, biClrImportant: the full 16
    )
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def encode_ico(canvases):
    count = len(canvases)
    images = [encode_image(c) for c in canvases]
    out = bytearray(struct.pack("<HHH", 0, 1, count))  # ICONDIR, type 1 = icon
    offset = 6 + 16 * count
    for canvas, data in zip(canvases, images):
        out += struct.pack(
            "<BBBBHHII",
            canvas.size, canvas.size,
            16,       # colours in the palette
            0,        # reserved
            1,        # planes
            4,        # bits per pixel
            len(data),
            offset,
        )
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "app", "res", "vtrl.ico")
    data = encode_ico([draw_32(), draw_16()])
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {out} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
