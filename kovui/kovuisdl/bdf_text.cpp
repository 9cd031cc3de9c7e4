// Bitmap text: glyph textures on first use, drawn scaled by whole numbers.
#include "kovui/kovuisdl/bdf_text.hpp"

#include "kovui/text.hpp"

namespace kovuisdl {

BDFText::BDFText(bdf::Font f) : font(std::move(f)), cellW(font.CellWidth), cellH(font.CellHeight) {}

std::unique_ptr<BDFText> NewBDFText(bdf::Font font) { return std::make_unique<BDFText>(std::move(font)); }

const gfx::Texture* BDFText::glyph(char32_t cp) {
  if (auto it = cache.find(cp); it != cache.end()) return &it->second;
  // A missing code point gives the all-transparent cell GlyphImage makes.
  auto [img, found] = font.GlyphImage(u32(cp), {255, 255, 255, 255});
  auto tex = gfx::Texture::FromRGBA(img.Width, img.Height, img.Pix);
  if (!tex) return nullptr;  // no window: nothing to draw with
  return &cache.emplace(cp, std::move(*tex)).first->second;
}

int BDFText::Draw(std::string_view text, int x, int y, int scale, kovui::Colour colour) {
  const int s = scale > 0 ? scale : 1;
  const gfx::Color tint{colour.R, colour.G, colour.B, colour.A};
  while (!text.empty()) {
    const kovui::Rune r = kovui::DecodeRune(text);
    text.remove_prefix(std::size_t(r.size));
    if (const gfx::Texture* t = glyph(r.cp)) {
      gfx::DrawTexturePro(*t, {0, 0, float(cellW), float(cellH)},
                          {float(x), float(y), float(s * cellW), float(s * cellH)}, tint);
    }
    x += s * cellW;
  }
  return x;
}

int BDFText::Measure(std::string_view text, int scale) const {
  return kovui::RuneCount(text) * cellW * (scale > 0 ? scale : 1);
}

void BDFText::Unload() { cache.clear(); }

}  // namespace kovuisdl
