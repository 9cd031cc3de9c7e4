// The Next's layers one pixel at a time: Layer 2 and its access port, LoRes,
// the Timex modes, the tilemap and the ULA through its palette.
#include <gtest/gtest.h>

#include "app/next/video_testing.hpp"

namespace tarvo {
namespace {

TEST(NextLayer2, BitmapAddressesByResolution) {
  const struct {
    u8 reg70;
    int x, y;
    int page, offset;
    u8 stored, index;
  } cases[] = {
      {0x10, 1, 0, 16, 256, 0x42, 0x42},      // 320x256 bank 8: columns of 256 bytes
      {0x13, 1, 0, 16, 256, 0x42, 0x72},      // palette offset 3
      {0x00, 1, 0, 16, 1, 0x42, 0x42},        // 256x192: rows
      {0x00, 0, 32, 17, 0, 0x07, 0x07},       // row 32 is in the second page
      {0x20, 2, 5, 16, 256 + 5, 0x9A, 0x09},  // 640x256: the even pixel is the high nibble
      {0x20, 3, 5, 16, 256 + 5, 0x9A, 0x0A}, {0x21, 3, 5, 16, 256 + 5, 0x9A, 0x1A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.reg70) << " " << c.x << "," << c.y);
    PictureRig r;
    r.nx.memory.pageWrite(c.page, c.offset, c.stored);
    r.reg(0x70, c.reg70);
    EXPECT_EQ(r.v.layer2Pixel(c.x, c.y), c.index);
  }
}

TEST(NextLayer2, ClipWindowHidesFrameColumns) {
  PictureRig r;
  r.reg(0x69, 0x80);
  r.paletteEntry(kPalLayer2, 1, 0xE0);
  for (int off = 0; off < 8192; off++) r.nx.memory.pageWrite(16, off, 1);
  r.clipWindow(0, 16, 255, 0, 191);
  const struct {
    int fx;
    bool opaque;
  } cases[] = {{31, false}, {32, false}, {47, false}, {48, true}, {287, true}, {288, false}};
  for (const auto& c : cases) {
    const LayerPixel p = r.v.layer2FramePixel(c.fx, 40, 1);
    EXPECT_EQ(p.opaque, c.opaque) << c.fx;
    if (c.opaque) {
      EXPECT_EQ(p.c, rgbaOf8(0xE0));
    }
  }
  // An entry equal to the transparency colour lets the pixel through.
  r.paletteEntry(kPalLayer2, 1, 0xE3);
  EXPECT_FALSE(r.v.layer2FramePixel(100, 40, 1).opaque);
}

TEST(NextLayer2, ScrollWrapsEachResolution) {
  PictureRig r;
  r.reg(0x69, 0x80);
  r.paletteEntry(kPalLayer2, 9, 0x1C);
  r.reg(0x70, 0x10);                          // 320x256
  r.nx.memory.pageWrite(16, 0 * 256 + 0, 9);  // pixel (0, 0)
  r.reg(0x16, 0x3F);                          // X scroll 319: frame X 1 shows pixel column 0
  r.reg(0x71, 0x01);
  r.reg(0x17, 0xFF);  // Y scroll 255: frame row 1 shows row 0
  EXPECT_EQ(r.v.layer2FramePixel(1, 1, 1).c, rgbaOf8(0x1C));
  EXPECT_NE(r.v.layer2FramePixel(0, 1, 1).c, rgbaOf8(0x1C));
  EXPECT_NE(r.v.layer2FramePixel(1, 0, 1).c, rgbaOf8(0x1C));
  EXPECT_EQ(r.v.layer2FramePixel(2, 1, 2).c, rgbaOf8(0x1C)) << "frame units are picture units over the scale";
}

// Port 0x123B maps Layer 2's memory for the processor: one 16 KB third at
// 0x0000-0x3FFF, or with bits 7-6 = 3 all 48 KB from 0x0000 to 0xBFFF; a
// write with bit 4 adds a bank offset and leaves the rest as it was.
TEST(NextLayer2, AccessPortMapping) {
  const struct {
    std::vector<u8> writes;  // to port 0x123B, in turn
    u8 reg12;
    u16 address;
    int page;  // where the byte lands; -1 not mapped
    u8 readBack;
  } cases[] = {
      {{0x05}, 8, 0x0000, 16, 0x05},
      {{0x05}, 8, 0x3FFF, 17, 0x05},
      {{0x45}, 8, 0x0010, 18, 0x45},  // the second third
      {{0x85}, 8, 0x2000, 21, 0x85},
      {{0x05}, 8, 0x4000, -1, 0x05},  // one third maps only 0x0000-0x3FFF
      {{0xC5}, 8, 0x0000, 16, 0xC5},  // all 48 KB: bank 8, 9, 10
      {{0xC5}, 8, 0x5000, 18, 0xC5},
      {{0xC5}, 8, 0xBFFF, 21, 0xC5},
      {{0xC5}, 8, 0xC000, -1, 0xC5},
      {{0xC1}, 9, 0x5000, 20, 0xC1},         // bank 10 at 0x1000
      {{0x81, 0x13}, 30, 0x0000, 70, 0x81},  // bank 30 + offset 3 + third 2 = 35
      {{0xC5, 0x12}, 8, 0x8000, 24, 0xC5},   // bank 8 + offset 2 + third 2 = 12
      {{0x13, 0x05}, 8, 0x0000, 22, 0x05},   // the offset stays for later settings
      {{0x17, 0x10, 0x05}, 8, 0x0000, 16, 0x05},
      {{0x0D}, 8, 0x0000, 22, 0x0D},  // bit 3: the shadow bank of register 0x13 (11)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.writes.back()) << " " << c.address);
    PictureRig r;
    r.reg(0x12, c.reg12);
    const u16 a = c.address;
    const int slotPage = r.m->memory.nextSlots[a >> 13];
    const u8 before = r.nx.memory.pageRead(slotPage, a & 0x1FFF);
    const u8 shown = r.m->memory.Read(a);
    for (u8 w : c.writes) r.m->io.WritePort(0x123B, w);
    EXPECT_EQ(r.m->io.ReadPort(0x123B), c.readBack);
    r.m->memory.Write(a, 0x5A);
    if (c.page < 0) {
      if (a >= 0x4000) {
        EXPECT_EQ(r.nx.memory.pageRead(slotPage, a & 0x1FFF), 0x5A) << "the normal memory takes it";
      }
      continue;
    }
    EXPECT_EQ(r.nx.memory.pageRead(c.page, a & 0x1FFF), 0x5A);
    EXPECT_EQ(r.nx.memory.pageRead(slotPage, a & 0x1FFF), before) << "the slot's own page is left alone";
    if (!(c.readBack & 0x04)) {
      EXPECT_EQ(r.m->memory.Read(a), shown) << "reads are not mapped";
      continue;
    }
    r.nx.memory.pageWrite(c.page, a & 0x1FFF, 0xA5);
    EXPECT_EQ(r.m->memory.Read(a), 0xA5) << "reads are mapped too";
  }
}

TEST(NextLayer2, AccessPortWritesOnlyAndTheOffsetWrite) {
  PictureRig r;
  // Writes only: reads give the ROM and the screen as before.
  const u8 rom = r.m->memory.Read(0x0003);
  r.bank5(0x1000, 0x42);
  r.m->io.WritePort(0x123B, 0xC1);
  r.reg(0x12, 9);
  r.m->memory.Write(0x0003, 0x77);
  r.m->memory.Write(0x5000, 0x66);
  EXPECT_EQ(r.nx.memory.pageRead(18, 3), 0x77);
  EXPECT_EQ(r.nx.memory.pageRead(20, 0x1000), 0x66);
  EXPECT_EQ(r.m->memory.Read(0x0003), rom);
  EXPECT_EQ(r.m->memory.Read(0x5000), 0x42);
  EXPECT_EQ(r.m->screen.bitmap[0x1000], 0x42) << "the screen is not written";
  // A write with bit 4 keeps the mapping, the shown Layer 2 and what reads
  // back; only the bank moves.
  r.m->io.WritePort(0x123B, 0xC7);
  ASSERT_TRUE(r.v.layer2Shown());
  r.m->io.WritePort(0x123B, 0x12);
  EXPECT_EQ(r.m->io.ReadPort(0x123B), 0xC7);
  EXPECT_TRUE(r.v.layer2Shown());
  r.m->memory.Write(0x0003, 0x55);
  EXPECT_EQ(r.nx.memory.pageRead(22, 3), 0x55);
  EXPECT_EQ(r.m->memory.Read(0x0003), 0x55);
  r.m->io.WritePort(0x123B, 0x10);
  EXPECT_EQ(r.m->memory.Read(0x0003), 0x77);
  // Nothing is mapped once bits 0 and 2 are clear.
  r.m->io.WritePort(0x123B, 0xC2);
  EXPECT_EQ(r.m->memory.Read(0x0003), rom);
}

// Z80 code that runs the steps (NEXTREG r,v or OUT (port),v), then reads
// port 0x123B or register 0x69 into A and halts.
struct Step {
  bool nextreg;
  u16 target;  // register or port
  u8 value;
};
std::vector<u8> switchProgram(const std::vector<Step>& steps, bool readPort) {
  std::vector<u8> code;
  auto bc = [&](u16 port) { code.insert(code.end(), {0x01, static_cast<u8>(port), static_cast<u8>(port >> 8)}); };
  for (const Step& s : steps) {
    if (s.nextreg) {
      code.insert(code.end(), {0xED, 0x91, static_cast<u8>(s.target), s.value});  // nextreg r,v
    } else {
      bc(s.target);                                          // ld bc,port
      code.insert(code.end(), {0x3E, s.value, 0xED, 0x79});  // ld a,v; out (c),a
    }
  }
  if (readPort) {
    bc(0x123B);
  } else {
    bc(0x243B);
    code.insert(code.end(), {0x3E, 0x69, 0xED, 0x79, 0x04});  // ld a,0x69; out (c),a; inc b
  }
  code.insert(code.end(), {0xED, 0x78, 0x76});  // in a,(c); halt
  return code;
}

TEST(NextLayer2, OneSwitchInRegister69AndPort123B) {
  constexpr bool kReg = true, kPort = false;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool readPort;
    u8 want;
    bool shown;
  };
  const Case cases[] = {
      {"register on, port reads bit 1", {{kReg, 0x69, 0x80}}, true, 0x02, true},
      {"port on, register reads bit 7", {{kPort, 0x123B, 0x02}}, false, 0x80, true},
      {"register off after the port", {{kPort, 0x123B, 0x02}, {kReg, 0x69, 0x00}}, true, 0x00, false},
      {"port off after the register", {{kReg, 0x69, 0x80}, {kPort, 0x123B, 0x00}}, false, 0x00, false},
      {"register keeps the mapping bits", {{kPort, 0x123B, 0x07}, {kReg, 0x69, 0x00}}, true, 0x05, false},
      {"register with a Timex mode", {{kReg, 0x69, 0x81}}, false, 0x81, true},
      {"the bank offset write keeps it", {{kPort, 0x123B, 0x02}, {kPort, 0x123B, 0x13}}, false, 0x80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRig r;
    const auto code = switchProgram(c.steps, c.readPort);
    r.code(code);
    for (int i = 0; i < 100 && !r.m->cpu.Halted; i++) r.m->stepCPU();
    ASSERT_TRUE(r.m->cpu.Halted);
    EXPECT_EQ(r.m->cpu.A, c.want);
    EXPECT_EQ(r.v.layer2Shown(), c.shown);
  }
}

TEST(NextLoRes, ScrollShiftsByWholeLoResPixels) {
  PictureRig r;
  for (int i = 0; i < 8; i++) {
    r.bank5(i, static_cast<u8>(0x10 + i));  // row 0, LoRes columns 0-7
    r.paletteEntry(kPalULA, 0x10 + i, static_cast<u8>(0x20 * i + 1));
  }
  const struct {
    u8 scroll;
    int x;
    u8 index;
  } cases[] = {{0, 0, 0x10}, {0, 1, 0x10}, {0, 2, 0x11}, {2, 0, 0x11}, {2, 2, 0x12}, {1, 0, 0x10}, {1, 1, 0x11}};
  for (const auto& c : cases) {
    r.reg(0x32, c.scroll);
    const LayerPixel p = r.v.loresPixel(c.x, 0);
    EXPECT_TRUE(p.opaque);
    EXPECT_EQ(p.c, r.v.nextColourFor(1, c.index)) << int(c.scroll) << " " << c.x;
  }
  // The lower half starts at 0x2000; 4-bit mode takes nibbles with 0x6A as
  // the high four bits.
  r.reg(0x32, 0);
  for (auto [index, colour] : {std::pair{0x33, 0x1F}, {0x35, 0xA0}, {0x3C, 0x14}})
    r.paletteEntry(kPalULA, index, colour);
  r.bank5(0x2000, 0x33);
  EXPECT_EQ(r.v.loresPixel(0, 96).c, r.v.nextColourFor(1, 0x33));
  r.bank5(0, 0x5C);
  r.reg(0x6A, 0x23);
  EXPECT_EQ(r.v.loresPixel(0, 0).c, r.v.nextColourFor(1, 0x35));
  EXPECT_EQ(r.v.loresPixel(2, 0).c, r.v.nextColourFor(1, 0x3C));
}

TEST(NextTimex, ModesDrawFromBank5) {
  PictureRig r;
  // High resolution, ink 1: entries 9 (bright blue) on 30 (yellow).
  r.m->io.WritePort(0x00FF, 0x0E);
  EXPECT_EQ(r.nx.GetNextRegister(0x69) & 0x3F, 0x0E);
  r.bank5(0, 0x80);       // column 0 of line 0
  r.bank5(0x2000, 0x01);  // column 1 of line 0
  const RGBAImage* hi = r.v.decodeNextTimexLines(r.m->screen, 0, 0);
  ASSERT_NE(hi, nullptr);
  ASSERT_EQ(hi->width, 512);
  EXPECT_EQ(hi->At(0, 0), rgbaOf8(0x03));
  EXPECT_EQ(hi->At(1, 0), rgbaOf8(0xFC));
  EXPECT_EQ(hi->At(15, 0), rgbaOf8(0x03));
  // Second display file: bitmap and attributes from 0x2000.
  r.reg(0x69, 0x01);
  r.bank5(0x3800, 0x0A | 0x40);  // paper 1, ink 2, bright
  const RGBAImage* second = r.v.decodeNextTimexLines(r.m->screen, 0, 0);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->width, 256);
  EXPECT_EQ(second->At(7, 0), r.v.ulaColour(10));        // bit 0 of 0x01: bright ink
  EXPECT_EQ(second->At(0, 0), r.v.ulaColour(0x10 | 9));  // paper with bright
  r.reg(0x69, 0x00);
  EXPECT_EQ(r.v.decodeNextTimexLines(r.m->screen, 0, 0), nullptr);
}

