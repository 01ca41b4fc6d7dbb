#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a six-image .ico file.

    make_icon.py OUT.ico

The picture is an open book on a navy tile with a golden ribbon, drawn from
shapes (no source image) at 16, 24, 32, 48, 64 and 256 pixels, each pixel
supersampled so that the edges are smooth. The small images are stored as
32-bit DIBs with an alpha channel (and an all-zero AND mask), the 256-pixel
one as PNG, as Windows Vista and later read them.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)


def tile_alpha(x, y):
    """1 inside the rounded tile, 0 outside (coordinates 0..1)."""
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return 1.0 if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else 0.0


def page_edges(x):
    """Top and bottom of the open pages at x: lower towards the spine."""
    bend = max(0.0, 1 - abs(x - 0.5) / 0.33) ** 2
    return 0.25 + 0.06 * bend, 0.74 + 0.06 * bend


def colour_at(x, y):
    """RGBA (0..255 floats) of the picture at one point."""
    if not tile_alpha(x, y):
        return (0.0, 0.0, 0.0, 0.0)
    # Navy, lighter at the top.
    colour = (40 - 20 * y, 72 - 37 * y, 160 - 60 * y)
    top, bottom = page_edges(x)
    if 0.17 <= x <= 0.83 and top <= y <= bottom and abs(x - 0.5) >= 0.012:
        colour = (250, 250, 244)
        # A few lines of text on each page.
        if 0.22 <= abs(x - 0.5) + 0.17 <= 0.46 and abs(x - 0.5) <= 0.29:
            for line in range(5):
                ly = top + 0.09 + line * 0.085
                if ly <= y <= ly + 0.022 and ly + 0.022 < bottom - 0.04:
                    colour = (150, 160, 185)
    # The golden ribbon hangs from the right page, with a notch at its end.
    if 0.60 <= x <= 0.66 and top <= y <= 0.88 - 0.05 * (1 - abs(x - 0.63) / 0.03):
        colour = (212, 169, 60)
    return (colour[0], colour[1], colour[2], 255.0)


def render(size):
    """Rows of RGBA bytes, top row first."""
    samples = 4 if size <= 64 else 3
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    r, g, b, a = colour_at(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes(int(round(acc[i] / acc[3])) for i in range(3))
            else:
                row += b"\0\0\0"
            row.append(int(round(alpha)))
        rows.append(bytes(row))
    return rows


def dib_image(size, rows):
    """BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def png_image(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUT.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_image(size, rows) if size >= 256 else dib_image(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
