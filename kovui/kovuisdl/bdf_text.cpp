// Bitmap text: glyph textures on first use, drawn scaled by whole numbers.
#include "kovui/kovuisdl/bdf_text.hpp"

#include <algorithm>
#include <optional>

#include <utf8proc.h>

#include "kovui/text.hpp"

namespace kovuisdl {

BDFText::BDFText(bdf::Font f) : font(std::move(f)), cellW(font.CellWidth), cellH(font.CellHeight) {}

std::unique_ptr<BDFText> NewBDFText(bdf::Font font) { return std::make_unique<BDFText>(std::move(font)); }

namespace {

constexpr bdf::RGBA kWhite{255, 255, 255, 255};

// The first code point of cp's canonical decomposition when it has one (é: e).
std::optional<char32_t> baseLetter(char32_t cp) {
  utf8proc_int32_t parts[4];
  utf8proc_int32_t last = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(utf8proc_int32_t(cp), parts, 4, UTF8PROC_DECOMPOSE, &last);
  if (n < 2) return std::nullopt;
  return char32_t(parts[0]);
}

// Characters that show nothing of their own: spaces, line and paragraph
// separators, controls, format characters and combining marks.
bool showsNothing(char32_t cp) {
  switch (utf8proc_category(utf8proc_int32_t(cp))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CN: return true;
    default: return false;
  }
}

bool empty(const bdf::Image& img) {
  for (std::size_t i = 3; i < img.Pix.size(); i += 4)
    if (img.Pix[i] != 0) return false;
  return true;
}

}  // namespace

bdf::Image GlyphPicture(const bdf::Font& font, char32_t cp) {
  auto [img, found] = font.GlyphImage(u32(cp), kWhite);
  // A face may hold an empty cell for a character it does not draw.
  if ((found && !empty(img)) || showsNothing(cp)) return std::move(img);
  if (const auto base = baseLetter(cp); base && font.Has(u32(*base))) return font.GlyphImage(u32(*base), kWhite).first;
  // The box covers what the face's H covers; without an H, the cell less a
  // column of air on the right and a row above.
  const int w = img.Width, h = img.Height;
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  if (const auto [H, hasH] = font.GlyphImage(u32('H'), kWhite); hasH)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (H.At(x, y).A != 0) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 - x0 < 2 || y1 - y0 < 2) x0 = 0, x1 = std::max(0, w - 2), y0 = h >= 8 ? 1 : 0, y1 = h - 1;
  const auto set = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
    img.Pix[i] = img.Pix[i + 1] = img.Pix[i + 2] = img.Pix[i + 3] = 255;
  };
  for (int x = x0; x <= x1; ++x) set(x, y0), set(x, y1);
  for (int y = y0; y <= y1; ++y) set(x0, y), set(x1, y);
  return std::move(img);
}

const gfx::Texture* BDFText::glyph(char32_t cp) {
  if (auto it = cache.find(cp); it != cache.end()) return &it->second;
  const bdf::Image img = GlyphPicture(font, cp);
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