// The Timex modes under ULANext, in the composed frame: the high-resolution
// mode's colours come from the attribute 0x40 | (~k & 7) << 3 | k (k the
// ink of port 0xFF) through the ink mask, and its border shows the paper;
// the other modes' attributes go through ULANext as the ULA's do. Entry -1
// is nothing: the fallback colour shows.
TEST(NextTimex, ModesUnderULANext) {
  struct Pixel {
    int x, y, entry;
  };
  const struct {
    const char* name;
    u8 ff, mask;
    std::vector<std::pair<int, u8>> bytes;  // bank 5 offset, value
    bool paperClear;                        // entry 138 is the transparency colour
    std::vector<Pixel> pixels;
  } cases[] = {
      {"high resolution", 0x2E, 7, {{0, 0x80}}, false, {{64, 32, 5}, {65, 32, 138}, {0, 0, 130}, {639, 255, 130}}},
      {"high resolution, paper transparent", 0x2E, 7, {{0, 0x80}}, true, {{64, 32, 5}, {65, 32, -1}, {0, 0, 130}}},
      {"high resolution, ink 0", 0x06, 0x0F, {{0x2000, 0x01}}, false, {{79, 32, 8}, {78, 32, 135}}},
      {"high colour", 0x02, 15, {{0, 0x80}, {0x2000, 0x10}}, false, {{32, 32, 0}, {33, 32, 129}, {0, 0, 128}}},
      {"high colour, full ink", 0x02, 0xFF, {{0, 0x80}, {0x2000, 0x85}}, false, {{32, 32, 0x85}, {33, 32, -1}}},
      {"second display file", 0x01, 7, {{0x2000, 0x80}, {0x3800, 0x3A}}, false, {{32, 32, 2}, {33, 32, 135}}},
  };
  const std::map<int, u8> colours = {{0, 0x03},   {2, 0xFC},   {5, 0x1C},   {8, 0x6D},   {0x85, 0x92},
                                     {128, 0x24}, {129, 0x1F}, {130, 0x6E}, {135, 0xF0}, {138, 0xE0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRig r;
    for (auto [entry, colour] : colours) r.paletteEntry(kPalULA, entry, colour);
    if (c.paperClear) r.paletteEntry(kPalULA, 138, 0xE3);
    for (auto [offset, value] : c.bytes) r.bank5(offset, value);
    r.reg(0x4A, 0x49);
    r.reg(0x42, c.mask);
    r.reg(0x43, 0x01);
    r.m->io.WritePort(0x00FE, 0);
    r.m->io.WritePort(0x00FF, c.ff);
    const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 0);
    for (const Pixel& p : c.pixels)
      EXPECT_EQ(f.At(p.x, p.y), p.entry < 0 ? rgbaOf8(0x49) : r.v.ulaColour(p.entry)) << p.x << "," << p.y;
  }
}

