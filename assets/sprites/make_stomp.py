#!/usr/bin/env python3
"""Draws the stop animation's boot (25x24) and leg piece (8x8) into stomp/.

The boot's first row with pixels runs from x = 2 to 9, so the leg joins it
centred at x = 6 (twice that middle: 12). The leg piece's bottom row meets its
top row when pieces are stacked. Only the standard library is used.
"""
import os
import struct
import zlib

PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (24, 24, 24, 255),      # leather
    "g": (96, 96, 104, 255),     # highlight
    "s": (84, 52, 24, 255),      # sole
    "l": (150, 150, 166, 255),   # trouser leg
    "L": (206, 206, 218, 255),   # its light stripe
    "d": (70, 70, 86, 255),      # its edges
}


def grid(w, h):
    return [["."] * w for _ in range(h)]


def rect(g, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            g[y][x] = c


def boot():
    g = grid(25, 24)
    rect(g, 2, 0, 9, 13, "k")      # the shaft
    rect(g, 3, 1, 4, 12, "g")      # its highlight
    rect(g, 2, 13, 22, 20, "k")    # the foot
    rect(g, 22, 15, 23, 20, "k")   # the toe
    rect(g, 4, 14, 18, 14, "g")
    rect(g, 1, 21, 24, 23, "s")    # the sole
    for x, y in ((2, 13), (23, 15), (1, 21), (24, 21), (24, 23)):
        g[y][x] = "."
    return g


def leg():
    g = grid(8, 8)
    rect(g, 0, 0, 7, 7, "l")
    rect(g, 3, 0, 4, 7, "L")
    rect(g, 0, 0, 0, 7, "d")
    rect(g, 7, 0, 7, 7, "d")
    return g


def png(g):
    h, w = len(g), len(g[0])
    raw = b"".join(b"\x00" + b"".join(bytes(PALETTE[c]) for c in row) for row in g)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stomp")
    os.makedirs(out, exist_ok=True)
    for name, g in (("boot.png", boot()), ("leg.png", leg())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(g))


if __name__ == "__main__":
    main()
