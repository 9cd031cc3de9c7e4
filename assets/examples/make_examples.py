#!/usr/bin/env python3
"""Writes the example NEX programs the program carries for the Next:
next/<name>/<name>.nex. Each is a NEX file (version 1.2) with the program in
RAM bank 2 (0x8000), started at 0x8000; the code is assembled by hand here.
Run from this folder: python3 make_examples.py"""
import os

PROGRAMS = {
    # Border stripes: the border colour steps on after a short wait, for ever.
    "gallop": [
        0xF3,              # 8000 di
        0xAF,              # 8001 xor a
        0xD3, 0xFE,        # 8002 out (0xFE),a
        0x3C,              # 8004 inc a
        0xE6, 0x07,        # 8005 and 7
        0x06, 0x00,        # 8007 ld b,0
        0x10, 0xFE,        # 8009 djnz $
        0x18, 0xF5,        # 800B jr 8002
    ],
    # A striped screen in yellow on blue, then a still loop.
    "fuji": [
        0x21, 0x00, 0x40,  # 8000 ld hl,0x4000
        0x11, 0x01, 0x40,  # 8003 ld de,0x4001
        0x01, 0xFF, 0x17,  # 8006 ld bc,0x17FF
        0x36, 0xAA,        # 8009 ld (hl),0xAA
        0xED, 0xB0,        # 800B ldir
        0x21, 0x00, 0x58,  # 800D ld hl,0x5800
        0x11, 0x01, 0x58,  # 8010 ld de,0x5801
        0x01, 0xFF, 0x02,  # 8013 ld bc,0x02FF
        0x36, 0x0E,        # 8016 ld (hl),0x0E
        0xED, 0xB0,        # 8018 ldir
        0x18, 0xFE,        # 801A jr $
    ],
    # The border colour steps on once a frame.
    "orbit": [
        0xFB,              # 8000 ei
        0xAF,              # 8001 xor a
        0x76,              # 8002 halt
        0xD3, 0xFE,        # 8003 out (0xFE),a
        0x3C,              # 8005 inc a
        0xE6, 0x07,        # 8006 and 7
        0x18, 0xF8,        # 8008 jr 8002
    ],
}


def nex(code):
    header = bytearray(512)
    header[0:4] = b"Next"
    header[4:8] = b"V1.2"
    header[8] = 0          # 768K of RAM is enough
    header[9] = 1          # one 16K bank follows
    header[11] = 0         # border black
    header[12:14] = (0xBFF0).to_bytes(2, "little")  # SP
    header[14:16] = (0x8000).to_bytes(2, "little")  # PC
    header[18 + 2] = 1     # bank 2 is in the file
    bank = bytearray(16384)
    bank[0:len(code)] = bytes(code)
    return bytes(header) + bytes(bank)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, code in PROGRAMS.items():
        folder = os.path.join(here, "next", name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".nex"), "wb") as f:
            f.write(nex(code))


if __name__ == "__main__":
    main()