// A 40-column tilemap without attribute bytes whose tile n sits at column n
// and is filled with the colour nibble n.
void columnTiles(PictureRig& r, u8 control) {
  r.reg(0x6B, control);
  r.reg(0x6E, 0x20);  // map at bank 5 offset 0x2000
  r.reg(0x6F, 0x30);  // definitions at 0x3000
  for (int n = 0; n < 40; n++) r.bank5(0x2000 + n, static_cast<u8>(n));
  for (int t = 0; t < 16; t++)
    for (int b = 0; b < 32; b++) r.bank5(0x3000 + 32 * t + b, static_cast<u8>(t << 4 | t));
}

TEST(NextTilemap, XScrollMovesWholeColumns) {
  const struct {
    u8 scroll;
    int x;
    int tile;
  } cases[] = {{0, 0, 0}, {8, 0, 1}, {8, 7, 1}, {8, 8, 2}, {16, 0, 2}, {4, 4, 1}};
  for (const auto& c : cases) {
    PictureRig r;
    columnTiles(r, 0xA0);
    r.reg(0x30, c.scroll);
    const TilePixel p = r.v.tilemapPixel(c.x, 0);
    EXPECT_TRUE(p.opaque);
    EXPECT_EQ(p.c, rgbaOf8(static_cast<u8>(c.tile))) << int(c.scroll) << " " << c.x;
  }
}

