#!/usr/bin/env python3
"""Draws the Velqor Debug icon and writes icon/vq.ico and icon/velqor-debug.png.

The design: a dark rounded square with faint raster lines, a blue "V" and a green terminal
cursor beside the foot of the V. Everything is drawn from signed distance functions; pixels on
an edge are supersampled, so the result is anti-aliased. Python 3 standard library only, and the
output is the same bytes on every run.

Usage: python3 tools/make_icon.py [output folder]   (default: the repository's icon folder)
"""

import math
import struct
import sys
import zlib
from pathlib import Path

ICO_SIZES = (16, 32, 48, 256)
PNG_SIZE = 256
SUBSAMPLES = 6  # per axis, on edge pixels only

BACKGROUND_TOP = (0x2C, 0x31, 0x3A)
BACKGROUND_BOTTOM = (0x1A, 0x1D, 0x23)
RIM = (0x4B, 0x53, 0x63)
RASTER = (0x61, 0xAF, 0xEF)
V_TOP = (0x8C, 0xC8, 0xFF)
V_BOTTOM = (0x4A, 0x9B, 0xE6)
CURSOR = (0x98, 0xC3, 0x79)


# ---------------------------------------------------------------- shapes (unit square, y down)


def rounded_square(u, v, margin, radius):
    """Distance to a square inset by `margin` with corners of `radius`; negative inside."""
    half = 0.5 - margin - radius
    qx = abs(u - 0.5) - half
    qy = abs(v - 0.5) - half
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(u, v, ax, ay, bx, by):
    """Distance to the line segment a-b."""
    px, py = u - ax, v - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy)


def box(u, v, x0, y0, x1, y1):
    """Distance to an axis-aligned rectangle."""
    qx = abs(u - (x0 + x1) / 2) - (x1 - x0) / 2
    qy = abs(v - (y0 + y1) / 2) - (y1 - y0) / 2
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0)


class Design:
    """The icon's geometry for one pixel size; small sizes get bolder, simpler shapes."""

    def __init__(self, size):
        self.margin = 0.5 / 16 if size <= 32 else 1.0 / 32
        self.radius = 0.19
        self.stroke = 0.085 if size <= 32 else 0.072  # half the width of the V's strokes
        self.rim = 1.0 / size if size >= 48 else 0.0
        self.raster = size >= 48
        self.v_top = 0.22
        self.v_bottom = 0.72
        self.v_left, self.v_middle, self.v_right = 0.19, 0.45, 0.71
        self.cursor = (0.61, 0.72, 0.81, 0.79) if size >= 32 else (0.59, 0.68, 0.85, 0.80)

    def square(self, u, v):
        return rounded_square(u, v, self.margin, self.radius)

    def inner(self, u, v):
        return rounded_square(u, v, self.margin + self.rim, self.radius - self.rim)

    def raster_line(self, u, v):
        # thin horizontal lines every 1/16 of the height
        phase = (v * 16.0) % 1.0
        return (abs(phase - 0.5) - 0.06) / 16.0

    def letter_v(self, u, v):
        bottom = (self.v_middle, self.v_bottom)
        left = segment(u, v, self.v_left, self.v_top, *bottom)
        right = segment(u, v, self.v_right, self.v_top, *bottom)
        strokes = min(left, right) - self.stroke
        flat_top = self.v_top - v  # cut the round caps off at the top
        return max(strokes, flat_top)

    def cursor_block(self, u, v):
        return box(u, v, *self.cursor)


# ---------------------------------------------------------------- rasteriser


def coverage(shape, u, v, pixel):
    """Share of the pixel centred at (u, v) that lies inside `shape` (pixel = its edge length)."""
    d = shape(u, v)
    if d >= pixel:
        return 0.0
    if d <= -pixel:
        return 1.0
    inside = 0
    step = pixel / SUBSAMPLES
    start = -pixel / 2 + step / 2
    for j in range(SUBSAMPLES):
        for i in range(SUBSAMPLES):
            if shape(u + start + i * step, v + start + j * step) < 0.0:
                inside += 1
    return inside / (SUBSAMPLES * SUBSAMPLES)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def over(dst, colour, alpha):
    """Paints `colour` with `alpha` over the premultiplied pixel `dst` (r, g, b, a in 0..1)."""
    keep = 1.0 - alpha
    r, g, b = (c / 255.0 for c in colour)
    return (
        r * alpha + dst[0] * keep,
        g * alpha + dst[1] * keep,
        b * alpha + dst[2] * keep,
        alpha + dst[3] * keep,
    )


def render(size):
    """Returns the icon as rows of (r, g, b, a) byte tuples, straight (not premultiplied) alpha."""
    design = Design(size)
    pixel = 1.0 / size
    rows = []
    for y in range(size):
        v = (y + 0.5) * pixel
        row = []
        for x in range(size):
            u = (x + 0.5) * pixel
            px = (0.0, 0.0, 0.0, 0.0)
            square = coverage(design.square, u, v, pixel)
            if square > 0.0:
                px = over(px, RIM, square)
                inner = coverage(design.inner, u, v, pixel)
                px = over(px, mix(BACKGROUND_TOP, BACKGROUND_BOTTOM, v), inner)
                if design.raster:
                    px = over(px, RASTER, 0.07 * inner * coverage(design.raster_line, u, v, pixel))
                px = over(px, mix(V_TOP, V_BOTTOM, v), coverage(design.letter_v, u, v, pixel))
                px = over(px, CURSOR, coverage(design.cursor_block, u, v, pixel))
            row.append(to_bytes(px))
        rows.append(row)
    return rows


def to_bytes(px):
    alpha = px[3]
    if alpha <= 0.0:
        return (0, 0, 0, 0)
    return tuple(round(min(1.0, c / alpha) * 255) for c in px[:3]) + (round(alpha * 255),)


# ---------------------------------------------------------------- file formats


def png_bytes(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def dib_bytes(rows):
    """A 32-bit BGRA device-independent bitmap with its AND mask, as an ICO entry stores it."""
    size = len(rows)
    bottom_up = rows[::-1]
    colour = b"".join(bytes((b, g, r, a)) for row in bottom_up for (r, g, b, a) in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in bottom_up:
        bits = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack(
        "<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0
    )
    return header + colour + bytes(mask)


def ico_bytes(images):
    """`images`: (size, entry bytes) pairs; sizes of 256 are stored as 0 in the directory."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        entries += data
        offset += len(data)
    return directory + entries


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icon"
    out.mkdir(parents=True, exist_ok=True)
    images = []
    for size in ICO_SIZES:
        rows = render(size)
        images.append((size, png_bytes(rows) if size >= 256 else dib_bytes(rows)))
        if size == PNG_SIZE:
            (out / "velqor-debug.png").write_bytes(png_bytes(rows))
    (out / "vq.ico").write_bytes(ico_bytes(images))


if __name__ == "__main__":
    main()
