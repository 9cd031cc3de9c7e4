// The Next's bitmap layers: Layer 2 with its access port, LoRes, the Timex
// screen modes, the tilemap and the ULA through its palette.
#include <bit>

#include "app/next/video.hpp"

namespace tarvo {

namespace {

// Offset of column j (0-31) of line y in a ULA bitmap.
constexpr int standardAddress(int j, int y) {
  return ((y & 7) << 8) | ((y & 0xC0) << 5) | ((y & 0x38) << 2) | j;
}

}  // namespace

NextVideo::NextVideo(Tarvo& m, NextDevices& d) : m_(m), d_(d) {}

u8 NextVideo::pageByte(int page, int offset) const { return d_.memory.pageRead(page & 0xFF, offset); }

// ---- Layer 2 ----

bool NextVideo::layer2Shown() const {
  return m_.memory.isNext() && ((m_.io.layer2AccessPort & 0x02) || (reg(0x69) & 0x80));
}

u8 NextVideo::layer2Pixel(int x, int y) const {
  const u8 r70 = reg(0x70);
  const int res = (r70 >> 4) & 3;
  int base = 2 * (reg(0x12) & 0x7F);
  int offset = 0;
  bool nibble = false, high = false;
  if (res == 1) {
    offset = x * 256 + y;
  } else if (res == 2) {
    base = 2 * reg(0x12);
    offset = (x / 2) * 256 + y;
    nibble = true;
    high = (x & 1) == 0;
  } else {
    offset = y * 256 + x;
  }
  u8 b = pageByte(base + (offset >> 13), offset & 0x1FFF);
  if (nibble) b = high ? b >> 4 : b & 0x0F;
  return static_cast<u8>(b + ((r70 & 0x0F) << 4));
}

LayerPixel NextVideo::layer2FramePixel(int fx, int fy, int scale) const {
  const u8 r70 = reg(0x70);
  const int res = (r70 >> 4) & 3;
  const int sx = ((reg(0x71) & 1) << 8) | reg(0x16);
  const int sy = reg(0x17);
  const auto& c = clip(0).bytes;
  int px = 0, py = 0;
  if (res == 1) {
    const int x = fx / scale;
    if (x < 2 * c[0] || x > 2 * c[1] + 1 || fy < c[2] || fy > c[3]) return {};
    px = (sx + x) % 320;
    py = (sy + fy) & 0xFF;
  } else if (res == 2) {
    const int h = 2 * fx / scale;
    if (h / 2 < 2 * c[0] || h / 2 > 2 * c[1] + 1 || fy < c[2] || fy > c[3]) return {};
    px = (h & 1) + 2 * ((sx + h / 2) % 320);
    py = (sy + fy) & 0xFF;
  } else {
    const int x = fx / scale - 32, y = fy - 32;
    if (x < c[0] || x > c[1] || y < c[2] || y > c[3] || y > 191) return {};
    px = (sx + x) & 0xFF;
    py = (y + sy % 192) % 192;
  }
  const int pal = kPalLayer2 + (nextPalette.displaySecondLayer2 ? 4 : 0);
  const u8 index = layer2Pixel(px, py);
  if (transparent(nextPalette.palettes[pal][index])) return {};
  return {nextPalette.rgba[pal][index], true};
}

std::pair<int, bool> NextVideo::layer2AccessPortTargetPage(u16 address) const {
  const u8 raw = m_.io.layer2AccessPort;
  if (address >= 0x4000 || (raw & 0x10)) return {0, false};
  const int bank = raw & 0x08 ? reg(0x13) : reg(0x12);
  int third = raw >> 6;
  if (third == 3) third = 0;
  return {(2 * bank + (address >> 13) + 2 * third) & 0xFF, true};
}

std::optional<u8> NextVideo::layer2AccessPortRead(u16 address) {
  if (!(m_.io.layer2AccessPort & 0x04)) return std::nullopt;
  const auto [page, ok] = layer2AccessPortTargetPage(address);
  if (!ok) return std::nullopt;
  return pageByte(page, address & 0x1FFF);
}

bool NextVideo::layer2AccessPortWrite(u16 address, u8 value) {
  if (!(m_.io.layer2AccessPort & 0x01)) return false;
  const auto [page, ok] = layer2AccessPortTargetPage(address);
  if (!ok) return false;
  d_.memory.pageWrite(page, address & 0x1FFF, value);
  return true;
}

void NextVideo::syncLayer2Hooks() {
  const u8 raw = m_.io.layer2AccessPort;
  SpectrumMemory& mem = m_.memory;
  // Without a mapping the memory keeps its quick road.
  const bool mapped = mem.isNext() && !(raw & 0x10);
  if (mapped && (raw & 0x04))
    mem.layer2AccessReadFn = Callback<std::optional<u8>(u16)>::Member<&NextVideo::layer2AccessPortRead>(this);
  else
    mem.layer2AccessReadFn = {};
  if (mapped && (raw & 0x01))
    mem.layer2AccessWriteFn = Callback<bool(u16, u8)>::Member<&NextVideo::layer2AccessPortWrite>(this);
  else
    mem.layer2AccessWriteFn = {};
}

// ---- LoRes and the Timex modes ----

u8 NextVideo::bank5(int offset) const { return pageByte((offset >> 13) + 10, offset & 0x1FFF); }

RGBA NextVideo::ulaColour(int index) const { return nextColourFor(1, index); }

LayerPixel NextVideo::loresPixel(int x, int y) const {
  const u8 c = reg(0x6A);
  const int lx = ((x + reg(0x32)) & 0xFF) / 2;
  const int ly = ((y + reg(0x33)) % 192) / 2;
  u8 index = 0;
  if (!(c & 0x20)) {
    const int at = lx + ly * 128 + (ly >= 48 ? 2048 : 0);
    index = static_cast<u8>(bank5(at) + c * 16);
  } else {
    const int half = (timex & 1) ^ ((c >> 4) & 1);
    const u8 b = bank5(half * 0x2000 + ly * 64 + lx / 2);
    index = static_cast<u8>((c << 4) | (lx & 1 ? b & 0x0F : b >> 4));
  }
  const int pal = kPalULA + (nextPalette.displaySecondULA ? 4 : 0);
  if (transparent(nextPalette.palettes[pal][index])) return {};
  return {nextPalette.rgba[pal][index], true};
}

const RGBAImage* NextVideo::decodeNextTimexLines(const SpectrumScreen& screen, int first, int last) {
  const int mode = timex & 7;
  if (mode != 1 && mode != 2 && mode != 6) return nullptr;
  first = std::max(first, 0);
  last = std::min(last, 191);
  const bool flashOn = screen.flashEnabled && screen.flashTickTock;
  if (mode == 6) {
    RGBAImage& pic = raster.timex[1];
    const int k = (timex >> 3) & 7;
    const RGBA ink = ulaColour(k + 8), paper = ulaColour(31 - k);
    for (int y = first; y <= last; y++) {
      u8* row = &pic.pixels[static_cast<size_t>(y) * 512 * 4];
      for (int j = 0; j < 64; j++) {
        const u8 b = bank5(standardAddress(j / 2, y) + (j & 1 ? 0x2000 : 0));
        for (int bit = 0; bit < 8; bit++) {
          const RGBA c = (b >> (7 - bit)) & 1 ? ink : paper;
          u8* p = row + (j * 8 + bit) * 4;
          p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
      }
    }
    return &pic;
  }
  RGBAImage& pic = raster.timex[0];
  for (int y = first; y <= last; y++) {
    u8* row = &pic.pixels[static_cast<size_t>(y) * 256 * 4];
    for (int j = 0; j < 32; j++) {
      const int at = standardAddress(j, y);
      u8 b = 0, attr = 0;
      if (mode == 1) {
        b = bank5(at + 0x2000);
        attr = bank5(0x3800 + (y / 8) * 32 + j);
      } else {
        b = bank5(at);
        attr = bank5(at + 0x2000);
      }
      if ((attr & 0x80) && flashOn) b = static_cast<u8>(~b);
      const RGBA ink = ulaColour((attr & 7) | ((attr >> 6) & 1) << 3);
      const RGBA paper = ulaColour(((attr >> 3) & 0x0F) | 0x10);
      for (int bit = 0; bit < 8; bit++) {
        const RGBA c = (b >> (7 - bit)) & 1 ? ink : paper;
        u8* p = row + (j * 8 + bit) * 4;
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    }
  }
  return &pic;
}

// ---- Tilemap and ULA ----

u8 NextVideo::tilemapByte(u8 base, int offset) const {
  const int c = offset + (base & 0x3F) * 256;
  if (base & 0x80) return m_.memory.ram[7][c & 0x1FFF];
  return m_.memory.ram[5][c & 0x3FFF];
}

TilePixel NextVideo::tilemapPixel(int x, int y) const {
  const u8 ctl = reg(0x6B);
  const int columns = ctl & 0x40 ? 80 : 40;
  const int d = ctl & 0x40 ? 2 : 1;
  const auto& c = clip(3).bytes;
  if (x / d < 2 * c[0] || x / d > 2 * c[1] + 1 || y < c[2] || y > c[3]) return {};
  x += ((reg(0x2F) & 3) << 8) + reg(0x30);
  const int ty = reg(0x31) + y;
  const int row = (ty >> 3) & 31, line = ty & 7;
  const int wx = x % (8 * columns);
  const int column = wx / 8, pixel = wx & 7;
  const int n = row * columns + column;
  int tile = 0;
  u8 attr = 0;
  if (ctl & 0x20) {
    tile = tilemapByte(reg(0x6E), n);
    attr = reg(0x6C);
  } else {
    tile = tilemapByte(reg(0x6E), 2 * n);
    attr = tilemapByte(reg(0x6E), 2 * n + 1);
  }
  const bool tiles512 = ctl & 0x02;
  TilePixel out;
  out.below = !tiles512 && (attr & 1) && !(ctl & 1);
  if (tiles512) tile |= (attr & 1) << 8;
  const int pal = ctl & 0x10 ? 7 : 3;
  if (ctl & 0x08) {
    const u8 def = tilemapByte(reg(0x6F), 8 * tile + line);
    const u8 index = static_cast<u8>((attr & 0xFE) | ((def >> (7 - pixel)) & 1));
    if (transparent(nextPalette.palettes[pal][index])) return {};
    out.c = nextPalette.rgba[pal][index];
    out.opaque = true;
    return out;
  }
  const bool rotate = attr & 2;
  int a = pixel, b = line;
  if (attr & 4) b = 7 - b;
  if (((attr & 8) != 0) != rotate) a = 7 - a;
  if (rotate) std::swap(a, b);
  const u8 byte = tilemapByte(reg(0x6F), 32 * tile + 4 * b + a / 2);
  const int nib = a & 1 ? byte & 0x0F : byte >> 4;
  if (nib == (reg(0x4C) & 0x0F)) return {};
  out.c = nextPalette.rgba[pal][nib | (attr & 0xF0)];
  out.opaque = true;
  return out;
}

LayerPixel NextVideo::ulaPalettePixel(const SpectrumScreen& screen, int x, int y) const {
  const u8 b = screen.bitmap[screenBitmapOffset(y, x / 8)];
  const u8 attr = screen.attributes[screenAttributeOffset(y, x / 8)];
  bool ink = (b >> (7 - (x & 7))) & 1;
  int index = 0;
  if (nextPalette.ulaNextEnabled) {
    const u8 m = reg(0x42);
    if (ink) {
      index = attr & m;
    } else {
      if (m == 0xFF) return {};
      index = 128 + ((attr & static_cast<u8>(~m)) >> std::popcount(m));
    }
  } else {
    if ((attr & 0x80) && screen.flashEnabled && screen.flashTickTock) ink = !ink;
    index = ink ? attr & 7 : ((attr >> 3) & 7) + 16;
    if (attr & 0x40) index += 8;
  }
  const int pal = kPalULA + (nextPalette.displaySecondULA ? 4 : 0);
  if (transparent(nextPalette.palettes[pal][index])) return {};
  return {nextPalette.rgba[pal][index], true};
}

}  // namespace tarvo
