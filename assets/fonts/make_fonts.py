#!/usr/bin/python3
"""Makes the seven BDF faces that Tarvo embeds, from Debian's font packages and
from the pixel table in sinclair_glyphs.txt. Every face carries Latin-1 and
Latin Extended-A, so that names in most European languages draw whole, and
the few other characters of the program's texts (PUNCTUATION; a test of the
source tree checks that every face draws every character of its strings).

Needs (for this script only; the build uses the committed .bdf output):
  apt-get install xfonts-base fonts-spleen fonts-creep2 pcf2bdf python3-fonttools
Run from any folder:  /usr/bin/python3 assets/fonts/make_fonts.py

Each face is written as a plain BDF 2.1 text with FONTBOUNDINGBOX,
FONT_ASCENT/FONT_DESCENT (except the Sinclair faces, whose ascent the parser
derives from the 8-pixel cell) and one STARTCHAR block per character.
"""
import gzip
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MISC = "/usr/share/fonts/X11/misc"
CREEP = "/usr/share/fonts/opentype/creep2/creep2.otb"


class Glyph:
    def __init__(self, code, dwidth, w, h, xoff, yoff, rows):
        self.code, self.dwidth = code, dwidth
        self.w, self.h, self.xoff, self.yoff = w, h, xoff, yoff
        self.rows = rows  # ints, leftmost pixel in bit (w - 1)


def read_pcf(name):
    """Converts a gzipped PCF font of xfonts-base/fonts-spleen with pcf2bdf and
    reads its glyphs and its ascent."""
    with tempfile.TemporaryDirectory() as tmp:
        pcf = os.path.join(tmp, "f.pcf")
        with gzip.open(os.path.join(MISC, name + ".pcf.gz")) as src, open(pcf, "wb") as dst:
            dst.write(src.read())
        text = subprocess.run(["pcf2bdf", pcf], check=True, capture_output=True, text=True).stdout
    glyphs, ascent = [], 0
    code = dw = 0
    box = (0, 0, 0, 0)
    rows = None
    for line in text.splitlines():
        f = line.split()
        if not f:
            continue
        if rows is not None:
            if f[0] == "ENDCHAR":
                glyphs.append(Glyph(code, dw, *box, rows))
                rows = None
            else:
                bits = len(f[0]) * 4
                rows.append(int(f[0], 16) >> (bits - box[0]) if bits >= box[0] else int(f[0], 16))
            continue
        if f[0] == "FONT_ASCENT":
            ascent = int(f[1])
        elif f[0] == "ENCODING":
            code = int(f[1])
        elif f[0] == "DWIDTH":
            dw = int(f[1])
        elif f[0] == "BBX":
            box = tuple(int(v) for v in f[1:5])
        elif f[0] == "BITMAP":
            rows = []
    return glyphs, ascent


def read_otb(path):
    """Reads the bitmap strike of an OpenType bitmap font (creep2)."""
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    strike = font["EBDT"].strikeData[0]
    index = font["EBLC"].strikes[0]
    ascent = index.bitmapSizeTable.hori.ascender
    # Image format 5 keeps one set of metrics for a whole range, in the index.
    shared = {}
    for sub in index.indexSubTables:
        if sub.imageFormat == 5:
            for n in sub.names:
                shared[n] = sub.metrics
    glyphs = []
    for code, name in sorted(font.getBestCmap().items()):
        bm = strike.get(name)
        if bm is None:
            continue
        m = shared.get(name) or bm.metrics
        # Bit-aligned image: rows follow each other bit by bit, first bit leftmost.
        data = bytes(bm.imageData)
        bits = int.from_bytes(data, "big") if data else 0
        total = len(data) * 8
        rows = []
        for r in range(m.height):
            start = r * m.width
            rows.append((bits >> (total - start - m.width)) & ((1 << m.width) - 1) if m.width else 0)
        adv = getattr(m, "horiAdvance", getattr(m, "Advance", 0))
        bx = getattr(m, "horiBearingX", getattr(m, "BearingX", 0))
        by = getattr(m, "horiBearingY", getattr(m, "BearingY", 0))
        glyphs.append(Glyph(code, adv, m.width, m.height, bx, by - m.height, rows))
    return glyphs, ascent