TEST(NextTilemap, FiveHundredTwelveTilesAndBelowTheULA) {
  for (const bool tiles512 : {false, true}) {
    PictureRig r;
    r.reg(0x6B, tiles512 ? 0x82 : 0x80);
    r.reg(0x6E, 0x20);
    r.reg(0x6F, 0x00);  // definitions from bank 5 offset 0
    r.bank5(0x2000, 5);
    r.bank5(0x2001, 0x01);  // attribute bit 0
    for (int b = 0; b < 32; b++) {
      r.bank5(32 * 5 + b, 0x44);
      r.bank5(32 * 261 + b, 0x33);
    }
    const TilePixel p = r.v.tilemapPixel(0, 0);
    EXPECT_TRUE(p.opaque);
    EXPECT_EQ(p.c, rgbaOf8(tiles512 ? 3 : 4));
    EXPECT_EQ(p.below, !tiles512);
  }
}

TEST(NextTilemap, MirrorsAndRotation) {
  // A tile whose pixel (0, 0) is 1, (7, 0) is 2 and (0, 7) is 3.
  const struct {
    u8 attr;
    int x, y;
    u8 nibble;
  } cases[] = {
      {0x00, 0, 0, 1}, {0x00, 7, 0, 2}, {0x00, 0, 7, 3}, {0x08, 7, 0, 1},  // X mirror
      {0x04, 0, 0, 3},                                                     // Y mirror
      {0x02, 7, 0, 1},  // rotated clockwise: the left column becomes the top row
      {0x02, 0, 0, 3},
  };
  for (const auto& c : cases) {
    PictureRig r;
    r.reg(0x6B, 0x80);
    r.reg(0x6E, 0x20);
    r.reg(0x6F, 0x30);
    r.reg(0x4C, 0x00);
    r.bank5(0x2001, c.attr);
    r.bank5(0x3000, 0x10);
    r.bank5(0x3003, 0x02);
    r.bank5(0x3000 + 28, 0x30);
    const TilePixel p = r.v.tilemapPixel(c.x, c.y);
    EXPECT_TRUE(p.opaque);
    EXPECT_EQ(p.c, rgbaOf8(c.nibble)) << std::hex << int(c.attr) << " " << c.x << "," << c.y;
  }
}

