// The Next's frame compositor: the frame scale, the per-pixel layering in
// six orders with the stencil mode and in the two orders that blend Layer 2
// with the ULA or the tilemap, progressive composition as the beam runs, and
// the register and port effects of the picture.
#include <algorithm>
#include <cstring>

#include "app/next/layer_pixels.hpp"

namespace tarvo {

namespace {

constexpr std::array<bool, 256> kRasterSynced = [] {
  std::array<bool, 256> t{};
  for (int r : {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x26, 0x27, 0x2F, 0x30,
                0x31, 0x32, 0x33, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41, 0x42, 0x43, 0x44, 0x4A, 0x4B, 0x4C,
                0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6E, 0x6F, 0x70, 0x71, 0x75, 0x76, 0x77, 0x78, 0x79})
    t[r] = true;
  return t;
}();

enum Layer : u8 { kSprites, kLayer2, kULA };

// Layer orders by register 0x15 bits 4-2, bottom first (6 and 7 when they
// blend nothing).
constexpr std::array<std::array<Layer, 3>, 8> kOrders = {{
    {kULA, kLayer2, kSprites},  // 0 S L U
    {kULA, kSprites, kLayer2},  // 1 L S U
    {kLayer2, kULA, kSprites},  // 2 S U L
    {kSprites, kULA, kLayer2},  // 3 L U S
    {kLayer2, kSprites, kULA},  // 4 U S L
    {kSprites, kLayer2, kULA},  // 5 U L S
    {kLayer2, kSprites, kULA},  // 6 U S L
    {kLayer2, kSprites, kULA},  // 7 U S L
}};

inline void put(u8* p, RGBA c) { p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; }
inline RGBA get(const u8* p) { return {p[0], p[1], p[2], p[3]}; }

}  // namespace

bool rasterSyncedReg(u8 r) { return kRasterSynced[r]; }

// Kept out of line: the loops that call it for border pixels stay as quick
// as they were.
[[gnu::noinline]] bool NextVideo::spriteOverBorder(const LayerView& w, int k, int j, int shift) const {
  if (raster.sprites.pixels[(static_cast<size_t>(j) * 320 + (k >> shift)) * 4 + 3] == 0) return false;
  return !((w.r6B & 0x80) && tilemapPixel(w, w.r6B & 0x40 ? k : k >> shift, j).opaque);
}

const RGBAImage* NextVideo::ulaRowsPicture(int firstRow, int lastRow, const VideoRenderer* renderer,
                                           const SpectrumScreen* screen, const SpectrumScreen& scr,
                                           RGBAImage& decoded) {
  const int ulaSy = reg(0x27) % 192;
  int uFirst = std::clamp(firstRow - 32, 0, 191), uLast = std::clamp(lastRow - 32, 0, 191);
  if (ulaSy != 0) {
    // The screen lines these rows show, or all of them where they wrap.
    const int lo = (uFirst + ulaSy) % 192, hi = (uLast + ulaSy) % 192;
    if (lo <= hi && hi - lo == uLast - uFirst)
      uFirst = lo, uLast = hi;
    else
      uFirst = 0, uLast = 191;
  }
  const RGBAImage* picture = nullptr;
  if (firstRow - 32 <= 191 && lastRow >= 32) picture = decodeNextTimexLines(scr, uFirst, uLast);
  if (!picture && !screen && renderer) {
    decoded = renderer->Decode(m_.memory, m_.screen);
    if (decoded.width >= 256 && decoded.height >= 192) picture = &decoded;
  }
  return picture;
}

LayerPixel NextVideo::borderColour(u8 border) const {
  const int ulaPal = kPalULA + (nextPalette.displaySecondULA ? 4 : 0);
  int entry = (nextPalette.ulaNextEnabled ? 128 : 16) + (border & 7);
  if (const std::optional<int> paper = hiResBorderIndex()) {
    // The high-resolution mode's border takes its paper.
    if (*paper < 0) return {};
    entry = *paper;
  }
  return {nextPalette.rgba[ulaPal][entry], !transparent(nextPalette.palettes[ulaPal][entry])};
}

int NextVideo::nextFrameScale() const {
  if (!m_.memory.isNext()) return 1;
  if (layer2Shown() && ((reg(0x70) >> 4) & 3) == 2) return 2;
  if ((reg(0x6B) & 0xC0) == 0xC0) return 2;
  if ((timex & 7) == 6) return 2;
  return 1;
}

void NextVideo::composeNextRange(RGBAImage& picture, int a, int from, int to, const VideoRenderer* renderer,
                                 const SpectrumScreen* screen, u8 border) {
  a = a >= 2 ? 2 : 1;
  if (picture.width < 320 * a || picture.height < 256) return;
  from = std::clamp(from, 0, kFramePixels);
  to = std::clamp(to, 0, kFramePixels);
  if (from >= to) return;
  // Orders 6 and 7 blend unless register 0x68 bits 6-5 are 01.
  if (((reg(0x15) >> 2) & 7) >= 6 && ((reg(0x68) >> 5) & 3) != 1) {
    composeBlendedRange(picture, a, from, to, renderer, screen, border);
    return;
  }
  const int firstRow = from / 320, lastRow = (to - 1) / 320;
  const bool next = m_.memory.isNext();
  const u8 r15 = reg(0x15), r68 = reg(0x68), r6B = reg(0x6B);

  const RGBA fallback = rgbaOf8(reg(0x4A));
  const RGBA tColour = rgbaOf8(reg(0x14));
  const LayerPixel borderPx = borderColour(border);

  const bool ulaOn = !(r68 & 0x80);
  const bool tilemapOn = r6B & 0x80;
  const bool stencil = (r68 & 1) && ulaOn && next && tilemapOn;
  const bool l2 = layer2Shown();
  const bool lores = r15 & 0x80;
  const bool spritesOn = r15 & 0x01;
  const bool tiles80 = r6B & 0x40;

  // The ULA's source for these rows.
  const SpectrumScreen& scr = screen ? *screen : m_.screen;
  RGBAImage decoded;
  const RGBAImage* ulaPicture =
      ulaOn && !lores ? ulaRowsPicture(firstRow, lastRow, renderer, screen, scr, decoded) : nullptr;
  // The ULA's scroll: the picture's pixel (x, y) shows the screen's
  // ((x + sx) mod 256, (y + sy) mod 192), attributes with their pixels.
  const int ulaSx = reg(0x26), ulaSy = reg(0x27) % 192;
  if (spritesOn) prepareSpriteRows(firstRow, lastRow);
  const auto& uc = clip(2).bytes;
  const LayerView& view = preparedView();
  const auto& order = kOrders[(r15 >> 2) & 7];

  // The scale is 1 or 2: a division by it is a shift.
  const int shift = a - 1;
  // Sprites over the border come above its colour.
  const bool spritesOverBorder = spritesOn && (r15 & 0x02);
  auto ulaLayer = [&](int k, int j) -> LayerPixel {
    LayerPixel u{};
    if (ulaOn) {
      const int x = k - 32 * a, e = j - 32;
      const int ux = x >> shift;
      if (x < 0 || x >= 256 * a || e < 0 || e >= 192) {
        if (!spritesOverBorder || !spriteOverBorder(view, k, j, shift)) u = borderPx;
      } else if (ux >= uc[0] && ux <= uc[1] && e >= uc[2] && e <= uc[3]) {
        if (lores) {
          u = loresPixel(view, ux, e);
        } else {
          const int sx = (ux + ulaSx) & 0xFF;
          int sy = e + ulaSy;
          if (sy >= 192) sy -= 192;
          if (ulaPicture) {
            // A 512-wide picture scrolls by two of its pixels a step.
            const int px = ulaPicture->width == 512 ? (((x * 2) >> shift) + 2 * ulaSx) & 511 : sx;
            const RGBA c = get(&ulaPicture->pixels[(static_cast<size_t>(sy) * ulaPicture->width + px) * 4]);
            const bool clear = c.a == 0 || (c.a == 255 && c.r == tColour.r && c.g == tColour.g && c.b == tColour.b);
            u = {c, !clear};
          } else {
            u = ulaPalettePixel(view, scr, sx, sy);
          }
        }
      }
    }
    if (!tilemapOn) return u;
    const TilePixel t = tilemapPixel(view, tiles80 ? k : k >> shift, j);
    if (stencil) {
      if (!u.opaque || !t.opaque) return {};
      return {RGBA{static_cast<u8>(u.c.r & t.c.r), static_cast<u8>(u.c.g & t.c.g), static_cast<u8>(u.c.b & t.c.b), 255},
              true};
    }
    if (t.opaque && !(t.below && u.opaque)) return {t.c, true};
    return u;
  };

  // Layer 2's priority colours come above every layer whatever the order:
  // with any in its palette they are laid over each row once it is done.
  const bool l2First = l2 && view.l2AnyPriority;
  const int width = picture.width;
  for (int j = firstRow; j <= lastRow; j++) {
    const int c0 = j == firstRow ? from % 320 : 0;
    const int c1 = j == lastRow ? (to - 1) % 320 : 319;
    u8* row = &picture.pixels[static_cast<size_t>(j) * width * 4];
    const u8* spriteRow = &raster.sprites.pixels[static_cast<size_t>(j) * 320 * 4];
    for (int k = c0 * a; k < (c1 + 1) * a; k++) {
      // The topmost opaque layer wins; the ones below it are not looked at.
      RGBA colour = fallback;
      for (int i = 2; i >= 0; i--) {
        LayerPixel p{};
        switch (order[i]) {
          case kSprites:
            if (spritesOn) {
              const u8* s = spriteRow + (k >> shift) * 4;
              p = {get(s), s[3] != 0};
            }
            break;
          case kLayer2:
            if (l2) p = layer2FramePixel(view, k, j, a);
            break;
          case kULA: p = ulaLayer(k, j); break;
        }
        if (p.opaque) {
          colour = p.c;
          break;
        }
      }
      put(row + k * 4, colour);
    }
    if (!l2First) continue;
    for (int k = c0 * a; k < (c1 + 1) * a; k++)
      if (const LayerPixel p = layer2FramePixel(view, k, j, a); p.priority) put(row + k * 4, p.c);
  }
}

void NextVideo::composeBlendedRange(RGBAImage& picture, int a, int from, int to, const VideoRenderer* renderer,
                                    const SpectrumScreen* screen, u8 border) {
  const int firstRow = from / 320, lastRow = (to - 1) / 320;
  const bool next = m_.memory.isNext();
  const u8 r15 = reg(0x15), r68 = reg(0x68), r6B = reg(0x6B);

  const RGBA fallback = rgbaOf8(reg(0x4A));
  const RGBA tColour = rgbaOf8(reg(0x14));
  const LayerPixel borderPx = borderColour(border);

  const bool ulaOn = !(r68 & 0x80);
  const bool tilemapOn = r6B & 0x80;
  const bool stencil = (r68 & 1) && ulaOn && next && tilemapOn;
  const bool l2 = layer2Shown();
  const bool lores = r15 & 0x80;
  const bool spritesOn = r15 & 0x01;
  const bool tiles80 = r6B & 0x40;

  // The ULA's source for these rows.
  const SpectrumScreen& scr = screen ? *screen : m_.screen;
  RGBAImage decoded;
  const RGBAImage* ulaPicture =
      ulaOn && !lores ? ulaRowsPicture(firstRow, lastRow, renderer, screen, scr, decoded) : nullptr;
  // The ULA's scroll: the picture's pixel (x, y) shows the screen's
  // ((x + sx) mod 256, (y + sy) mod 192), attributes with their pixels.
  const int ulaSx = reg(0x26), ulaSy = reg(0x27) % 192;
  if (spritesOn) prepareSpriteRows(firstRow, lastRow);
  const auto& uc = clip(2).bytes;
  const LayerView& view = preparedView();

  // The scale is 1 or 2: a division by it is a shift.
  const int shift = a - 1;
  // Sprites over the border come above its colour.
  const bool spritesOverBorder = spritesOn && (r15 & 0x02);
  auto tilePixel = [&](int k, int j) { return tilemapPixel(view, tiles80 ? k : k >> shift, j); };
  // The ULA alone, the border colour outside its area, as the other orders
  // take it; kept inline in both its callers, where a call costs a seventh
  // of the frame.
  auto ulaAlone = [&](int k, int j) __attribute__((always_inline))->LayerPixel {
    LayerPixel u{};
    if (ulaOn) {
      const int x = k - 32 * a, e = j - 32;
      const int ux = x >> shift;
      if (x < 0 || x >= 256 * a || e < 0 || e >= 192) {
        if (!spritesOverBorder || !spriteOverBorder(view, k, j, shift)) u = borderPx;
      } else if (ux >= uc[0] && ux <= uc[1] && e >= uc[2] && e <= uc[3]) {
        if (lores) {
          u = loresPixel(view, ux, e);
        } else {
          const int sx = (ux + ulaSx) & 0xFF;
          int sy = e + ulaSy;
          if (sy >= 192) sy -= 192;
          if (ulaPicture) {
            // A 512-wide picture scrolls by two of its pixels a step.
            const int px = ulaPicture->width == 512 ? (((x * 2) >> shift) + 2 * ulaSx) & 511 : sx;
            const RGBA c = get(&ulaPicture->pixels[(static_cast<size_t>(sy) * ulaPicture->width + px) * 4]);
            const bool clear = c.a == 0 || (c.a == 255 && c.r == tColour.r && c.g == tColour.g && c.b == tColour.b);
            u = {c, !clear};
          } else {
            u = ulaPalettePixel(view, scr, sx, sy);
          }
        }
      }
    }
    return u;
  };
  // The ULA with the tilemap over or under it, or their stencil.
  auto ulaLayer = [&](int k, int j) -> LayerPixel {
    const LayerPixel u = ulaAlone(k, j);
    if (!tilemapOn) return u;
    const TilePixel t = tilePixel(k, j);
    if (stencil) {
      if (!u.opaque || !t.opaque) return {};
      return {RGBA{static_cast<u8>(u.c.r & t.c.r), static_cast<u8>(u.c.g & t.c.g), static_cast<u8>(u.c.b & t.c.b), 255},
              true};
    }
    if (t.opaque && !(t.below && u.opaque)) return {t.c, true};
    return u;
  };

  // Orders 6 and 7 lay sprites over the sum of Layer 2 and a blend colour:
  // the ULA, the tilemap, or the two mixed, by register 0x68 bits 6-5 (01
  // blends nothing and keeps U S L). The ULA or the tilemap that is not the
  // blend colour goes above the sprites where it would be above the other,
  // else just over the sum.
  //
  // The board shows the blend colour only in the sum: where Layer 2 is
  // transparent the sum is too, and the blend colour (the ULA's border
  // with it) does not show; sprites, the layer that is not the blend colour
  // or the fallback colour show there instead. Where the blend colour is
  // transparent Layer 2 shows as it is. A Layer 2 priority colour lifts the
  // sum above everything.
  const int orderNumber = (r15 >> 2) & 7, blendSource = (r68 >> 5) & 3;
  const int minus = orderNumber == 7 ? 5 : 0;
  auto sum = [minus](const LayerPixel& l, const LayerPixel& b) -> LayerPixel {
    if (!b.opaque) return l;
    auto add = [minus](u8 x, u8 y) { return channel8(static_cast<u8>(std::clamp((x >> 5) + (y >> 5) - minus, 0, 7))); };
    return {RGBA{add(l.c.r, b.c.r), add(l.c.g, b.c.g), add(l.c.b, b.c.b), 255}, true, l.priority};
  };
  auto blendedPixel = [&](int k, int j, const u8* spriteRow) -> RGBA {
    const LayerPixel l = l2 ? layer2FramePixel(view, k, j, a) : LayerPixel{};
    // The blend colour is looked at only where it can show, over Layer 2.
    LayerPixel top{}, under{}, blend{};
    if (blendSource == 2) {
      if (l.opaque) blend = ulaLayer(k, j);
    } else {
      const LayerPixel u = blendSource == 3 || l.opaque ? ulaAlone(k, j) : LayerPixel{};
      const TilePixel t = tilemapOn ? tilePixel(k, j) : TilePixel{};
      const LayerPixel tile{t.c, t.opaque};
      if (blendSource == 0) {
        blend = u;
        (t.below ? under : top) = tile;
      } else {
        blend = tile;
        (t.below ? top : under) = u;
      }
    }
    const LayerPixel mixed = l.opaque ? sum(l, blend) : LayerPixel{};
    if (mixed.priority) return mixed.c;
    if (top.opaque) return top.c;
    if (spritesOn) {
      const u8* s = spriteRow + (k >> shift) * 4;
      if (s[3] != 0) return get(s);
    }
    if (under.opaque) return under.c;
    return mixed.opaque ? mixed.c : fallback;
  };

  const int width = picture.width;
  for (int j = firstRow; j <= lastRow; j++) {
    const int c0 = j == firstRow ? from % 320 : 0;
    const int c1 = j == lastRow ? (to - 1) % 320 : 319;
    u8* row = &picture.pixels[static_cast<size_t>(j) * width * 4];
    const u8* spriteRow = &raster.sprites.pixels[static_cast<size_t>(j) * 320 * 4];
    for (int k = c0 * a; k < (c1 + 1) * a; k++) put(row + k * 4, blendedPixel(k, j, spriteRow));
  }
}

// ---- what a range prepares, kept for the next ----

const LayerView& NextVideo::preparedView() {
  const std::vector<u8>& extra = m_.memory.nextExtraRAM;
  const PaletteInputs palettes{nextPaletteVersion, reg(0x14), static_cast<u8>(reg(0x6B) & 0x10), epoch_};
  const PageInputs pages{extra.data(), extra.size(), epoch_};
  if (!viewReady_ || palettes != paletteInputs_) viewPalettes(view_);
  if (!viewReady_ || pages != pageInputs_) viewPages(view_);
  viewRegisters(view_);
  paletteInputs_ = palettes;
  pageInputs_ = pages;
  viewReady_ = true;
  return view_;
}

void NextVideo::prepareSpriteRows(int first, int last) {
  SpriteInputs& k = spriteInputs_;
  const auto& colours = nextPalette.rgba[kPalSprites + (nextPalette.displaySecondSprites ? 4 : 0)];
  static_assert(sizeof(spriteAttributes) == 5 && sizeof(RGBA) == 4);
  const bool same = k.epoch == epoch_ && k.held == heldVersion_ && k.r15 == reg(0x15) && k.r4B == reg(0x4B) &&
                    k.clip == clip(1).bytes && k.patternGeneration == sprites.patternGeneration &&
                    std::memcmp(k.attrs.data(), sprites.attrs.data(), sizeof k.attrs) == 0 &&
                    std::memcmp(k.colours.data(), colours.data(), sizeof k.colours) == 0;
  if (!same) {
    std::memcpy(k.attrs.data(), sprites.attrs.data(), sizeof k.attrs);
    std::memcpy(k.colours.data(), colours.data(), sizeof k.colours);
    k.patternGeneration = sprites.patternGeneration;
    k.clip = clip(1).bytes;
    k.r15 = reg(0x15);
    k.r4B = reg(0x4B);
    k.epoch = epoch_;
    k.held = heldVersion_;
    spriteFrom_ = 1, spriteTo_ = 0;
  }
  // Rows apart from the decoded ones start them afresh; rows next to them or
  // over them add to them.
  if (spriteFrom_ > spriteTo_ || last < spriteFrom_ - 1 || first > spriteTo_ + 1) {
    drawHeldSpriteRows(first, last);
    spriteFrom_ = first, spriteTo_ = last;
    return;
  }
  if (first < spriteFrom_) drawHeldSpriteRows(first, spriteFrom_ - 1);
  if (last > spriteTo_) drawHeldSpriteRows(spriteTo_ + 1, last);
  spriteFrom_ = std::min(first, spriteFrom_);
  spriteTo_ = std::max(last, spriteTo_);
}

void NextVideo::forgetPrepared() {
  epoch_++;
  viewReady_ = false;
  spriteFrom_ = 1, spriteTo_ = 0;
}

RGBAImage NextVideo::ComposeNextFrame(const VideoRenderer* renderer, const SpectrumScreen* screen, u8 border) {
  // A whole frame decodes its sprites afresh.
  spriteFrom_ = 1, spriteTo_ = 0;
  const int scale = nextFrameScale();
  RGBAImage pic(320 * scale, 256);
  composeNextRange(pic, scale, 0, kFramePixels, renderer, screen, border);
  return pic;
}

RGBAImage NextVideo::widenFrame(const RGBAImage& picture, int done) {
  RGBAImage wide(640, 256);
  done = std::clamp(done, 0, kFramePixels);
  for (int y = 0; y * 320 < done; y++) {
    const u8* src = &picture.pixels[static_cast<size_t>(y) * picture.width * 4];
    u8* dst = &wide.pixels[static_cast<size_t>(y) * 640 * 4];
    const int columns = std::min(done - y * 320, 320);
    for (int x = 0; x < columns; x++) {
      std::memcpy(dst + 8 * x, src + 4 * x, 4);
      std::memcpy(dst + 8 * x + 4, src + 4 * x, 4);
    }
  }
  return wide;
}

RGBAImage NextVideo::NextFrame(const VideoRenderer* renderer, const SpectrumScreen* screen, u8 border) {
  if (!raster.on || raster.skip || raster.done == 0 || raster.img.width == 0)
    return ComposeNextFrame(renderer, screen, border);
  if (!raster.ended) copperAdvance(beamTicks());
  const int scale = std::max(nextFrameScale(), raster.scale);
  RGBAImage pic;
  if (scale != raster.scale) {
    pic = widenFrame(raster.img, raster.done);
  } else {
    // The composed pixels: whole rows, and the start of the row the beam
    // was in.
    pic = RGBAImage(raster.img.width, 256);
    const size_t perPixel = static_cast<size_t>(raster.img.width / 320) * 4;
    std::copy_n(raster.img.pixels.begin(), static_cast<size_t>(raster.done) * perPixel, pic.pixels.begin());
  }
  composeNextRange(pic, scale, raster.done, kFramePixels, renderer, screen, border);
  return pic;
}

// ---- progressive composition ----

i64 NextVideo::beamTicks() const {
  if (!m_.io.rasterTiming) return 0;
  return std::max<i64>(m_.io.rasterTiming().t, 0) * 8;
}

void NextVideo::rasterFrameStart() {
  syncLayer2Hooks();
  if (!m_.memory.isNext() || !m_.io.rasterTiming) {
    raster.on = false;
    return;
  }
  if (raster.on && !raster.ended) rasterFrameEnd();
  releaseHeldSprites();
  raster.on = true;
  raster.skip = raster.ended = false;
  raster.done = 0;
}

void NextVideo::rasterFrameEnd() {
  if (!raster.on || raster.ended) return;
  const nextRasterTiming rt = m_.io.rasterTiming();
  copperAdvance(rt.tPerLine * rt.lines * 8);
  copper.clock = 0;
  copper.reset = false;
  raster.ended = true;
}

void NextVideo::rasterBeforeRegWrite(u8 r) {
  if (!raster.on) return;
  if (kRasterSynced[r])
    rasterSync();
  else
    rasterCopperSync();
}

void NextVideo::rasterBeforePortWrite(u16 port, u8 v) {
  if (!raster.on) return;
  const u8 low = port & 0xFF;
  // Port 0x7FFD when its bit 3 would switch the screen shown.
  const bool screenSwitch = (port & 0xC002) == 0x4000 && ((v & 0x08) != 0) != (m_.memory.screenBank() == 7);
  if (low == 0xFF || low == 0x57 || low == 0x5B || port == 0x303B || port == 0x123B || screenSwitch ||
      (!(port & 1) && (v & 7) != m_.io.borderColor))
    rasterSync();
}

void NextVideo::rasterSync() {
  if (!raster.on || raster.ended) return;
  if (copper.busy) {
    rasterFlush(copper.clock);
    return;
  }
  const i64 b = beamTicks();
  copperAdvance(b);
  rasterFlush(b);
}

void NextVideo::rasterCopperSync() {
  if (!raster.on || raster.ended || copper.busy || copper.mode == 0) return;
  copperAdvance(beamTicks());
}

i64 NextVideo::beamPixel(i64 ticks) const {
  const nextRasterTiming rt = m_.io.rasterTiming ? m_.io.rasterTiming() : nextRasterTiming{};
  const i64 lineTicks = rt.tPerLine * 8;
  // u: pixels (half T-states) from the first pixel of the line's picture.
  // The board looks up the colours of the next row's left border 26 pixels
  // before they show: its 32 pixels are reached from kLeftBorderLead pixels
  // before the next picture's first, so a copper WAIT at h = 52 on a 228
  // T-state line lands at the next row's x = 18. After them the row rests
  // at its picture's left edge until the picture starts.
  constexpr i64 kLeftBorderLead = 58;
  const i64 n = ticks / lineTicks, u = (ticks % lineTicks) / 4;
  const i64 leftBorder = 2 * rt.tPerLine - kLeftBorderLead;
  i64 index = 0;
  if (u <= 287)
    index = (n - rt.firstPixelLine + 32) * 320 + 32 + u;
  else if (u < leftBorder)
    index = (n - rt.firstPixelLine + 33) * 320;
  else
    index = (n - rt.firstPixelLine + 33) * 320 + std::min<i64>(u - leftBorder, 32);
  return index;
}

int NextVideo::rasterIndex(i64 ticks) const {
  // The pixel the beam has reached: a write lands from there on, part-way
  // along its line as on the board.
  return static_cast<int>(std::clamp<i64>(beamPixel(ticks), 0, kFramePixels));
}

void NextVideo::rasterFlush(i64 ticks) {
  if (raster.skip) return;
  const int index = rasterIndex(ticks);
  if (raster.done >= index) return;
  const int scale = nextFrameScale();
  if (raster.img.width == 0 || (raster.done == 0 && scale != raster.scale)) {
    raster.img = RGBAImage(320 * scale, 256);
    raster.scale = scale;
  } else if (scale > raster.scale) {
    raster.img = widenFrame(raster.img, raster.done);
    raster.scale = scale;
  }
  composeNextRange(raster.img, raster.scale, raster.done, index, nullptr, &m_.screen, m_.io.borderColor);
  raster.done = index;
}

// ---- register and port effects ----

void NextVideo::catchUp(u8 r, bool write) {
  if (write)
    rasterBeforeRegWrite(r);
  else if (raster.on)
    rasterCopperSync();
}

u8 NextVideo::beforeStore(u8 r, u8 v) {
  if (r >= 0x60 && r <= 0x63) copperRegWrite(r, v);
  if (r == 0x69) {
    timex = static_cast<u8>((timex & 0xC0) | (v & 0x3F));
    // Bit 6 is port 0x7FFD's bit 3: the ULA shows bank 7, the shadow screen.
    SpectrumMemory& mem = m_.memory;
    if (mem.isNext()) {
      mem.SetPort7FFDLatch(static_cast<u8>((mem.port7FFD() & ~0x08) | (v & 0x40) >> 3));
      mem.updateScreenBank(v & 0x40 ? 7 : 5);
    }
  }
  return v;
}

void NextVideo::stored(u8 r, u8 v, bool stateOnly) {
  if (r == 0x70) {
    nextPaletteVersion++;
  } else if ((r >= 0x34 && r <= 0x39) || (r >= 0x75 && r <= 0x79)) {
    spriteRegWrite(r, v, stateOnly);
  } else if (r == 0x40 || r == 0x41 || r == 0x43 || r == 0x44) {
    paletteRegWrite(r, v, stateOnly);
  }
}

std::optional<u8> NextVideo::read(u8 r) {
  switch (r) {
    case 0x41:
    case 0x44: return paletteRegRead(r);
    case 0x61: return static_cast<u8>(copper.addr & 0xFF);
    case 0x62: return static_cast<u8>(copper.mode << 6 | copper.addr >> 8);
    case 0x69:
      // Bit 6 follows the shadow screen however it was chosen.
      if (!m_.memory.isNext()) break;
      return static_cast<u8>((reg(0x69) & 0xBF) | (m_.memory.screenBank() == 7 ? 0x40 : 0));
  }
  return std::nullopt;
}

bool NextVideo::portWrite(u16 port, u8 v) {
  const u8 low = port & 0xFF;
  if (port == 0x123B) {
    // A write with bit 4 set only moves the mapping by a bank offset; the
    // other settings stay as they are.
    if (v & 0x10)
      layer2AccessOffset = v & 7;
    else
      m_.io.layer2AccessPort = v;
    syncLayer2Hooks();
    return true;
  }
  if (port == 0x303B) {
    spriteSelectPort(v);
    return true;
  }
  switch (low) {
    case 0xFF:
      timex = v;
      d_.nextRegs.regs[0x69] = static_cast<u8>((d_.nextRegs.regs[0x69] & 0xC0) | (v & 0x3F));
      return true;
    case 0x57: spriteAttributePortWrite(v); return true;
    case 0x5B: spritePatternPortWrite(v); return true;
  }
  return false;
}

}  // namespace tarvo
