// The Next's 128 hardware sprites: their ports and registers, the effective
// sprites with anchors and relatives, the drawing of the sprite layer, and
// the rows that layer keeps a row behind the beam.
#include <algorithm>

#include "app/next/video.hpp"

namespace tarvo {

namespace {

// The mask lets callers shift the attribute byte and leave its higher bits on: 0x1C gives 8 when
// shifted by 3 (3) and 4 when shifted by 1 (14, masked to 2).
constexpr int scaleOf(int bits) { return 1 << (bits & 3); }

// Rounds down for a positive b, where plain division rounds towards zero: -501 over 320 gives -2,
// not -1. holdSpriteRows needs this for beam positions before the first row.
i64 floorDiv(i64 a, i64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// An anchor's values from its five bytes.
effectiveSprite decodeAnchor(const spriteAttributes& a) {
  // Without attr3 bit 6 the fifth byte is ignored, not taken as zero: a write of attr3 through the
  // registers leaves an old attr4 in place.
  const bool has4 = a.attr3 & 0x40;
  effectiveSprite s;
  s.visible = a.attr3 & 0x80;
  s.x = (a.attr2 & 1) << 8 | a.attr0;
  s.y = has4 ? (a.attr4 & 1) << 8 | a.attr1 : a.attr1;
  s.pattern = a.attr3 & 0x3F;
  s.paletteOffset = a.attr2 >> 4;
  s.xMirror = a.attr2 & 8;
  s.yMirror = a.attr2 & 4;
  s.rotate = a.attr2 & 2;
  if (has4) {
    s.xScale = scaleOf(a.attr4 >> 3);
    s.yScale = scaleOf(a.attr4 >> 1);
    // Bits 7-6 equal to 01 mark a relative and never reach this function, so bit 6 is N6 only when
    // bit 7 is set.
    if (a.attr4 & 0x80) {
      s.fourBit = true;
      s.n6 = (a.attr4 >> 6) & 1;
    }
  }
  return s;
}

// A relative's values from its bytes and its anchor.
effectiveSprite decodeRelative(const spriteAttributes& a, const effectiveSprite& anchor, bool unified) {
  effectiveSprite s;
  s.paletteOffset = a.attr2 >> 4;
  if (a.attr2 & 1) s.paletteOffset = (s.paletteOffset + anchor.paletteOffset) & 15;
  s.pattern = a.attr3 & 0x3F;
  if (a.attr4 & 1) s.pattern = (s.pattern + anchor.pattern) & 0x3F;
  // Under a 4-bit anchor the sum is taken in half patterns of 128 bytes, so a carry out of N6
  // moves to the next pattern. Anchor pattern 63 with N6 1 plus an own half of 1 is 128, which
  // wraps to pattern 0, first half.
  if (anchor.fourBit) {
    int e = 2 * (a.attr3 & 0x3F) + ((a.attr4 >> 5) & 1);
    if (a.attr4 & 1) e += 2 * anchor.pattern + anchor.n6;
    s.pattern = (e >> 1) & 0x3F;
    s.n6 = e & 1;
    s.fourBit = true;
  }
  s.visible = (a.attr3 & 0x80) && anchor.visible;
  // Offsets are signed, -128 to 127. The sums below may leave 0-511; drawSpriteRows reduces them
  // to nine bits.
  const int dx = static_cast<i8>(a.attr0), dy = static_cast<i8>(a.attr1);
  if (!unified) {
    s.x = anchor.x + dx;
    s.y = anchor.y + dy;
    s.xMirror = a.attr2 & 8;
    s.yMirror = a.attr2 & 4;
    s.rotate = a.attr2 & 2;
    s.xScale = scaleOf(a.attr4 >> 3);
    s.yScale = scaleOf(a.attr4 >> 1);
    return s;
  }
  // A clockwise quarter turn takes (dx, dy) to (-dy, dx): a piece 16 to the right ends up 16
  // below. The mirrors act on the turned offset, so they must follow it.
  int ox = anchor.rotate ? -dy : dx;
  if (anchor.xMirror) ox = -ox;
  int oy = anchor.rotate ? dx : dy;
  if (anchor.yMirror) oy = -oy;
  s.x = anchor.x + ox * anchor.xScale;
  s.y = anchor.y + oy * anchor.yScale;
  // The relative's own turn comes first and the anchor's turns the whole
  // cluster after it. A sprite is rotated, then mirrored: a mirror before a
  // quarter turn is the other axis's after it, and two quarter turns are
  // both mirrors.
  const bool ownX = a.attr2 & 8, ownY = a.attr2 & 4, ownRotate = a.attr2 & 2;
  // With both rotated and no mirrors set, the result is both mirrors on and rotate off, which is
  // the half turn.
  const bool halfTurn = anchor.rotate && ownRotate;
  s.xMirror = anchor.xMirror != ((anchor.rotate ? ownY : ownX) != halfTurn);
  s.yMirror = anchor.yMirror != ((anchor.rotate ? ownX : ownY) != halfTurn);
  s.rotate = anchor.rotate != ownRotate;
  s.xScale = anchor.xScale;
  s.yScale = anchor.yScale;
  return s;
}

// The pattern index of a pattern point of s, whose pattern's bytes are at
// pattern, or nothing where it equals the transparency index.
std::optional<u8> patternIndexAt(const u8* pattern, const effectiveSprite& s, int px, int py, u8 tIndex) {
  if (!s.fourBit) {
    const u8 b = pattern[16 * py + px];
    if (b == tIndex) return std::nullopt;
    // The offset is added to the index's high nibble and the sum wraps at eight bits: 0xE3 with
    // offset 3 becomes 0x13.
    return static_cast<u8>(b + (s.paletteOffset << 4));
  }
  // Each half has 8 bytes a row, the left pixel in the high nibble. Point (5, 2) of the second
  // half is byte 128 + 16 + 2 = 146, low nibble.
  const u8 b = pattern[128 * s.n6 + 8 * py + px / 2];
  const int nib = px & 1 ? b & 0x0F : b >> 4;
  if (nib == (tIndex & 0x0F)) return std::nullopt;
  return static_cast<u8>((s.paletteOffset << 4) | nib);
}

}  // namespace

// Walks the sprites in order, because a relative depends on the nearest sprite before it that is
// not one. A hidden sprite also becomes the anchor, and so hides the relatives after it.
std::array<effectiveSprite, 128> spriteSystem::effectiveAttrs() const {
  std::array<effectiveSprite, 128> out{};
  effectiveSprite anchor;  // an invisible anchor at 0, 0 before sprite 0
  bool unified = false;
  for (int i = 0; i < 128; i++) {
    const spriteAttributes& a = attrs[i];
    const bool relative = (a.attr3 & 0x40) && (a.attr4 & 0xC0) == 0x40;
    if (!relative) {
      out[i] = decodeAnchor(a);
      anchor = out[i];
      unified = (a.attr3 & 0x40) && (a.attr4 & 0x20);
    } else {
      out[i] = decodeRelative(a, anchor, unified);
    }
  }
  return out;
}

// Scales belong to the pattern's own axes, so a quarter turn swaps them on the screen.
spriteBox spriteBoxOf(const effectiveSprite& s) {
  if (s.rotate) return {16 * s.yScale, 16 * s.xScale};
  return {16 * s.xScale, 16 * s.yScale};
}

// Undoes the drawing transform backwards: mirrors, then rotation, then scale. Rotated and doubled
// in X the box is 16x32, and column 3, row 5 leads to pattern point (2, 12).
std::optional<std::pair<int, int>> spriteLocalCoord(const effectiveSprite& s, int col, int row) {
  const spriteBox box = spriteBoxOf(s);
  if (col < 0 || row < 0 || col >= box.w || row >= box.h) return std::nullopt;
  if (s.xMirror) col = box.w - 1 - col;
  if (s.yMirror) row = box.h - 1 - row;
  int px = 0, py = 0;
  if (s.rotate) {
    px = row / s.xScale;
    py = (16 * s.yScale - 1 - col) / s.yScale;
  } else {
    px = col / s.xScale;
    py = row / s.yScale;
  }
  if (px < 0 || px > 15 || py < 0 || py > 15) return std::nullopt;
  return std::pair{px, py};
}

std::optional<u8> NextVideo::spritePixelIndexAt(const effectiveSprite& s, int px, int py) const {
  return patternIndexAt(&sprites.patterns[256 * s.pattern], s, px, py, reg(0x4B));
}

// Draws from the sprites as they are now; the table points into pattern memory and copies nothing.
void NextVideo::decodeSpriteLines(RGBAImage& picture, int first, int last) const {
  spritePatternTable live;
  for (int p = 0; p < 64; p++) live[p] = &sprites.patterns[256 * p];
  drawSpriteRows(picture, first, last, sprites.effectiveAttrs(), live);
}

void NextVideo::drawSpriteRows(RGBAImage& picture, int first, int last, const std::array<effectiveSprite, 128>& all,
                               const spritePatternTable& patterns) const {
  first = std::max(first, 0);
  last = std::min(last, 255);
  if (first > last) return;
  // Clearing comes before the clip is looked at, so rows that are wholly clipped end up
  // transparent rather than keeping old pixels.
  std::fill(picture.pixels.begin() + static_cast<std::ptrdiff_t>(first) * 320 * 4,
            picture.pixels.begin() + static_cast<std::ptrdiff_t>(last + 1) * 320 * 4, u8{0});
  const u8 r15 = reg(0x15);
  const auto& c = clip(1).bytes;
  int x1 = 0, x2 = 319, y1 = 0, y2 = 255;
  // Sprites not over the border are clipped in screen area units, whose origin is at frame (32,
  // 32); the bottom stops at row 223 whatever the register holds. Over the border the clip applies
  // only with bit 5, its X in pairs of pixels: 0 to 159 covers 0 to 319.
  if (!(r15 & 0x02)) {
    x1 = c[0] + 32, x2 = c[1] + 32, y1 = c[2] + 32;
    y2 = c[3] >= 0xC0 ? 223 : c[3] + 32;
  } else if (r15 & 0x20) {
    x1 = 2 * c[0], x2 = 2 * c[1] + 1, y1 = c[2], y2 = c[3];
  }
  y1 = std::max(y1, first);
  y2 = std::min(y2, last);
  x2 = std::min(x2, 319);
  if (y1 > y2 || x1 > x2) return;
  const int pal = kPalSprites + (nextPalette.displaySecondSprites ? 4 : 0);
  // The index and the palette are read at drawing time, so held rows take their current values
  // although their attributes are old.
  const u8 tIndex = reg(0x4B);
  // Later sprites overwrite earlier ones, so the highest number ends up on top.
  for (const effectiveSprite& s : all) {
    if (!s.visible) continue;
    const spriteBox box = spriteBoxOf(s);
    // Its rows run from its Y modulo 512, and wrap past 511 to 0.
    const int top = s.y & 0x1FF, bottom = top + box.h - 1;
    // The second test catches the wrapped part: Y 504 and height 16 give bottom 519, so rows 0 to
    // 7 are covered too.
    if (!(top <= y2 && bottom >= y1) && !(bottom >= 512 && bottom - 512 >= y1)) continue;
    const u8* pattern = patterns[s.pattern];
    for (int row = 0; row < box.h; row++) {
      const int fy = (row + s.y) & 0x1FF;
      if (fy < y1 || fy > y2) continue;
      u8* line = &picture.pixels[static_cast<size_t>(fy) * 320 * 4];
      for (int col = 0; col < box.w; col++) {
        const int fx = (col + s.x) & 0x1FF;
        if (fx < x1 || fx > x2) continue;
        const auto pt = spriteLocalCoord(s, col, row);
        if (!pt) continue;
        const auto index = patternIndexAt(pattern, s, pt->first, pt->second, tIndex);
        if (!index) continue;
        const RGBA colour = nextPalette.rgba[pal][*index];
        u8* p = line + fx * 4;
        p[0] = colour.r, p[1] = colour.g, p[2] = colour.b, p[3] = 255;
      }
    }
  }
}

// ---- the layer a row behind ----

void NextVideo::holdSpriteRows() {
  // Must run before the change it guards against, since it copies the sprites as they stand.
  if (!raster.on || raster.skip || raster.ended) return;
  // The rows drawn by now: every row whose row before has begun. A write
  // that lands at a row's first pixel, as every write in the blanking
  // before it does, comes before the swap.
  const i64 pixel = beamPixel(copper.busy ? copper.clock : beamTicks());
  // At pixel 32000, the first of row 100, this gives 100; one pixel later it gives 101. Far enough
  // before the frame it is negative and nothing is held.
  const int drawn = static_cast<int>(std::min<i64>(floorDiv(pixel - 1, 320) + 1, 255));
  // Of those, the ones not yet composed and not held already.
  int first = raster.done / 320;
  HeldSprites* spare = nullptr;
  for (HeldSprites& h : held_) {
    // A hold with rows still to compose stays as it is, and the new one starts below it, so each
    // row keeps the oldest state saved for it.
    if (h.first <= h.last && (h.last + 1) * 320 > raster.done) {
      first = std::max(first, h.last + 1);
      continue;
    }
    if (h.first <= h.last) heldVersion_++;
    h.first = 0, h.last = -1;
    if (!spare) spare = &h;
  }
  // Further writes during the same row stop here, so a run of attribute bytes takes one copy.
  if (first > drawn || !spare) return;
  spare->first = first, spare->last = drawn;
  spare->sprites = sprites.effectiveAttrs();
  // Only pointers are taken; holdPattern copies a pattern's bytes when it is about to change.
  for (int p = 0; p < 64; p++) spare->patterns[p] = &sprites.patterns[256 * p];
  heldVersion_++;
}

void NextVideo::holdPattern(int p) {
  const u8* live = &sprites.patterns[256 * p];
  for (HeldSprites& h : held_) {
    // Once copied, the pointer no longer equals the live one, so filling a whole pattern copies it
    // once per hold and later bytes cannot reach the saved rows.
    if (h.first > h.last || h.patterns[p] != live) continue;
    std::copy_n(live, 256, &h.saved[256 * p]);
    h.patterns[p] = &h.saved[256 * p];
  }
}

// A hold whose first row is past its last is empty.
bool NextVideo::anyHeldSprites() const { return held_[0].first <= held_[0].last || held_[1].first <= held_[1].last; }

void NextVideo::releaseHeldSprites() {
  if (!anyHeldSprites()) return;
  for (HeldSprites& h : held_) h.first = 0, h.last = -1;
  heldVersion_++;
}

void NextVideo::drawHeldSpriteRows(int first, int last) {
  if (!anyHeldSprites()) {
    decodeSpriteLines(raster.sprites, first, last);
    return;
  }
  // Runs of rows, each from one hold or from the sprites as they are now.
  for (int row = first; row <= last;) {
    // With rows 100-101 held, a request for 98-103 is drawn as 98-99 live, 100-101 from the hold
    // and 102-103 live.
    const HeldSprites* from = nullptr;
    int end = last;
    for (const HeldSprites& h : held_) {
      if (h.first > h.last) continue;
      if (row >= h.first && row <= h.last) {
        from = &h;
        end = std::min(end, h.last);
      } else if (h.first > row) {
        end = std::min(end, h.first - 1);
      }
    }
    if (from)
      drawSpriteRows(raster.sprites, row, end, from->sprites, from->patterns);
    else
      decodeSpriteLines(raster.sprites, row, end);
    row = end + 1;
  }
}

// ---- ports and registers ----

void NextVideo::spriteSelectPort(u8 v) {
  sprites.ports.sprite = v & 0x7F;
  sprites.ports.attrIndex = 0;
  // Bits 0-5 pick the pattern and bit 7 its second half, while the sprite number uses bits 0-6:
  // 0xC3 selects sprite 0x43 and address 0x0380.
  sprites.ports.patternAddr = static_cast<u16>(((v & 0x3F) << 8) | (v & 0x80));
  // In lockstep the register's stored value is set directly, so that it follows the port.
  if (reg(0x09) & 0x10) {
    sprites.selected = v & 0x7F;
    d_.nextRegs.regs[0x34] = sprites.selected;
  }
}

void NextVideo::spriteAttributePortWrite(u8 v) {
  holdSpriteRows();
  spritePorts& p = sprites.ports;
  spriteAttributes& a = sprites.attrs[p.sprite & 0x7F];
  bool end = false;
  switch (p.attrIndex) {
    case 0: a.attr0 = v; break;
    case 1: a.attr1 = v; break;
    case 2: a.attr2 = v; break;
    case 3:
      a.attr3 = v;
      // Without bit 6 the sprite ends after four bytes. The fifth is zeroed here, and the next
      // byte written is the following sprite's attr0.
      if (!(v & 0x40)) {
        a.attr4 = 0;
        end = true;
      }
      break;
    default: a.attr4 = v; end = true;
  }
  p.attrIndex++;
  if (!end) return;
  p.attrIndex = 0;
  p.sprite = (p.sprite + 1) & 0x7F;
  if (reg(0x09) & 0x10) {
    sprites.selected = p.sprite;
    d_.nextRegs.regs[0x34] = p.sprite;
  }
}

void NextVideo::spritePatternPortWrite(u8 v) {
  spritePorts& p = sprites.ports;
  holdSpriteRows();
  // The order matters: holdSpriteRows sets up the hold with live pointers, holdPattern saves the
  // old bytes for it, and only then may the byte change.
  holdPattern(p.patternAddr >> 8);
  sprites.patterns[p.patternAddr] = v;
  sprites.patternGeneration[p.patternAddr >> 8]++;
  // Writing runs on into the next pattern and wraps from 0x3FFF to 0.
  p.patternAddr = (p.patternAddr + 1) & 0x3FFF;
}

void NextVideo::spriteRegWrite(u8 r, u8 v, bool stateOnly) {
  // A write for state only neither moves the ports nor holds rows.
  const bool lockstep = !stateOnly && (reg(0x09) & 0x10);
  if (r == 0x34) {
    sprites.selected = v & 0x7F;
    if (lockstep) {
      sprites.ports.sprite = v & 0x7F;
      sprites.ports.attrIndex = 0;
      sprites.ports.patternAddr = static_cast<u16>(((v & 0x3F) << 8) | (v & 0x80));
    }
    return;
  }
  if (!stateOnly) holdSpriteRows();
  spriteAttributes& a = sprites.attrs[sprites.selected & 0x7F];
  // Registers 0x35-0x39 and 0x75-0x79 both map to bytes 0-4; another number would index outside
  // the array.
  const int which = r >= 0x75 ? r - 0x75 : r - 0x35;
  u8* bytes[5] = {&a.attr0, &a.attr1, &a.attr2, &a.attr3, &a.attr4};
  *bytes[which] = v;
  // The lower group keeps its sprite selected. The upper one steps to the next after every byte,
  // so repeated writes to 0x75 set attr0 of successive sprites, with 127 followed by 0.
  if (r < 0x75) return;
  sprites.selected = (sprites.selected + 1) & 0x7F;
  if (lockstep) {
    sprites.ports.sprite = sprites.selected;
    sprites.ports.attrIndex = 0;
    sprites.ports.patternAddr = static_cast<u16>((sprites.selected & 0x3F) << 8);
  }
  d_.nextRegs.regs[0x34] = sprites.selected;
}

}  // namespace tarvo
