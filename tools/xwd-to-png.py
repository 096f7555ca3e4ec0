#!/usr/bin/env python3
"""Converts an X window dump (XWD, as Xvfb -fbdir keeps its screen, 24/32 bits TrueColor) to PNG.
Usage: tools/xwd-to-png.py SCREEN.xwd OUT.png"""
import struct
import sys
import zlib


def main(source, target):
    data = open(source, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, version = header[0], header[1]
    width, height, bits_per_pixel, bytes_per_line = header[4], header[5], header[11], header[12]
    byte_order, ncolors = header[7], header[19]
    red_mask, green_mask, blue_mask = header[14], header[15], header[16]
    if version != 7 or bits_per_pixel not in (24, 32):
        sys.exit(f"{source}: not a 24/32-bit XWD file (version {version}, {bits_per_pixel} bits)")
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    order = "<" if byte_order == 0 else ">"
    shift = lambda mask: (mask & -mask).bit_length() - 1
    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = pixels[y * bytes_per_line: y * bytes_per_line + width * step]
        for x in range(width):
            chunk = line[x * step: x * step + step]
            value = int.from_bytes(chunk, "little" if order == "<" else "big")
            rows += bytes((value >> s) & 0xFF for s in shifts)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    open(target, "wb").write(png)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
