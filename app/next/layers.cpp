// The Next's bitmap layers: Layer 2 with its access port, LoRes, the Timex
// screen modes, the tilemap and the ULA through its palette.
#include <bit>

#include "app/next/layer_pixels.hpp"

namespace tarvo {

namespace {

// Offset of column j (0-31) of line y in a ULA bitmap.
constexpr int standardAddress(int j, int y) { return ((y & 7) << 8) | ((y & 0xC0) << 5) | ((y & 0x38) << 2) | j; }

// The high-resolution mode's attribute for port 0xFF's ink k (bits 5-3):
// bright ink k on paper 7 - k.
constexpr u8 hiResAttribute(int k) { return static_cast<u8>(0x40 | ((~k & 7) << 3) | (k & 7)); }

// Writes eight RGBA pixels, 32 bytes from p on, with bit 7 leftmost.
void putPixels(u8* p, u8 bits, RGBA ink, RGBA paper) {
  for (int bit = 0; bit < 8; bit++, p += 4) {
    const RGBA c = (bits >> (7 - bit)) & 1 ? ink : paper;
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
}

}  // namespace

NextVideo::NextVideo(Tarvo& m, NextDevices& d) : m_(m), d_(d) {}

// This and the other overloads without a view build a whole LayerView for a single pixel. A loop
// should take layerView() once and pass it to the inline forms.
u8 NextVideo::layer2Pixel(int x, int y) const { return layer2Pixel(layerView(), x, y); }
LayerPixel NextVideo::layer2FramePixel(int fx, int fy, int scale) const {
  return layer2FramePixel(layerView(), fx, fy, scale);
}
LayerPixel NextVideo::loresPixel(int x, int y) const { return loresPixel(layerView(), x, y); }
TilePixel NextVideo::tilemapPixel(int x, int y) const { return tilemapPixel(layerView(), x, y); }
LayerPixel NextVideo::ulaPalettePixel(const SpectrumScreen& screen, int x, int y) const {
  return ulaPalettePixel(layerView(), screen, x, y);
}

u8 NextVideo::pageByte(int page, int offset) const { return d_.memory.pageRead(page & 0xFF, offset); }

// ---- Layer 2 ----

bool NextVideo::layer2Shown() const { return m_.memory.isNext() && (m_.io.layer2AccessPort & 0x02); }

// The view is a snapshot: registers and opacity flags are copied, while colours and memory are
// reached through pointers. Take a new one after a register or palette change, and don't keep it
// beyond the memory it points into.
LayerView NextVideo::layerView() const {
  LayerView w;
  viewRegisters(w);
  viewPalettes(w);
  viewPages(w);
  return w;
}

void NextVideo::viewRegisters(LayerView& w) const {
  w.r70 = reg(0x70), w.r6A = reg(0x6A), w.r6B = reg(0x6B), w.r6C = reg(0x6C), w.r6E = reg(0x6E);
  w.r6F = reg(0x6F), w.r4C = reg(0x4C), w.r42 = reg(0x42), w.r32 = reg(0x32), w.r33 = reg(0x33);
  w.r31 = reg(0x31), w.l2Bank = reg(0x12), w.timex = timex;
  // Layer 2's horizontal scroll has nine bits, the top one in register 0x71.
  w.sx = ((reg(0x71) & 1) << 8) | reg(0x16);
  w.sy = reg(0x17);
  w.tileScroll = ((reg(0x2F) & 3) << 8) + reg(0x30);
  w.l2Clip = clip(0).bytes;
  w.tileClip = clip(3).bytes;
  w.ulaNext = nextPalette.ulaNextEnabled;
}

void NextVideo::viewPalettes(LayerView& w) const {
  const nextPaletteSystem& p = nextPalette;
  // The second palette of a layer lies four places after its first; for the tilemap that makes 3
  // and 7.
  const int l2 = kPalLayer2 + (p.displaySecondLayer2 ? 4 : 0);
  const int ula = kPalULA + (p.displaySecondULA ? 4 : 0);
  const int tile = reg(0x6B) & 0x10 ? 7 : 3;
  w.l2Colours = p.rgba[l2].data();
  w.ulaColours = p.rgba[ula].data();
  w.tileColours = p.rgba[tile].data();
  w.l2AnyPriority = false;
  for (int i = 0; i < 256; i++) {
    w.l2Opaque[i] = !transparent(p.palettes[l2][i]);
    w.ulaOpaque[i] = !transparent(p.palettes[ula][i]);
    w.tileOpaque[i] = !transparent(p.palettes[tile][i]);
    // Priority counts only for opaque entries, so a transparent colour marked with it doesn't set
    // l2AnyPriority.
    w.l2Priority[i] = w.l2Opaque[i] && p.priority[l2][i];
    w.l2AnyPriority |= w.l2Priority[i];
  }
}

// Gives all 256 page numbers a readable pointer, so the pixel functions need no check for memory
// that isn't there. Absent RAM below kNextRAMTop reads as zeros and pages from there on as 0xFF.
void NextVideo::viewPages(LayerView& w) const {
  static const std::array<u8, kNextPage> zeros{};
  static const std::array<u8, kNextPage> ones = [] {
    std::array<u8, kNextPage> a{};
    a.fill(0xFF);
    return a;
  }();
  const SpectrumMemory& mem = m_.memory;
  for (int page = 0; page < 256; page++) {
    // For pages of the main RAM this wraps to a huge number, so the test for those pages has to
    // come first below.
    const size_t extra = static_cast<size_t>(page - kNextRAMPages) * kNextPage;
    if (page < kNextRAMPages)
      w.pages[page] = &mem.ram[page >> 1][(page & 1) * kNextPage];
    else if (page < kNextRAMTop && extra + kNextPage <= mem.nextExtraRAM.size())
      w.pages[page] = &mem.nextExtraRAM[extra];
    else
      w.pages[page] = page < kNextRAMTop ? zeros.data() : ones.data();
  }
  w.bank5 = mem.ram[5].data();
  w.bank7 = mem.ram[7].data();
}

// Maps a CPU address to an 8 KB page; the page means nothing when the second value is false. With
// bank 8 in register 0x12, bit 3 clear, no extra offset and third 1, address 0x2100 falls in bank
// 9, page 2 * 9 + 1 = 19.
std::pair<int, bool> NextVideo::layer2AccessPortTargetPage(u16 address) const {
  const u8 raw = m_.io.layer2AccessPort;
  // Bits 7-6 choose the 16 KB third that 0x0000-0x3FFF shows, or with 3 lay
  // all 48 KB from 0x0000 to 0xBFFF over three banks in a row.
  int third = raw >> 6;
  if (third == 3) {
    if (address >= 0xC000) return {0, false};
    third = address >> 14;
  } else if (address >= 0x4000) {
    return {0, false};
  }
  const int bank = (raw & 0x08 ? reg(0x13) : reg(0x12)) + layer2AccessOffset + third;
  return {(2 * bank + ((address >> 13) & 1)) & 0xFF, true};
}

// Bit 2 of the port enables reads and bit 0 writes, each on its own, so the layer can be written
// at addresses where reads aren't diverted. An empty result means the port doesn't cover this
// read.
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

// Has to run after a change to the port's bit 0 or 2, or to whether the memory is mapped; a newly
// set bit has no effect until its hook is installed. The hooks hold this object's pointer, so it
// must outlive them.
void NextVideo::syncLayer2Hooks() {
  const u8 raw = m_.io.layer2AccessPort;
  SpectrumMemory& mem = m_.memory;
  // Without a mapping the memory keeps its quick road.
  const bool mapped = mem.isNext();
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

// Offsets from 0x2000 on fall in the second 8 KB page of the bank on display, where the Timex
// modes keep their other half.
u8 NextVideo::shownScreenByte(int offset) const {
  return pageByte((offset >> 13) + 2 * m_.memory.screenBank(), offset & 0x1FFF);
}

RGBA NextVideo::ulaColour(int index) const { return nextColourFor(1, index); }

// Returns the palette entries of ink and paper, with -1 for a paper that is transparent. In the
// classic layout the bright bit lifts both by 8: attribute 0x47 gives ink 15 and paper 24.
std::pair<int, int> NextVideo::attributeEntries(u8 attr) const {
  if (nextPalette.ulaNextEnabled) {
    const u8 m = reg(0x42);
    const int paper = m == 0xFF ? -1 : 128 + ((attr & static_cast<u8>(~m)) >> std::popcount(m));
    return {attr & m, paper};
  }
  const int bright = (attr >> 6) & 1;
  return {(attr & 7) | bright << 3, ((attr >> 3) & 7) | 0x10 | bright << 3};
}

// Only mode 6 has a border entry of its own. With ink 0 the attribute is 0x78, or 0x38 without
// bright, so classic colours give entry 0x17.
std::optional<int> NextVideo::hiResBorderIndex() const {
  if ((timex & 7) != 6) return std::nullopt;
  // The paper without its bright bit.
  return attributeEntries(static_cast<u8>(hiResAttribute((timex >> 3) & 7) & 0xBF)).second;
}

// Decodes lines first to last into a picture kept in raster and returns it, or null for a mode not
// handled here. Lines outside the range keep what an earlier call left, so a frame can be decoded
// piece by piece.
const RGBAImage* NextVideo::decodeNextTimexLines(const SpectrumScreen& screen, int first, int last) {
  const int mode = timex & 7;
  if (mode != 1 && mode != 2 && mode != 6) return nullptr;
  // Clamping keeps the row pointers inside the 192-line picture; a range wholly outside it decodes
  // nothing.
  first = std::max(first, 0);
  last = std::min(last, 191);
  // Flash swaps ink and paper only in the classic attributes.
  const bool flashOn = screen.flashEnabled && screen.flashTickTock && !nextPalette.ulaNextEnabled;
  auto colour = [&](int entry) { return entry < 0 ? RGBA{0, 0, 0, 0} : ulaColour(entry); };
  if (mode == 6) {
    RGBAImage& pic = raster.timex[1];
    // One ink and paper pair serves the whole 512-pixel picture, so it is looked up once.
    const auto [inkEntry, paperEntry] = attributeEntries(hiResAttribute((timex >> 3) & 7));
    const RGBA ink = colour(inkEntry), paper = colour(paperEntry);
    for (int y = first; y <= last; y++) {
      u8* row = &pic.pixels[static_cast<size_t>(y) * 512 * 4];
      // Columns alternate between the two screen halves: even j reads the first and odd j the same
      // cell 0x2000 further on.
      for (int j = 0; j < 64; j++)
        putPixels(row + j * 8 * 4, shownScreenByte(standardAddress(j / 2, y) + (j & 1 ? 0x2000 : 0)), ink, paper);
    }
    return &pic;
  }
  RGBAImage& pic = raster.timex[0];
  for (int y = first; y <= last; y++) {
    u8* row = &pic.pixels[static_cast<size_t>(y) * 256 * 4];
    for (int j = 0; j < 32; j++) {
      const int at = standardAddress(j, y);
      u8 b = 0, attr = 0;
      // Mode 1 shows the second screen, whose attributes start at 0x2000 + 0x1800 = 0x3800, one
      // for each 8 x 8 cell. Mode 2 keeps the first bitmap but takes an attribute for every line
      // of a cell, laid out like the bitmap itself.
      if (mode == 1) {
        b = shownScreenByte(at + 0x2000);
        attr = shownScreenByte(0x3800 + (y / 8) * 32 + j);
      } else {
        b = shownScreenByte(at);
        attr = shownScreenByte(at + 0x2000);
      }
      // Inverting the bits has the same effect as swapping ink and paper.
      if ((attr & 0x80) && flashOn) b = static_cast<u8>(~b);
      const auto [inkEntry, paperEntry] = attributeEntries(attr);
      putPixels(row + j * 8 * 4, b, colour(inkEntry), colour(paperEntry));
    }
  }
  return &pic;
}

// ---- Tilemap and ULA ----

u8 NextVideo::tilemapByte(u8 base, int offset) const {
  // The base's low six bits count steps of 256 bytes, and the sum wraps inside the bank: base 0x3F
  // with offset 0x200 makes 0x4100, which reads bank 5 at 0x0100. Bank 7 wraps after 8 KB.
  // tilemapPixel's byteAt follows the same rule, so the two must change together.
  const int c = offset + (base & 0x3F) * 256;
  if (base & 0x80) return m_.memory.ram[7][c & 0x1FFF];
  return m_.memory.ram[5][c & 0x3FFF];
}

}  // namespace tarvo
