// BDFText: fixed-pitch bitmap text drawn from a parsed BDF face, one texture
// per code point made on first use.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>

#include "gfx/texture.hpp"
#include "kovui/types.hpp"
#include "pkg/bdf/bdf.hpp"

namespace kovuisdl {

class BDFText {
 public:
  explicit BDFText(bdf::Font font);

  // Cell size in pixels, taken from the face when made.
  [[nodiscard]] int CellW() const { return cellW; }
  [[nodiscard]] int CellH() const { return cellH; }
  [[nodiscard]] const bdf::Font& Font() const { return font; }

  // Draws one line of text with its top-left at (x, y), every code point in
  // one cell of CellW x scale pixels (scale below 1 counts as 1), the white
  // glyph tinted with colour (alpha included); gives the x after the last
  // cell. A code point the face lacks draws as GlyphPicture stands in for
  // it; an invalid UTF-8 byte counts as one U+FFFD. Needs the window.
  int Draw(std::string_view text, int x, int y, int scale, kovui::Colour colour);
  // The width Draw would cover: code points x cell width x scale. Needs no window.
  [[nodiscard]] int Measure(std::string_view text, int scale) const;
  // Frees every glyph texture; later drawing makes them again.
  void Unload();
  // The number of glyph textures made so far.
  [[nodiscard]] std::size_t CachedGlyphs() const { return cache.size(); }

 private:
  const gfx::Texture* glyph(char32_t cp);

  bdf::Font font;
  int cellW;
  int cellH;
  std::unordered_map<char32_t, gfx::Texture> cache;
};

// The white picture BDFText draws for cp, one cell of the face: the face's
// glyph; for a letter with marks the face lacks (é, ő), or holds as an
// empty cell, the glyph of its base letter when the face has that; for
// anything else it lacks, a hollow box over the letters' height, so that no
// character of a name draws as nothing. Characters that show nothing of
// their own (spaces, controls, format characters, combining marks, code
// points not assigned) stay blank.
[[nodiscard]] bdf::Image GlyphPicture(const bdf::Font& font, char32_t cp);

// A new BDFText over the face (it owns the face). May be called before the
// window exists.
[[nodiscard]] std::unique_ptr<BDFText> NewBDFText(bdf::Font font);

}  // namespace kovuisdl