def read_table(narrow):
    """The hand-drawn 8x8 set; the narrow face keeps columns 1-6."""
    glyphs, cur, rows = {}, None, []
    overrides = {}
    with open(os.path.join(HERE, "sinclair_glyphs.txt")) as f:
        lines = [l.rstrip("\n") for l in f if not l.startswith("# ")]
    blocks = []
    for line in lines:
        if line.startswith("="):
            blocks.append((line, []))
        elif line:
            blocks[-1][1].append(line)
    for head, art in blocks:
        assert len(art) == 8, head
        is_narrow = head.startswith("=narrow")
        code = int(head.split()[-1])
        if is_narrow:
            overrides[code] = art
        else:
            glyphs[code] = art
    for code, art in latin_letters(glyphs).items():
        glyphs[code] = art
    out = []
    for code, art in sorted(glyphs.items()):
        width = 8
        if narrow:
            art = overrides.get(code) or [row[1:7] for row in art]
            width = 6
        rows = [int(row.replace(".", "0").replace("#", "1"), 2) for row in art]
        out.append(Glyph(code, width, width, 8, 0, -2, rows))
    return out


# Characters beyond Latin-1 and Latin Extended-A that the program's own texts
# draw: the em dash of the debugger's stop texts and the ellipsis of a
# shortened card name. The Sinclair faces draw their own (sinclair_glyphs.txt);
# the others take those they lack with the Latin characters.
PUNCTUATION = (0x2014, 0x2026)


def with_latin(glyphs, extra, ascent, extra_ascent, dx=0, lo=0xA0, hi=0x17F):
    """glyphs with the characters of extra from lo to hi, and those of
    PUNCTUATION, that they lack, each kept in the cell rows it has in its own
    face (whose ascent is extra_ascent) and moved dx to the right."""
    have = {g.code for g in glyphs}
    for g in extra:
        if (lo <= g.code <= hi or g.code in PUNCTUATION) and g.code not in have:
            g.yoff += ascent - extra_ascent
            g.xoff += dx
            glyphs.append(g)
    return sorted(glyphs, key=lambda g: g.code)


# Marks above a letter, two rows each (the two rows a small letter leaves
# free above it), and below it, one row (the descender row).
MARKS_ABOVE = {
    0x300: ["..#.....", "...#...."],  # grave
    0x301: ["....#...", "...#...."],  # acute
    0x302: ["...#....", "..#.#..."],  # circumflex
    0x303: ["..##.#..", ".#..#..."],  # tilde
    0x304: [".#####..", "........"],  # macron
    0x306: [".#...#..", "..###..."],  # breve
    0x307: ["...#....", "........"],  # dot above
    0x308: ["..#.#...", "........"],  # diaeresis
    0x30A: ["..###...", "..#.#..."],  # ring, closed by the letter's top row
    0x30B: ["...#.#..", "..#.#..."],  # double acute
    0x30C: ["..#.#...", "...#...."],  # caron
}
MARKS_BELOW = {
    0x326: "...#....",  # comma below
    0x327: "...##...",  # cedilla
    0x328: "....##..",  # ogonek
}
def squeeze(art):
    """Rows 1-6 of a small letter that reaches into row 1 (b, d, h, l, t) in
    rows 2-6: a row of the middle that repeats its neighbour goes."""
    drop = next((r for r in (3, 4, 2, 5) if art[r] == art[r - 1] or art[r] == art[r + 1]), 4)
    body = [row for i, row in enumerate(art[1:7], 1) if i != drop]
    return ["", ""] + body + [art[7]]


def compose(art, letter, mark):
    """The art of letter (8 rows of 8) with a mark, or None when there is no
    room for it."""
    if mark in MARKS_BELOW:
        if "#" in art[7]:
            return None
        return art[:7] + [MARKS_BELOW[mark]]
    if mark not in MARKS_ABOVE:
        return None
    if letter in "ij":
        art = ["........", "........"] + art[2:]  # the dot gives way to the mark
    if letter.isupper():
        # A capital keeps its height, one row lower (a capital squeezed to
        # five rows could not be told from its small letter: O and o).
        if "#" in art[7]:
            return None
        art = ["........", "........"] + art[1:7]
    elif "#" in art[0] or "#" in art[1]:
        art = squeeze(art)
    return MARKS_ABOVE[mark] + art[2:]


def latin_letters(table):
    """The letters of Latin-1 and Latin Extended-A that are a letter of the
    table with one mark, composed in the table's style; and the dotless i."""
    import unicodedata
    out = {}
    for code in range(0xC0, 0x180):
        parts = unicodedata.normalize("NFD", chr(code))
        if len(parts) != 2 or ord(parts[0]) not in table:
            continue
        art = compose(table[ord(parts[0])], parts[0], ord(parts[1]))
        if art:
            out[code] = art
    out[0x131] = ["........", "........"] + table[ord("i")][2:]
    return out