TEST(NextTilemap, TextModeComparesWithTheTransparencyColour) {
  PictureRig r;
  r.reg(0x6B, 0x80 | 0x20 | 0x08);
  r.reg(0x6C, 0xE2);  // ink index 0xE3, which is register 0x14's colour
  r.reg(0x6E, 0x20);
  r.reg(0x6F, 0x30);
  r.bank5(0x2000, 0);
  r.bank5(0x3000, 0x80);
  EXPECT_FALSE(r.v.tilemapPixel(0, 0).opaque);
  const TilePixel paper = r.v.tilemapPixel(1, 0);
  EXPECT_TRUE(paper.opaque);
  EXPECT_EQ(paper.c, rgbaOf8(0xE2));
}

TEST(NextULA, PalettePixelWithAndWithoutULANext) {
  PictureRig r;
  r.m->screen.bitmap[0] = 0x80;
  r.m->screen.attributes[0] = 0x3A;
  r.paletteEntry(kPalULA, 2, 0x1C);
  r.paletteEntry(kPalULA, 135, 0xE0);
  r.reg(0x42, 0x07);
  r.reg(0x43, 0x01);  // ULANext
  EXPECT_EQ(r.v.ulaPalettePixel(r.m->screen, 0, 0).c, rgbaOf8(0x1C));
  EXPECT_EQ(r.v.ulaPalettePixel(r.m->screen, 1, 0).c, rgbaOf8(0xE0));
  r.reg(0x42, 0xFF);
  EXPECT_FALSE(r.v.ulaPalettePixel(r.m->screen, 1, 0).opaque) << "mask 0xFF: paper is transparent";
  EXPECT_TRUE(r.v.ulaPalettePixel(r.m->screen, 0, 0).opaque);
}

TEST(NextULA, FlashSwapsOnlyInItsPhase) {
  const struct {
    bool phase;
    int x;
    int index;
  } cases[] = {{false, 0, 2}, {false, 1, 16 + 1}, {true, 0, 16 + 1}, {true, 1, 2}};
  for (const auto& c : cases) {
    PictureRig r;
    r.m->screen.bitmap[0] = 0x80;
    r.m->screen.attributes[0] = 0x80 | 0x08 | 0x02;  // flash, paper 1, ink 2
    r.m->screen.flashTickTock = c.phase;
    EXPECT_EQ(r.v.ulaPalettePixel(r.m->screen, c.x, 0).c, r.v.ulaColour(c.index)) << c.phase << " " << c.x;
  }
}

}  // namespace
}  // namespace tarvo
