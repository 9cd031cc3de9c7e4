// The Next's 128 hardware sprites: their ports and registers, the effective
// sprites with anchors and relatives, and the drawing of the sprite layer.
#include "app/next/video.hpp"

namespace tarvo {

namespace {

constexpr int scaleOf(int bits) { return 1 << (bits & 3); }

// An anchor's values from its five bytes.
effectiveSprite decodeAnchor(const spriteAttributes& a) {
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
  if (anchor.fourBit) {
    int e = 2 * (a.attr3 & 0x3F) + ((a.attr4 >> 5) & 1);
    if (a.attr4 & 1) e += 2 * anchor.pattern + anchor.n6;
    s.pattern = (e >> 1) & 0x3F;
    s.n6 = e & 1;
    s.fourBit = true;
  }
  s.visible = (a.attr3 & 0x80) && anchor.visible;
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
  const bool halfTurn = anchor.rotate && ownRotate;
  s.xMirror = anchor.xMirror != ((anchor.rotate ? ownY : ownX) != halfTurn);
  s.yMirror = anchor.yMirror != ((anchor.rotate ? ownX : ownY) != halfTurn);
  s.rotate = anchor.rotate != ownRotate;
  s.xScale = anchor.xScale;
  s.yScale = anchor.yScale;
  return s;
}

}  // namespace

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

spriteBox spriteBoxOf(const effectiveSprite& s) {
  if (s.rotate) return {16 * s.yScale, 16 * s.xScale};
  return {16 * s.xScale, 16 * s.yScale};
}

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
  const u8 tIndex = reg(0x4B);
  if (!s.fourBit) {
    const u8 b = sprites.patterns[256 * s.pattern + 16 * py + px];
    if (b == tIndex) return std::nullopt;
    return static_cast<u8>(b + (s.paletteOffset << 4));
  }
  const u8 b = sprites.patterns[256 * s.pattern + 128 * s.n6 + 8 * py + px / 2];
  const int nib = px & 1 ? b & 0x0F : b >> 4;
  if (nib == (tIndex & 0x0F)) return std::nullopt;
  return static_cast<u8>((s.paletteOffset << 4) | nib);
}

void NextVideo::decodeSpriteLines(RGBAImage& picture, int first, int last) const {
  first = std::max(first, 0);
  last = std::min(last, 255);
  if (first > last) return;
  std::fill(picture.pixels.begin() + static_cast<std::ptrdiff_t>(first) * 320 * 4,
            picture.pixels.begin() + static_cast<std::ptrdiff_t>(last + 1) * 320 * 4, u8{0});
  const u8 r15 = reg(0x15);
  const auto& c = clip(1).bytes;
  int x1 = 0, x2 = 319, y1 = 0, y2 = 255;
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
  const auto all = sprites.effectiveAttrs();
  for (const effectiveSprite& s : all) {
    if (!s.visible) continue;
    const spriteBox box = spriteBoxOf(s);
    for (int row = 0; row < box.h; row++) {
      const int fy = (row + s.y) & 0x1FF;
      if (fy < y1 || fy > y2) continue;
      u8* line = &picture.pixels[static_cast<size_t>(fy) * 320 * 4];
      for (int col = 0; col < box.w; col++) {
        const int fx = (col + s.x) & 0x1FF;
        if (fx < x1 || fx > x2) continue;
        const auto pt = spriteLocalCoord(s, col, row);
        if (!pt) continue;
        const auto index = spritePixelIndexAt(s, pt->first, pt->second);
        if (!index) continue;
        const RGBA colour = nextPalette.rgba[pal][*index];
        u8* p = line + fx * 4;
        p[0] = colour.r, p[1] = colour.g, p[2] = colour.b, p[3] = 255;
      }
    }
  }
}

// ---- ports and registers ----

void NextVideo::spriteSelectPort(u8 v) {
  sprites.ports.sprite = v & 0x7F;
  sprites.ports.attrIndex = 0;
  sprites.ports.patternAddr = static_cast<u16>(((v & 0x3F) << 8) | (v & 0x80));
  if (reg(0x09) & 0x10) {
    sprites.selected = v & 0x7F;
    d_.nextRegs.regs[0x34] = sprites.selected;
  }
}

void NextVideo::spriteAttributePortWrite(u8 v) {
  spritePorts& p = sprites.ports;
  spriteAttributes& a = sprites.attrs[p.sprite & 0x7F];
  bool end = false;
  switch (p.attrIndex) {
    case 0: a.attr0 = v; break;
    case 1: a.attr1 = v; break;
    case 2: a.attr2 = v; break;
    case 3:
      a.attr3 = v;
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
  sprites.patterns[p.patternAddr] = v;
  sprites.patternGeneration[p.patternAddr >> 8]++;
  p.patternAddr = (p.patternAddr + 1) & 0x3FFF;
}

void NextVideo::spriteRegWrite(u8 r, u8 v, bool stateOnly) {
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
  spriteAttributes& a = sprites.attrs[sprites.selected & 0x7F];
  const int which = r >= 0x75 ? r - 0x75 : r - 0x35;
  u8* bytes[5] = {&a.attr0, &a.attr1, &a.attr2, &a.attr3, &a.attr4};
  *bytes[which] = v;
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