def write_bdf(path, name, size, glyphs, cell_w, bbox_h, ascent=None, descent=None, old_ascent=None,
              comment=""):
    """Writes glyphs as BDF. With a new ascent, every glyph's y offset moves so
    that its pixels stay in the same cell rows."""
    shift = (ascent - old_ascent) if (ascent is not None and old_ascent is not None) else 0
    bb_yoff = -descent if descent is not None else -2
    out = ["STARTFONT 2.1"]
    for c in comment.splitlines():
        out.append("COMMENT " + c)
    out += [f"FONT {name}", f"SIZE {size} 75 75", f"FONTBOUNDINGBOX {cell_w} {bbox_h} 0 {bb_yoff}"]
    if ascent is not None:
        out += ["STARTPROPERTIES 2", f"FONT_ASCENT {ascent}", f"FONT_DESCENT {descent}", "ENDPROPERTIES"]
    out.append(f"CHARS {len(glyphs)}")
    for g in glyphs:
        digits = max(1, (g.w + 7) // 8) * 2
        out += [f"STARTCHAR U+{g.code:04X}", f"ENCODING {g.code}", f"SWIDTH 500 0",
                f"DWIDTH {g.dwidth} 0", f"BBX {g.w} {g.h} {g.xoff} {g.yoff + shift}", "BITMAP"]
        pad = digits * 4 - g.w
        for r in g.rows:
            out.append(f"{r << pad:0{digits}X}")
        out.append("ENDCHAR")
    out.append("ENDFONT")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"{os.path.basename(path)}: {len(glyphs)} glyphs")


def main():
    os.chdir(HERE)
    # Latin-1 and Latin Extended-A: the Sinclair faces compose the letters
    # with marks from their own letters and take the other characters from
    # the 5x8 face of xfonts-base (public domain); the other faces take the
    # characters they lack from the xfonts-base face of their size.
    fixed5x8, a5x8 = read_pcf("5x8")
    own = ("Drawn for Tarvo; see LICENSES.md. Latin-1 and Latin Extended-A characters other than\n"
           "letters with marks are from xfonts-base 5x8 (public domain).")
    # The Sinclair faces' ascent is 6 (the parser's 3/4 of the 8-pixel cell),
    # their glyphs' bottom rows two below the baseline.
    for path, name, narrow, cell in (("sinclair.bdf", "Tarvo-Sinclair", False, 8),
                                     ("sinclair_narrow.bdf", "Tarvo-SinclairNarrow", True, 6)):
        g = with_latin(read_table(narrow), read_pcf("5x8")[0], 6, a5x8, 0 if narrow else 1)
        write_bdf(path, name, 8, g, cell, 8, comment=own)

    g, a = read_pcf("4x6-ISO8859-1")
    g = [x for x in g if x.code >= 32]
    g = with_latin(g, read_pcf("4x6")[0], a, read_pcf("4x6")[1])
    write_bdf("tomthumb.bdf", "Misc-Fixed-4x6", 6, g, 4, 6, 5, 1, a,
              "Made from xfonts-base 4x6 (public domain); see LICENSES.md.")

    # spleen-5x8 draws ASCII: its codes from 127 on are empty cells.
    g, a = read_pcf("spleen-5x8")
    g = [x for x in g if 32 <= x.code <= 126]
    g = with_latin(g, fixed5x8, a, a5x8)
    write_bdf("spleen.bdf", "Spleen-5x8", 8, g, 5, 8, 7, 1, a,
              "Made from fonts-spleen 5x8 (BSD-2-clause), Latin-1 and Latin Extended-A from xfonts-base 5x8\n"
              "(public domain); see LICENSES.md.")

    g, a = read_pcf("6x13")
    write_bdf("cozette.bdf", "Misc-Fixed-6x13", 13, g, 6, 13, 10, 3, a,
              "Made from xfonts-base 6x13 (public domain), baseline one row higher; see LICENSES.md.")

    # creep2 draws 5 pixels wide; centred in a 7-pixel cell it keeps a
    # column of air on each side.
    g, a = read_otb(CREEP)
    for x in g:
        x.dwidth, x.xoff = 7, x.xoff + 1
    # 5x8 letters stand on creep2's baseline, one column in.
    g = with_latin(g, fixed5x8, a, a5x8, 1)
    write_bdf("creep.bdf", "Creep2", 11, g, 7, 12, 9, 2, a,
              "Made from fonts-creep2 (MIT), centred in a 7-pixel cell; see LICENSES.md.")

    g, a = read_pcf("8x13-ISO8859-1")
    g = [x for x in g if x.code <= 254]
    wide, aw = read_pcf("8x13")
    g = with_latin(g, wide, a, aw)
    write_bdf("haxor_medium.bdf", "Misc-Fixed-8x13", 12, g, 8, 14, 11, 3, a,
              "Made from xfonts-base 8x13 (public domain) with one row more below; see LICENSES.md.")


if __name__ == "__main__":
    sys.exit(main())
