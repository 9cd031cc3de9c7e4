#include <mutex>

#include <gtest/gtest.h>
#include <png.h>

#include "app/capture/capture.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/file.hpp"

namespace tarvo {
namespace {

// A Next's picture state as plain values; its bank 5 and its frame come from
// the machine it stands beside.
struct StandInNext final : NextPicture {
  // Keeps a reference, so the machine has to outlive this object.
  explicit StandInNext(const SpectrumMemory& memory) : memory(memory) {}
  // Both register readers return the same array, so a test sets a register once whichever of them
  // the code calls.
  u8 nextRegister(u8 reg) const override { return regs[reg]; }
  u8 GetNextRegister(u8 reg) const override { return regs[reg]; }
  u8 nextTimexPort() const override { return timex; }
  u8 layer2Access() const override { return access; }
  zxn::Color333 paletteEntry(int palette, int index) const override { return palettes[palette][index]; }
  bool displaySecondULA() const override { return secondULA; }
  bool displaySecondLayer2() const override { return secondLayer2; }
  // Bank 5 is pages 10 and 11, so offset 0x2000 is byte 0 of page 11.
  u8 bank5(int offset) const override { return nextPageByte(memory, 10 + offset / 8192, offset % 8192); }
  u8 shownScreenByte(int offset) const override {
    // Follows the bank the machine shows: bank 5 gives pages 10 and 11, bank 7 pages 14 and 15.
    return nextPageByte(memory, 2 * memory.screenBank() + offset / 8192, offset % 8192);
  }
  RGBAImage Frame() const override { return frame; }

  const SpectrumMemory& memory;
  std::array<u8, 256> regs{};
  u8 timex = 0, access = 0;
  // Indexed by the numbers shotPalette works out: 0 and 1, or 4 and 5 for the second palettes.
  std::array<std::array<zxn::Color333, 256>, 8> palettes{};
  bool secondULA = false, secondLayer2 = false;
  RGBAImage frame{320, 256};
};

// The order here is the order of the labels in the expected strings below.
constexpr ShotFormat kAll[] = {ShotFormat::PNG,    ShotFormat::SCR,   ShotFormat::HiResSCR, ShotFormat::HiColourSCR,
                               ShotFormat::Layer2, ShotFormat::LoRes, ShotFormat::GIF};

// The formats that apply, as their labels joined by commas.
std::string applicable(const Tarvo& m, const NextPicture* next) {
  std::string out;
  for (ShotFormat f : kAll) {
    if (!ShotApplicable(m, f, next)) continue;
    if (!out.empty()) out += ",";
    out += shotFormatLabels[static_cast<int>(f)];
  }
  return out;
}

class ShotsTest : public ::testing::Test {
 protected:
  RomFolder roms;
};

// Compares the whole list of labels, so a format that is wrongly offered fails as surely as one
// that is missing.
TEST_F(ShotsTest, FormatsThatApply) {
  auto spectrum = ModelMachine(roms, "48k");
  EXPECT_EQ(applicable(*spectrum, nullptr), "PNG,SCR,GIF");
  // ShotBytes has to refuse the same formats that ShotApplicable leaves out.
  for (ShotFormat f : {ShotFormat::HiResSCR, ShotFormat::HiColourSCR, ShotFormat::Layer2, ShotFormat::LoRes}) {
    auto b = ShotBytes(*spectrum, f, false, nullptr);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().Message(), "the picture is not one that format holds");
  }

  // Without a Next picture, selecting this renderer is what turns the SCR label into Hi-Colour
  // SCR.
  auto ts = ModelMachine(roms, "ts2068");
  ASSERT_TRUE(ts->SelectVideoRenderer("mode-timex-001-hicolour").has_value());
  EXPECT_EQ(applicable(*ts, nullptr), "PNG,Hi-Colour SCR,GIF");

