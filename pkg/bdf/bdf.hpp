// bdf: reads Glyph Bitmap Distribution Format (BDF 2.1) texts into a
// fixed-pitch face and renders single glyphs into RGBA pictures.
//
//   auto font = bdf::Parse(text);           // Result<bdf::Font>
//   if (!font) return Fail(font.error());
//   auto [img, found] = font->GlyphImage('A', {255, 255, 255, 255});
//
// Only a small subset of the format is read (FONT, FONTBOUNDINGBOX,
// FONT_ASCENT, FONT_DESCENT, STARTCHAR, ENCODING, DWIDTH, BBX, BITMAP,
// ENDCHAR); every other line is ignored, so real-world faces load as they
// are. Every character is laid out on one cell grid of CellWidth pixels; a
// glyph's own advance does not move the pen. The parser is safe on hostile
// input: malformed lines are skipped or read as 0, and nothing in a text can
// make it crash, hang or allocate without bound.
//
// A Font is a plain value, owned by whoever parsed it and never changed after
// parsing; it may be read from any thread.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace bdf {

// Longest line the reader takes, line end included.
inline constexpr std::size_t kMaxLine = 1 << 20;
// Largest cell side a face may have; a larger one is refused as hostile.
inline constexpr int kMaxCell = 1024;

// An 8-bit RGBA colour, not premultiplied.
struct RGBA {
  u8 R = 0, G = 0, B = 0, A = 0;
  bool operator==(const RGBA&) const = default;
};

// An 8-bit RGBA picture, rows top first, 4 bytes per pixel.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<u8> Pix;

  // The colour of pixel (x, y); both must lie inside the picture.
  [[nodiscard]] RGBA At(int x, int y) const;
};

// One character.
struct glyph {
  int width = 0;          // bitmap width in pixels (BBX)
  int height = 0;         // bitmap height in pixels (BBX)
  int xoff = 0;           // x offset of the bitmap from the cell's left edge
  int yoff = 0;           // y offset of the bitmap's bottom row from the baseline, up positive
  int dwidth = 0;         // advance width; kept, not used for drawing
  std::vector<u32> rows;  // top row first; bit (width - 1) is the leftmost pixel
};

struct Font {
  std::string Name;    // first word after FONT; empty without a FONT line
  int CellWidth = 0;   // width of every cell in pixels
  int CellHeight = 0;  // height of every cell in pixels
  int bbWidth = 0;     // width given by FONTBOUNDINGBOX
  int ascent = 0;      // pixels from the top of the cell to the baseline
  int descent = 0;     // pixels below the baseline
  std::unordered_map<u32, glyph> glyphs;

  // A CellWidth x CellHeight picture (8 and 16 stand for sides of 0 or less)
  // with the glyph of code painted in colour on transparent pixels, and
  // whether the face has the code (when not, the picture is all transparent).
  [[nodiscard]] std::pair<Image, bool> GlyphImage(u32 code, RGBA colour) const;
  // The number of glyphs.
  [[nodiscard]] std::size_t Glyphs() const { return glyphs.size(); }
  // Whether code has a glyph.
  [[nodiscard]] bool Has(u32 code) const { return glyphs.contains(code); }
};

// Parses a BDF text. Fails with "bdf: no glyphs parsed" when no character was
// stored, "bdf: line too long" when a line with its end exceeds kMaxLine
// bytes, and "bdf: cell size WxH out of range" when a side exceeds kMaxCell.
[[nodiscard]] tarvo::Result<Font> Parse(std::string_view text);
// Parses a BDF text read whole from in; a read error fails with
// "bdf: reading: <what>" and the errors above apply.
[[nodiscard]] tarvo::Result<Font> Parse(std::istream& in);

}  // namespace bdf
