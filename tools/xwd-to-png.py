#!/usr/bin/env python3
"""Converts an X window dump (XWD, as Xvfb -fbdir keeps its screen, 24/32 bits TrueColor) to PNG
and counts the pixels of the given colours; fails (status 1) when one of them has fewer than
--min pixels (default 20). With --crop the PNG holds only the smallest box around what differs
from the screen's background (the colour of its top left pixel): the window on a bare screen.
Usage: tools/xwd-to-png.py [--crop] SCREEN.xwd OUT.png [--min N] [R,G,B ...]"""
import os
import re
import struct
import sys
import zlib


def rgb_rows(source):
    """The screen as (width, height, rows): rows of width*3 bytes R, G, B."""
    data = open(source, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, version = header[0], header[1]
    width, height, bits_per_pixel, bytes_per_line = header[4], header[5], header[11], header[12]
    byte_order, ncolors = header[7], header[19]
    masks = header[14], header[15], header[16]
    if version != 7 or bits_per_pixel not in (24, 32):
        sys.exit(f"{source}: not a 24/32-bit XWD file (version {version}, {bits_per_pixel} bits)")
    step = bits_per_pixel // 8
    # Each channel is one whole byte of the pixel: its place follows from its mask.
    places = []
    for mask in masks:
        shift = (mask & -mask).bit_length() - 1
        places.append(shift // 8 if byte_order == 0 else step - 1 - shift // 8)
    pixels = data[header_size + ncolors * 12:]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line: y * bytes_per_line + width * step]
        row = bytearray(width * 3)
        for channel, place in enumerate(places):
            row[channel::3] = line[place::step]
        rows.append(bytes(row))
    return width, height, rows


def write_png(target, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    open(target, "wb").write(png)


def crop(width, height, rows):
    """The smallest box around the pixels unlike the top left one, as (width, height, rows); the
    whole screen when it is all alike."""
    blank = rows[0][:3] * width
    used = [y for y in range(height) if rows[y] != blank]
    if not used:
        return width, height, rows
    top, bottom = used[0], used[-1] + 1
    left = min(len(os.path.commonprefix([rows[y], blank])) // 3 for y in used)
    right = width - min(len(os.path.commonprefix([rows[y][::-1], blank])) // 3 for y in used)
    return right - left, bottom - top, [row[left * 3:right * 3] for row in rows[top:bottom]]


def count_colour(rows, rgb):
    pattern = re.compile(b"(?=" + re.escape(bytes(rgb)) + b")")
    return sum(1 for row in rows for m in pattern.finditer(row) if m.start() % 3 == 0)


def main(args):
    cut = args[:1] == ["--crop"]
    if cut:
        args = args[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    source, target, rest = args[0], args[1], args[2:]
    minimum = 20
    if rest[:1] == ["--min"]:
        minimum, rest = int(rest[1]), rest[2:]
    colours = [tuple(int(v) for v in c.split(",")) for c in rest]
    width, height, rows = rgb_rows(source)
    if cut:
        width, height, rows = crop(width, height, rows)
    write_png(target, width, height, rows)
    missing = []
    for rgb in colours:
        count = count_colour(rows, rgb)
        print(f"colour {rgb}: {count} pixels")
        if count < minimum:
            missing.append(rgb)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