  auto next = ModelMachine(roms, "next");
  StandInNext n(next->memory);
  struct Case {
    const char* name;
    u8 reg15, reg68, access, timex;
    const char* want;
  };
  // Each row changes one input from the standard state. The mode is the port's low three bits, so
  // 0x3E is mode 6, hi-res, with its other bits ignored. Layer 2 is independent of the ULA and
  // adds its label beside SCR.
  const Case cases[] = {
      {"standard", 0, 0, 0, 0, "PNG,SCR,GIF"},
      {"second display file", 0, 0, 0, 1, "PNG,SCR,GIF"},
      {"hi-colour", 0, 0, 0, 2, "PNG,Hi-Colour SCR,GIF"},
      {"hi-res", 0, 0, 0, 0x3E, "PNG,Hi-Res SCR,GIF"},
      {"mode 4 is standard", 0, 0, 0, 4, "PNG,SCR,GIF"},
      {"LoRes", 0x80, 0, 0, 0, "PNG,LoRes,GIF"},
      {"ULA off", 0, 0x80, 0, 0, "PNG,GIF"},
      {"Layer 2 by its port", 0, 0, 0x02, 0, "PNG,SCR,Layer 2,GIF"},
  };
  for (const Case& c : cases) {
    // All four inputs are set for each row, so nothing carries over from the row before.
    n.regs[0x15] = c.reg15, n.regs[0x68] = c.reg68;
    n.access = c.access, n.timex = c.timex;
    EXPECT_EQ(applicable(*next, &n), c.want) << c.name;
  }
}

TEST_F(ShotsTest, RefusalTexts) {
  auto m = ModelMachine(roms, "48k");
  struct Case {
    ShotFormat format;
    std::string want;
  };
  // 9 and -1 fall on either side of the format table; both must be refused before the value is
  // used as an index.
  const Case cases[] = {
      {ShotFormat::GIF, "a GIF is made over two seconds: use StartGIF"},
      {static_cast<ShotFormat>(9), "unknown screenshot format"},
      {static_cast<ShotFormat>(-1), "unknown screenshot format"},
  };
  for (const Case& c : cases) {
    auto b = ShotBytes(*m, c.format, true, nullptr);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().Message(), c.want);
  }
  // The out-of-table value also has to pass through the switch without matching.
  EXPECT_FALSE(ShotApplicable(*m, static_cast<ShotFormat>(9), nullptr));

  auto next = ModelMachine(roms, "next");
  StandInNext n(next->memory);
  // An empty frame makes ShotImage return nullopt although PNG counts as applicable, which is the
  // one way to reach this message with a Next.
  n.frame = RGBAImage();
  auto b = ShotBytes(*next, ShotFormat::PNG, false, &n);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message(), "the machine has no picture");
}

TEST_F(ShotsTest, StandardScreenIsTheShadow) {
  auto m = ModelMachine(roms, "48k");
  // Written through memory.Write rather than into the RAM array, because the SCR is taken from the
  // screen shadow, which follows such writes.
  for (int i = 0; i < kScreenBitmapSize; i++) m->memory.Write(static_cast<u16>(0x4000 + i), static_cast<u8>(i * 3));
  for (int i = 0; i < kScreenAttributeSize; i++) m->memory.Write(static_cast<u16>(0x5800 + i), static_cast<u8>(i));
  auto b = ShotBytes(*m, ShotFormat::SCR, false, nullptr);
  ASSERT_TRUE(b.has_value());
  std::vector<u8> want(m->screen.bitmap.begin(), m->screen.bitmap.end());
  want.insert(want.end(), m->screen.attributes.begin(), m->screen.attributes.end());
  EXPECT_EQ(*b, want);
  EXPECT_EQ(b->size(), 6912u);
  // Pins the end of the file to a value: the last attribute is number 767, 0x2FF, whose low byte
  // is 0xFF.
  EXPECT_EQ((*b)[6144 + 767], 0xFF);
}

