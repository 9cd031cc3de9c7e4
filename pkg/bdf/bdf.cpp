// BDF parsing and glyph rendering.
//
// Sections: line helpers | Parse | GlyphImage
#include "pkg/bdf/bdf.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <sstream>

namespace bdf {

namespace {

// ---- line helpers ----------------------------------------------------------

// Cuts trailing spaces, CRs and LFs; tabs stay.
std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Splits at runs of white space; at most max fields are kept (the rest is
// never looked at).
int splitFields(std::string_view s, std::string_view* out, int max) {
  int n = 0;
  std::size_t i = 0;
  while (i < s.size() && n < max) {
    while (i < s.size() && isSpace(s[i])) ++i;
    // Trailing white space ends the scan here instead of yielding an empty field.
    if (i == s.size()) break;
    std::size_t j = i;
    while (j < s.size() && !isSpace(s[j])) ++j;
    out[n++] = s.substr(i, j - i);
    i = j;
  }
  return n;
}

// A decimal integer with an optional sign; anything else, or a value that
// does not fit 32 bits, reads as 0.
i64 number(std::string_view s) {
  // std::from_chars accepts a minus sign but no plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  i64 v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  // Staying within 32 bits lets Parse convert the result to int without changing it.
  if (v < std::numeric_limits<i32>::min() || v > std::numeric_limits<i32>::max()) return 0;
  return v;
}

// The whole line as an unsigned hexadecimal number of at most 64 bits.
bool hexValue(std::string_view s, u64& out) {
  if (s.empty()) return false;
  u64 v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // Leading zeros don't count towards the limit: twenty digits ending in 1 still read as 1.
    if (v >> 60) return false;  // another digit would pass 64 bits
    v = v << 4 | u64(d);
  }
  out = v;
  return true;
}

}  // namespace

RGBA Image::At(int x, int y) const {
  // Widened before multiplying, so the offset is not computed in int. Nothing checks x and y here.
  const auto* p = &Pix[(std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// ---- Parse -----------------------------------------------------------------

tarvo::Result<Font> Parse(std::string_view text) {
  Font f;
  // inChar opens at STARTCHAR and inBitmap at BITMAP; only an ENDCHAR inside a bitmap closes them
  // and stores the glyph. A character without BITMAP is therefore never stored.
  bool inChar = false, inBitmap = false;
  u32 encoding = 0;
  // The box is kept outside cur and not reset by STARTCHAR, so a character without its own BBX
  // uses the one before it.
  int boxW = 0, boxH = 0, boxX = 0, boxY = 0;
  glyph cur;

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The length includes the newline, which is how the limit counts it.
    std::size_t lineLen = (end == std::string_view::npos ? text.size() : end + 1) - pos;
    if (lineLen > kMaxLine) return tarvo::Fail(tarvo::Error("bdf: line too long"));
    std::string_view line = trimRight(text.substr(pos, lineLen));
    pos += lineLen;

    std::string_view fld[6];
    int n = splitFields(line, fld, 6);
    if (n == 0) continue;

    if (inBitmap) {
      if (fld[0] == "ENDCHAR") {
        cur.width = boxW;
        cur.height = boxH;
        cur.xoff = boxX;
        cur.yoff = boxY;
        // A later character with the same code replaces the earlier one.
        f.glyphs[encoding] = std::move(cur);
        cur = glyph{};
        inChar = inBitmap = false;
        continue;
      }
      u64 v;
      // Inside a bitmap every line but ENDCHAR is tried as a row, even a keyword line; what is not
      // pure hexadecimal adds no row, so the following rows move up.
      if (!hexValue(line, v)) continue;
      // Rows are padded on the right to whole bytes, and the shift drops that padding. F8 at width
      // 5 gives 8 - 5 = 3, and 0xF8 >> 3 = 0x1F. A lone digit counts as zero bytes, so the
      // negative shift becomes 0.
      i64 shift = i64(line.size() / 2) * 8 - boxW;
      if (shift < 0) shift = 0;
      // Shifting a 64-bit value by 64 or more is undefined in C++, hence the explicit 0. The cast
      // keeps the 32 rightmost pixels of a wider row.
      cur.rows.push_back(shift >= 64 ? 0 : u32(v >> shift));
      continue;
    }

    const std::string_view kw = fld[0];
    if (kw == "STARTCHAR") {
      inChar = true;
      cur = glyph{};
    } else if (kw == "ENCODING" && inChar && n >= 2) {
      // An encoding of -1 becomes the key 0xFFFFFFFF, so all such characters share one entry.
      encoding = u32(i32(number(fld[1])));
    } else if (kw == "DWIDTH" && inChar && n >= 2) {
      cur.dwidth = int(number(fld[1]));
      // The first positive advance fixes the cell width; the bounding box serves only when there
      // is none.
      if (f.CellWidth == 0 && cur.dwidth > 0) f.CellWidth = cur.dwidth;
    } else if (kw == "BBX" && inChar && n >= 5) {
      boxW = int(number(fld[1]));
      boxH = int(number(fld[2]));
      boxX = int(number(fld[3]));
      boxY = int(number(fld[4]));
    } else if (kw == "BITMAP") {
      if (inChar) {
        inBitmap = true;
        cur.rows.clear();
      }
    } else if (kw == "FONT" && n >= 2) {
      f.Name = std::string(fld[1]);
    } else if (kw == "FONT_ASCENT" && n >= 2) {
      f.ascent = int(number(fld[1]));
    } else if (kw == "FONT_DESCENT" && n >= 2) {
      f.descent = int(number(fld[1]));
    } else if (kw == "FONTBOUNDINGBOX" && n >= 3) {
      f.bbWidth = int(number(fld[1]));
      f.CellHeight = int(number(fld[2]));
    }
  }

  if (f.ascent > 0 && f.descent >= 0) {
    // Added in 64 bits because both may be near the int maximum. The cap of 1025 fits an int and
    // still fails the size check below.
    i64 h = i64(f.ascent) + i64(f.descent);
    f.CellHeight = h > kMaxCell ? kMaxCell + 1 : int(h);
  }
  // The fallbacks must run in this order, since the default ascent derives from the final height:
  // 16 gives 12. Only 0 counts as not given; negative sides stay and are replaced in GlyphImage.
  if (f.CellHeight == 0) f.CellHeight = 16;
  if (f.CellWidth == 0) f.CellWidth = f.bbWidth;
  if (f.CellWidth == 0) f.CellWidth = 8;
  if (f.ascent == 0) f.ascent = int(i64(f.CellHeight) * 3 / 4);  // in 64 bits: the size is checked below
  if (f.glyphs.empty()) return tarvo::Fail(tarvo::Error("bdf: no glyphs parsed"));
  // A picture is made per glyph at the cell size, so a hostile size would
  // allocate without bound.
  if (f.CellWidth > kMaxCell || f.CellHeight > kMaxCell) {
    return tarvo::Failf("bdf: cell size {}x{} out of range", f.CellWidth, f.CellHeight);
  }
  return f;
}

tarvo::Result<Font> Parse(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return tarvo::Fail(tarvo::Error("bdf: reading: stream error"));
  // The font copies its name and rows, so it keeps no view into the local text.
  return Parse(std::string_view(text));
}

// ---- GlyphImage ------------------------------------------------------------

std::pair<Image, bool> Font::GlyphImage(u32 code, RGBA colour) const {
  Image img;
  img.Width = CellWidth > 0 ? CellWidth : 8;
  img.Height = CellHeight > 0 ? CellHeight : 16;
  img.Pix.assign(std::size_t(img.Width) * std::size_t(img.Height) * 4, 0);
  auto it = glyphs.find(code);
  if (it == glyphs.end()) return {std::move(img), false};
  const glyph& g = it->second;

  // Missing rows leave the lower part of the box unpainted; surplus rows are ignored.
  const i64 rowCount = std::min<i64>(g.height, i64(g.rows.size()));
  // Only bits 0-31 of a row exist, so only the last 32 columns can paint.
  const i64 firstCol = std::max<i64>(0, i64(g.width) - 32);
  for (i64 r = 0; r < rowCount; ++r) {
    // Row r counts down from the top of the box, which lies height + yoff above the baseline. With
    // ascent 6, height 8 and yoff -2, the top row lands on y = 6 - 6 + 0 = 0.
    const i64 y = i64(ascent) - (i64(g.height) + g.yoff) + r;
    if (y < 0 || y >= img.Height) continue;
    for (i64 c = firstCol; c < g.width; ++c) {
      // The leftmost column has the highest bit: at width 5, column 0 is bit 4. At width 40 the
      // loop starts at column 8, bit 31, so the shift stays below 32.
      const i64 bit = g.width - 1 - c;
      if (!((g.rows[std::size_t(r)] >> bit) & 1)) continue;
      const i64 x = g.xoff + c;
      if (x < 0 || x >= img.Width) continue;
      u8* p = &img.Pix[(std::size_t(y) * std::size_t(img.Width) + std::size_t(x)) * 4];
      p[0] = colour.R;
      p[1] = colour.G;
      p[2] = colour.B;
      p[3] = colour.A;
    }
  }
  return {std::move(img), true};
}

}  // namespace bdf
