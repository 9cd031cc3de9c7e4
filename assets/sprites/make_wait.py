#!/usr/bin/env python3
"""Draws the waiting figure's ten 24x32 RGBA pictures into wait/frameNN.png.

Poses: 0 looking to its right, 1 coming back from that look, 2 at rest,
3 eyes closed, 5 right foot raised; 4, 6, 7 and 8 rest again, 9 eyes closed
again. Only the standard library is used (PNG written with zlib).
"""
import os
import struct
import zlib

W, H = 24, 32
PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (20, 20, 28, 255),       # outline
    "s": (236, 196, 160, 255),    # skin
    "h": (120, 72, 40, 255),      # hair
    "w": (250, 250, 250, 255),    # eye white
    "p": (16, 16, 16, 255),       # pupil
    "b": (40, 110, 210, 255),     # shirt
    "n": (50, 50, 70, 255),       # trousers
    "f": (90, 50, 30, 255),       # shoes
}


def blank():
    return [["."] * W for _ in range(H)]


def rect(g, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            g[y][x] = c


def figure(eyes="rest", foot_up=False):
    g = blank()
    # head with outline
    rect(g, 7, 2, 16, 12, "k")
    rect(g, 8, 3, 15, 11, "s")
    rect(g, 8, 2, 15, 4, "h")
    # eyes: two pixels wide, whites with a pupil
    for ex in (9, 13):
        if eyes == "closed":
            rect(g, ex, 7, ex + 1, 7, "k")
        else:
            rect(g, ex, 6, ex + 1, 7, "w")
            px = {"rest": ex, "right": ex + 1, "back": ex + 1}[eyes]
            rect(g, px, 7 if eyes != "back" else 6, px, 7, "p")
    rect(g, 11, 10, 12, 10, "k")  # mouth
    # neck and body
    rect(g, 11, 13, 12, 13, "s")
    rect(g, 6, 14, 17, 22, "k")
    rect(g, 7, 15, 16, 21, "b")
    # arms
    rect(g, 4, 15, 5, 21, "b")
    rect(g, 18, 15, 19, 21, "b")
    rect(g, 4, 22, 5, 22, "s")
    rect(g, 18, 22, 19, 22, "s")
    # legs and shoes; the right foot (the figure's own right, our left) may lift
    rect(g, 8, 23, 11, 29, "n")
    rect(g, 12, 23, 15, 29, "n")
    rect(g, 6, 30, 11, 31, "f")
    rect(g, 12, 30, 17, 31, "f")
    if foot_up:
        rect(g, 6, 28, 11, 31, ".")
        rect(g, 8, 23, 11, 27, "n")
        rect(g, 6, 26, 11, 27, "f")
    return g


def png(grid):
    raw = b""
    for row in grid:
        raw += b"\x00" + b"".join(bytes(PALETTE[c]) for c in row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


POSES = {0: figure("right"), 1: figure("back"), 2: figure(), 3: figure("closed"), 5: figure(foot_up=True)}
ORDER = [POSES[0], POSES[1], POSES[2], POSES[3], POSES[2], POSES[5], POSES[2], POSES[2], POSES[2], POSES[3]]

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wait")
    os.makedirs(out, exist_ok=True)
    for i, g in enumerate(ORDER):
        with open(os.path.join(out, "frame%02d.png" % i), "wb") as f:
            f.write(png(g))