TEST_F(ShotsTest, TimexHiColourOfATS2068) {
  auto m = ModelMachine(roms, "ts2068");
  ASSERT_TRUE(m->SelectVideoRenderer("mode-timex-001-hicolour").has_value());
  for (int i = 0; i < kScreenBitmapSize; i++) {
    m->memory.Write(static_cast<u16>(0x4000 + i), static_cast<u8>(i));
    // 0x6000 is offset 0x2000 of the bank at 0x4000, where the hi-colour attributes lie. Their
    // values stay within 0x38-0x3E, so they are easily told from the bitmap's.
    m->memory.Write(static_cast<u16>(0x6000 + i), static_cast<u8>(0x38 + i % 7));
  }
  auto b = ShotBytes(*m, ShotFormat::HiColourSCR, false, nullptr);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->size(), 12288u);
  // The first, a middle and the last byte of each half, which would show a wrong start or length
  // for either.
  for (int i : {0, 100, 6143}) {
    EXPECT_EQ((*b)[i], static_cast<u8>(i)) << i;
    EXPECT_EQ((*b)[6144 + i], static_cast<u8>(0x38 + i % 7)) << i;
  }
}

// The screen a 48K, a 128K, a +2A, a +3 or a TS2068 shows after Z80 code
// has written the ports: banks 1, 5 and 7 hold patterns of their own, and
// the one shown has its first cell's colours red paper where the others
// have cyan. An SCR saves the shown bank's first 6,912 bytes and a
// hi-colour SCR its two 6,144-byte halves, the second from 0x2000 in that
// bank as the picture reads it, whatever the processor has paged in.
TEST_F(ShotsTest, SpectrumScreensComeFromTheBankShown) {
  struct Case {
    const char* what;
    const char* model;
    bool hicolour;
    std::vector<std::pair<u16, u8>> outs;
    int bank;
  };
  // outs are the port writes made in order, and bank is the one that must be on display
  // afterwards. The rows that page bank 1 in at 0x4000 still expect 5 or 7, since paging alters
  // what the processor sees and not what is shown.
  const Case cases[] = {
      {"48K", "48k", false, {}, 5},
      {"128K, bank 5", "128k", false, {}, 5},
      {"128K, the shadow screen", "128k", false, {{0x7FFD, 0x08}}, 7},
      {"128K, the shadow screen and back", "128k", false, {{0x7FFD, 0x08}, {0x7FFD, 0x00}}, 5},
      {"+2A, the shadow screen", "plus2a", false, {{0x7FFD, 0x08}}, 7},
      {"+3, special paging with the shadow screen", "plus3", false, {{0x7FFD, 0x08}, {0x1FFD, 0x01}}, 7},
      {"128K hi-colour, bank 5", "128k", true, {}, 5},
      {"128K hi-colour, the shadow screen", "128k", true, {{0x7FFD, 0x08}}, 7},
      {"+3 hi-colour, bank 1 paged at 0x4000", "plus3", true, {{0x1FFD, 0x01}}, 5},
      {"+3 hi-colour, bank 1 paged at 0x4000, the shadow screen", "plus3", true, {{0x7FFD, 0x08}, {0x1FFD, 0x01}}, 7},
      {"TS2068 hi-colour by its port", "ts2068", false, {{0x00FF, 0x02}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = ModelMachine(roms, c.model);
    if (c.hicolour) {
      ASSERT_TRUE(m->SelectVideoRenderer("mode-timex-001-hicolour").has_value());
    }
    std::array<std::vector<u8>, 8> banks;
    for (int b : {1, 5, 7}) {
      banks[b].resize(0x4000);
      // The i >> 8 term makes the 256-byte blocks differ and b x 0x35 the banks, so bytes from the
      // wrong offset or bank do not match.
      for (int i = 0; i < 0x4000; i++) banks[b][i] = static_cast<u8>(i * 7 + (i >> 8) + b * 0x35);
      // The paper is bits 5-3 of an attribute: 0x10 is 2, red, and 0x28 is 5, cyan.
      const u8 paper = b == c.bank ? 0x10 : 0x28;
      // An empty first bitmap byte makes the top left pixel show paper. The colour is set at
      // 0x1800 for the standard screen and at 0x2000 for hi-colour, so one check serves both.
      banks[b][0] = 0x00, banks[b][0x1800] = paper, banks[b][0x2000] = paper;
      // Bank 5 through the processor, so that the screen it shows follows.
      for (int i = 0; i < 0x4000; i++) {
        if (b == 5) {
          m->memory.Write(static_cast<u16>(0x4000 + i), banks[b][i]);
        } else {
          // Banks 1 and 7 are not at 0x4000 at this point, so they are filled directly.
          m->memory.ram[b][i] = banks[b][i];
        }
      }
    }
    std::vector<u8> code{0xF3};  // DI; then LD BC,port; LD A,v; OUT (C),A for each; HALT
    for (auto [port, v] : c.outs)
      code.insert(code.end(), {0x01, static_cast<u8>(port), static_cast<u8>(port >> 8), 0x3E, v, 0xED, 0x79});
    code.push_back(0x76);
    // The code sits in bank 2, outside the patterned banks. The special paging used here keeps
    // bank 2 at 0x8000, so the program is still there after its own port write.
    m->memory.Load(0x8000, code);
    m->cpu.PC = 0x8000;
    // The longest program is eight instructions: DI, three for each of two ports, and HALT. The
    // limit ends a run that never halts.
    for (int i = 0; i < 100 && !m->cpu.Halted; i++) m->stepCPU();
    ASSERT_TRUE(m->cpu.Halted);

    const std::vector<u8>& shown = banks[c.bank];
    // The TS2068 row selects no renderer by hand; its write of 2 to port 0xFF has to bring
    // hi-colour about.
    const bool timex = c.hicolour || std::string_view(c.model) == "ts2068";
    std::vector<u8> want(shown.begin(), shown.begin() + (timex ? kScreenBitmapSize : kScreenSize));
    if (timex) want.insert(want.end(), shown.begin() + 0x2000, shown.begin() + 0x2000 + kScreenBitmapSize);
    auto b = ShotBytes(*m, timex ? ShotFormat::HiColourSCR : ShotFormat::SCR, false, nullptr);
    ASSERT_TRUE(b.has_value()) << b.error().Message();
    EXPECT_EQ(*b, want);
    // Ties the file to the display: red can come just from the expected bank, as the others have
    // cyan there.
    EXPECT_EQ(m->DecodeDisplay().At(0, 0), spectrumPalette[2]) << "the picture shows the same bank";
  }
}

// Fills bank 5 (pages 10 and 11) with a pattern of the offset.
void fillBank5(Tarvo& m) {
  // Mixing in the high byte tells the two halves apart: offset 0x0009 holds 0x09 and offset 0x2009
  // holds 0x29.
  for (int i = 0; i < 16384; i++) m.memory.ram[5][i] = static_cast<u8>(i ^ (i >> 8));
}
// Must stay the same formula as in fillBank5, whose contents it predicts.
u8 bank5Pattern(int offset) { return static_cast<u8>(offset ^ (offset >> 8)); }

TEST_F(ShotsTest, NextScreensComeFromBank5) {
  auto m = ModelMachine(roms, "next");
  fillBank5(*m);
  StandInNext n(m->memory);
  struct Case {
    ShotFormat format;
    u8 timex;
    size_t size;
    std::vector<std::pair<int, int>> at;  // (byte of the file, offset in bank 5)
  };
  // File offsets and bank offsets part after the first half: byte 6,144 of a Timex file comes from
  // 0x2000, not 0x1800. For the SCR, port value 1 moves the whole file to 0x2000.
  const Case cases[] = {
      {ShotFormat::SCR, 1, 6912, {{0, 0x2000}, {6911, 0x2000 + 6911}}},
      {ShotFormat::HiColourSCR, 2, 12288, {{0, 0}, {6143, 6143}, {6144, 0x2000}, {12287, 0x37FF}}},
      {ShotFormat::HiResSCR, 0x1E, 12289, {{5, 5}, {6144 + 9, 0x2009}}},
  };
  for (const Case& c : cases) {
    n.timex = c.timex;
    auto b = ShotBytes(*m, c.format, false, &n);
    ASSERT_TRUE(b.has_value()) << b.error().Message();
    ASSERT_EQ(b->size(), c.size);
    for (auto [at, offset] : c.at) EXPECT_EQ((*b)[at], bank5Pattern(offset)) << at;
    if (c.format == ShotFormat::HiResSCR) {
      // The port value is stored whole, mode bits included, not just the ink.
      EXPECT_EQ(b->back(), 0x1E);
    }
  }
}

// Covers the palette chosen, its length, the page count and the three ranges of page numbers in
// one table.
TEST_F(ShotsTest, Layer2FileIsPaletteThenPages) {
  auto m = ModelMachine(roms, "next");
  StandInNext n(m->memory);
  n.access = 0x02;
  for (int p = 0; p < 8; p++) {
    // Green holds the palette's number, so the first colour read back shows which palette was
    // used: 1, or 5 for the second. Priority is set everywhere so that the file can show it
    // cleared.
    for (int i = 0; i < 256; i++) n.palettes[p][i] = {static_cast<u8>(i & 7), static_cast<u8>(p), 1, true};
  }
  // Single marker bytes in known pages; the pixel checks below find them by their place in the
  // file.
  m->memory.ram[0][0] = 0x10;                 // page 0
  m->memory.ram[4][0] = 0x44;                 // page 8
  m->memory.ram[6][8192 + 5] = 0x6B;          // page 13
  m->memory.nextExtraRAM.assign(8192, 0x5A);  // page 16 only
  struct Case {
    u8 control, bank;
    bool second;
    size_t size;
    size_t palette;
    zxn::Color333 firstColour;
    std::vector<std::pair<size_t, u8>> pixels;  // (byte after the palette, value)
  };
  // Bank 4 starts at page 8, so page 13 is the sixth in the file, at 5 x 8,192. In the ten-page
  // rows page 16 is the ninth and holds 0x5A, while page 17 lies past the extra RAM and reads 0.
  // Sizes are palette plus pages: 512 + 49,152 = 49,664 for the first row.
  const Case cases[] = {
      {0x00, 4, false, 49664, 512, {0, 1, 1, false}, {{0, 0x44}, {5 * 8192 + 5, 0x6B}}},
      {0x23, 4, true, 81952, 32, {0, 5, 1, false}, {{0, 0x44}, {8 * 8192, 0x5A}, {9 * 8192, 0}}},
      {0x11, 4, false, 82432, 512, {0, 1, 1, false}, {{0, 0x44}}},
      {0x00, 0x7F, false, 49664, 512, {0, 1, 1, false}, {{0, 0xFF}, {2 * 8192, 0x10}}},  // pages 254, 255, 0, ...
  };
  for (const Case& c : cases) {
    n.regs[0x70] = c.control, n.regs[0x12] = c.bank, n.secondLayer2 = c.second;
    auto b = ShotBytes(*m, ShotFormat::Layer2, false, &n);
    ASSERT_TRUE(b.has_value());
    ASSERT_EQ(b->size(), c.size) << int(c.control);
    auto pal = zxn::DecodeNXP(std::span(*b).first(c.palette));
    ASSERT_TRUE(pal.has_value());
    // Entry 16 x (bits 3-0 of 0x70) comes first, with priority off.
    zxn::Color333 first = c.firstColour;
    first.R = static_cast<u8>((16 * (c.control & 0x0F)) & 7);
    EXPECT_EQ(pal->Colors[0], first) << int(c.control);
    for (auto [at, v] : c.pixels) EXPECT_EQ((*b)[c.palette + at], v) << int(c.control) << " " << at;
  }
}

TEST_F(ShotsTest, LoResFiles) {
  auto m = ModelMachine(roms, "next");
  fillBank5(*m);
  StandInNext n(m->memory);
  n.regs[0x15] = 0x80;
  // The cases use palette offset 1, which makes entry 16 the first colour in the file. Palettes 0
  // and 4 are the ULA's first and second, with red and blue swapped to tell them apart.
  n.palettes[0][16] = {1, 2, 3, false};
  n.palettes[4][16] = {3, 2, 1, false};
  struct Case {
    u8 control, timex;
    bool second;
    size_t size, palette;
    zxn::Color333 first;
    int firstOffset;  // bank 5 offset of the first bitmap byte
  };
  // The last three rows walk through the half selection: port 1 with control bit 4 clear gives the
  // upper half, port 0 with the bit set gives it too, and both set give the lower one.
  const Case cases[] = {
      {0x01, 0, false, 12800, 512, {1, 2, 3, false}, 0},    {0x21, 0, true, 6176, 32, {3, 2, 1, false}, 0},
      {0x21, 1, false, 6176, 32, {1, 2, 3, false}, 0x2000}, {0x31, 0, false, 6176, 32, {1, 2, 3, false}, 0x2000},
      {0x31, 1, false, 6176, 32, {1, 2, 3, false}, 0},
  };
  for (const Case& c : cases) {
    n.regs[0x6A] = c.control, n.timex = c.timex, n.secondULA = c.second;
    auto b = ShotBytes(*m, ShotFormat::LoRes, false, &n);
    ASSERT_TRUE(b.has_value());
    ASSERT_EQ(b->size(), c.size) << int(c.control);
    auto pal = zxn::DecodeNXP(std::span(*b).first(c.palette));
    ASSERT_TRUE(pal.has_value());
    EXPECT_EQ(pal->Colors[0], c.first) << int(c.control);
    EXPECT_EQ((*b)[c.palette], bank5Pattern(c.firstOffset)) << int(c.control);
    EXPECT_EQ((*b)[c.palette + 100], bank5Pattern(c.firstOffset + 100)) << int(c.control);
    if (c.size == 12800) {
      // The second half follows the first directly, although in memory it begins at 0x2000.
      EXPECT_EQ((*b)[c.palette + 6144], bank5Pattern(0x2000));
    }
  }
}

// Decodes with libpng directly, apart from the loader under app/capture. A failure gives an empty
// image, whose size then fails the caller's checks.
RGBAImage readPNG(const std::vector<u8>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  RGBAImage out(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  return out;
}

TEST_F(ShotsTest, PNGReadsBackAsTheShotImageWithItsBorder) {
  auto m = ModelMachine(roms, "48k");
  for (int i = 0; i < kScreenSize; i++) m->memory.Write(static_cast<u16>(0x4000 + i), static_cast<u8>(i * 13));
  // The expected border colours written out by hand: bit 0 of the number is blue, bit 1 red and
  // bit 2 green, each at level 200.
  const RGBA levels[8] = {{0, 0, 0, 255},   {0, 0, 200, 255},   {200, 0, 0, 255},   {200, 0, 200, 255},
                          {0, 200, 0, 255}, {0, 200, 200, 255}, {200, 200, 0, 255}, {200, 200, 200, 255}};
  for (u8 border = 0; border < 8; border++) {
    m->io.borderColor = border;
    auto pic = ShotImage(*m, true, nullptr);
    ASSERT_TRUE(pic.has_value());
    ASSERT_EQ(pic->width, 32 + 256 + 32);
    // The margins are uneven, 24 above and 32 below, so swapping them would shift the picture.
    ASSERT_EQ(pic->height, 24 + 192 + 32);
    EXPECT_EQ(pic->At(0, 0), levels[border]);
    // The last pixel of the 320x248 image, in the bottom right corner of the border.
    EXPECT_EQ(pic->At(319, 247), levels[border]);
    // The picture starts right after the left and top margins.
    EXPECT_EQ(pic->At(32, 24), m->DecodeDisplay().At(0, 0));
    auto png = ShotBytes(*m, ShotFormat::PNG, true, nullptr);
    ASSERT_TRUE(png.has_value());
    const RGBAImage back = readPNG(*png);
    EXPECT_EQ(back.width, pic->width);
    EXPECT_EQ(back.height, pic->height);
    // PNG is lossless, so the pixels must come back equal byte for byte.
    EXPECT_TRUE(back.pixels == pic->pixels) << int(border);
  }
  auto plain = ShotImage(*m, false, nullptr);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->width, 256);
  EXPECT_TRUE(plain->pixels == m->DecodeDisplay().pixels);
}

// A renderer without a border, registered once for the process.
struct NoBorderRenderer final : VideoRenderer {
  Margins BorderMargins() const override { return {0, 0, 0, 0}; }
  // The same size as the ordinary picture, so a border added by mistake would show in the width
  // and height.
  RGBAImage Decode(SpectrumMemory&, const SpectrumScreen&) const override { return RGBAImage(256, 192); }
  PictureSize Dimensions() const override { return {256, 192}; }
  std::string_view Name() const override { return "test-no-border"; }
};

TEST_F(ShotsTest, NoMarginsMeansThePictureAlone) {
  static std::once_flag once;
  // Registration outlasts the test, so the flag keeps a repeated run in one process from
  // registering the renderer twice.
  std::call_once(once, [] { RegisterVideoRenderer(std::make_unique<NoBorderRenderer>()); });
  auto m = ModelMachine(roms, "48k");
  ASSERT_TRUE(m->SelectVideoRenderer("test-no-border").has_value());
  m->io.borderColor = 2;
  // Asks for the border on purpose: with no margins the request must change nothing.
  auto png = ShotBytes(*m, ShotFormat::PNG, true, nullptr);
  ASSERT_TRUE(png.has_value());
  const RGBAImage back = readPNG(*png);
  EXPECT_EQ(back.width, 256);
  EXPECT_EQ(back.height, 192);
}

TEST_F(ShotsTest, NextFrameIsTakenAsItIs) {
  auto m = ModelMachine(roms, "next");
  StandInNext n(m->memory);
  // One marked pixel shows that the frame is neither shifted nor wrapped in a further border.
  n.frame.Set(1, 2, {9, 8, 7, 255});
  for (bool border : {false, true}) {
    auto pic = ShotImage(*m, border, &n);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->width, 320);
    EXPECT_EQ(pic->height, 256);
    EXPECT_EQ(pic->At(1, 2), (RGBA{9, 8, 7, 255}));
  }
}

TEST_F(ShotsTest, MachineNames) {
  struct Case {
    const char* model;
    const char* program;
    const char* want;
  };
  // Characters such as + and ! drop out and spaces become hyphens, so "Spectrum +3" ends as
  // Spectrum-3, a name the +2A shares. A program name with nothing usable left falls back to the
  // model.
  const Case cases[] = {
      {"48k", "", "Spectrum-48K"},           {"128k", "", "Spectrum-128K"},    {"plus3", "", "Spectrum-3"},
      {"plus2a", "", "Spectrum-3"},          {"next", "", "ZX-Spectrum-Next"}, {"48k", "Jet Set!", "Jet-Set"},
      {"next", "  !! ", "ZX-Spectrum-Next"},
  };
  for (const Case& c : cases) {
    auto m = ModelMachine(roms, c.model);
    m->firstProgram = c.program;
    EXPECT_EQ(ShotMachineName(*m), c.want) << c.model << " " << c.program;
  }
}

TEST_F(ShotsTest, SaveWritesUnderTheMachinesName) {
  test::TempDir dir("shots");
  auto m = ModelMachine(roms, "48k");
  // A fixed time, given to both saves so that their names collide.
  const ShotTime t = std::chrono::system_clock::from_time_t(1700000000);
  auto first = SaveScreenshot(*m, dir.Path() + "/a/b", ShotFormat::SCR, false, t, nullptr);
  auto second = SaveScreenshot(*m, dir.Path() + "/a/b", ShotFormat::SCR, false, t, nullptr);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, dir.Path() + "/a/b/" + screenshotName("Spectrum 48K", t, "scr"));
  // The second file must not replace the first: its name moves on by one second.
  EXPECT_EQ(*second, dir.Path() + "/a/b/" + screenshotName("Spectrum 48K", t + std::chrono::seconds(1), "scr"));
  auto bytes = ReadFile(*second, 1 << 20);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 6912u);

  auto refused = SaveScreenshot(*m, dir.Path() + "/c", ShotFormat::LoRes, false, t, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "the picture is not one that format holds");
  // A refused shot must not even create the folder.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/c"));
}

}  // namespace
}  // namespace tarvo
