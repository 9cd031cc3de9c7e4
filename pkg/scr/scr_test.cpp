/*
 * Tests the screen decoder, its colours and the BMP reader against small files built in memory.
 * The screen tests set a few bytes of an otherwise zero file and follow them through Decode, and
 * some on to ToImage. The BMP tests describe a file with a BMPSpec, which bmp turns into bytes,
 * and hand these to decodeBMP directly, through decodeRGBA or through the imaging registry.
 * Failures are checked by their exact message text, so rewording an error in the code means
 * changing the expected strings here.
 */
#include "pkg/scr/scr.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace scr {
namespace {

using tarvo::ByteReader;

// The point must lie inside the picture. Pixels are four bytes each, row after row, so (1, 1) in a
// picture 2 wide starts at (1 * 2 + 1) * 4 = 12.
Colour pixelAt(const imaging::Picture& p, int x, int y) {
  const u8* q = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}

// The same attribute goes into all 768 cells, so that any pixel of the picture shows its ink or
// its paper.
std::vector<u8> screenWithAttribute(u8 attribute) {
  std::vector<u8> b(kFileBytes, 0);
  b[0] = 0xF0;  // row 0: pixels 0-3 set, 4-7 clear
  for (int i = kBitmapBytes; i < kFileBytes; i++) b[i] = attribute;
  return b;
}

TEST(SCRTest, AttributeColoursOfSetAndClearPixels) {
  struct Case {
    u8 attribute;
    Colour set, clear;
  };
  const Case cases[] = {
      {0x00, {0, 0, 0, 255}, {0, 0, 0, 255}},        // all zeros: black
      {0x47, {255, 255, 255, 255}, {0, 0, 0, 255}},  // bright white ink on black
      {0x07, {200, 200, 200, 255}, {0, 0, 0, 255}},  // white ink at the normal level
      {0xC7, {255, 255, 255, 255}, {0, 0, 0, 255}},  // flash changes nothing
      {0x0A, {200, 0, 0, 255}, {0, 0, 200, 255}},    // red ink on blue paper
      {0x71, {0, 0, 255, 255}, {255, 255, 0, 255}},  // bright blue on bright yellow
  };
  for (const Case& c : cases) {
    auto s = Decode(screenWithAttribute(c.attribute));
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    const imaging::Picture pic = ToImage(*s);
    ASSERT_EQ(pic.width, 256);
    ASSERT_EQ(pic.height, 192);
    // Pixels 3 and 4 are the last set and the first clear one of 0xF0, so a reversed bit order
    // would swap them; the far corner shows that the attribute reaches the last cell.
    EXPECT_EQ(pixelAt(pic, 3, 0), c.set) << int(c.attribute);
    EXPECT_EQ(pixelAt(pic, 4, 0), c.clear) << int(c.attribute);
    EXPECT_EQ(pixelAt(pic, 255, 191), c.clear) << int(c.attribute);
  }
}

TEST(SCRTest, AllZerosIsABlackPicture) {
  auto s = Decode(std::vector<u8>(kFileBytes, 0));
  ASSERT_TRUE(s.has_value());
  const imaging::Picture pic = ToImage(*s);
  for (size_t i = 0; i < pic.pixels.size(); i += 4) {
    ASSERT_EQ(pic.pixels[i] | pic.pixels[i + 1] | pic.pixels[i + 2], 0) << i / 4;
    ASSERT_EQ(pic.pixels[i + 3], 255);
  }
}

TEST(SCRTest, LengthOtherThan6912IsRefused) {
  for (size_t n : {size_t{6913}, size_t{6911}, size_t{0}}) {
    auto s = Decode(std::vector<u8>(n, 0));
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), fmt::format("scr: image is {} bytes, want 6912", n));
  }
}

TEST(SCRTest, BitmapByteHoldsItsRowAndColumns) {
  struct Case {
    int offset, row, column;
  };
  // The third, the line within a character and the character row each get a case of their own: 64
  // gives 64 << 5 = 0x0800, 1 gives 1 << 8 = 0x0100 and 8 gives 8 << 2 = 0x0020. Row 191 combines
  // them as 0x17E0, plus column byte 31.
  const Case cases[] = {{0x0800, 64, 0}, {0x0100, 1, 0}, {0x0020, 8, 0}, {0x17FF, 191, 248}, {0x0001, 0, 8}};
  for (const Case& c : cases) {
    std::vector<u8> b(kFileBytes, 0);
    b[c.offset] = 0x81;  // leftmost and rightmost pixel of the byte
    auto s = Decode(b);
    ASSERT_TRUE(s.has_value());
    // The count shows that the byte lit nothing else, which the two position checks alone would
    // miss.
    int set = 0;
    for (const auto& row : s->Ink)
      for (bool p : row) set += p;
    EXPECT_EQ(set, 2) << c.offset;
    EXPECT_TRUE(s->Ink[c.row][c.column]) << c.offset;
    EXPECT_TRUE(s->Ink[c.row][c.column + 7]) << c.offset;
  }
}

TEST(SCRTest, AttributeBytesFillTheirCells) {
  std::vector<u8> b(kFileBytes, 0);
  // The last byte of the file: 6144 + 767 = 6911.
  b[kBitmapBytes + 32 * 23 + 31] = 0xD5;  // flash, bright, paper 2, ink 5
  auto s = Decode(b);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Attr[23][31], (Attribute{5, 2, true, true}));
  EXPECT_EQ(s->Attr[0][0], (Attribute{0, 0, false, false}));
}

// A BMP file: file header, information header of infoSize bytes, then extra
// (masks, palette) and the pixel rows. The data offset points right after
// extra unless given.
struct BMPSpec {
  // The defaults describe a single 24-bit pixel, so a test names just what it changes. A negative
  // height asks for top-down rows.
  int width = 1, height = 1, bpp = 24;
  u32 compression = 0, colours = 0, infoSize = 40;
  std::vector<u8> extra{};
  std::vector<u8> pixels{};
  std::optional<u32> offset{};
  std::vector<u32> infoMasks{};  // written at offsets 40 on when the header holds them
};

void put32(std::vector<u8>& b, size_t at, u32 v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<u8>(v >> (8 * i));
}

std::vector<u8> bmp(const BMPSpec& s) {
  std::vector<u8> b(14 + s.infoSize, 0);
  b[0] = 'B', b[1] = 'M';
  // Without a given offset the pixel data follows extra directly, so masks or a palette there are
  // counted; a stated offset can be wrong on purpose.
  put32(b, 10, s.offset.value_or(static_cast<u32>(14 + s.infoSize + s.extra.size())));
  put32(b, 14, s.infoSize);
  if (s.infoSize >= 40) {
    put32(b, 18, static_cast<u32>(s.width));
    put32(b, 22, static_cast<u32>(s.height));
    b[14 + 12] = 1;
    b[14 + 14] = static_cast<u8>(s.bpp);
    put32(b, 14 + 16, s.compression);
    put32(b, 14 + 32, s.colours);
    // The header must have room for 40 bytes plus 4 per mask, or put32 would write past it; four
    // masks in a 108-byte header take bytes 40 to 55.
    for (size_t i = 0; i < s.infoMasks.size(); i++) put32(b, 14 + 40 + 4 * i, s.infoMasks[i]);
  }
  b.insert(b.end(), s.extra.begin(), s.extra.end());
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  return b;
}

imaging::Picture decodeRGBA(const std::vector<u8>& file) {
  ByteReader r(file);
  auto d = decodeBMP(r);
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void; a failure is recorded
  // and an empty picture returned.
  EXPECT_TRUE(d.has_value()) << d.error().Message();
  if (!d) return {};
  if (auto* p = std::get_if<PalettedPicture>(&*d)) return toRGBA(*p);
  return std::get<imaging::Picture>(*d);
}

// The fill bytes are non-zero and the two rows differ, so a wrong row length or row order shows up
// as a wrong colour.
TEST(BMPTest, BottomUpAndTopDownRows) {
  // Two rows of one red and one blue pixel each at 24 bits; row bytes 6 + 2 fill.
  const std::vector<u8> rows = {0,   0, 255, 0,   0, 255, 0xAA, 0xBB,   // stored row 0: red, red
                                255, 0, 0,   255, 0, 0,   0xCC, 0xDD};  // stored row 1: blue, blue
  const Colour red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  for (bool topDown : {false, true}) {
    const imaging::Picture pic = decodeRGBA(bmp({.width = 2, .height = topDown ? -2 : 2, .pixels = rows}));
    ASSERT_EQ(pic.width, 2);
    ASSERT_EQ(pic.height, 2);
    EXPECT_EQ(pixelAt(pic, 0, 0), topDown ? red : blue);
    EXPECT_EQ(pixelAt(pic, 1, 0), topDown ? red : blue);
    EXPECT_EQ(pixelAt(pic, 0, 1), topDown ? blue : red);
    EXPECT_EQ(pixelAt(pic, 1, 1), topDown ? blue : red);
  }
}

TEST(BMPTest, SixteenBitsWithoutBitFieldsScaleFiveBits) {
  // 0x7FFF white, 0x0421 one step of each channel, 0x7C00 red.
  const std::vector<u8> row = {0xFF, 0x7F, 0x21, 0x04, 0x00, 0x7C, 0, 0};
  const imaging::Picture pic = decodeRGBA(bmp({.width = 3, .height = 1, .bpp = 16, .pixels = row}));
  EXPECT_EQ(pixelAt(pic, 0, 0), (Colour{255, 255, 255, 255}));
  EXPECT_EQ(pixelAt(pic, 1, 0), (Colour{8, 8, 8, 255}));  // 1 * 255 / 31
  EXPECT_EQ(pixelAt(pic, 2, 0), (Colour{255, 0, 0, 255}));
}

TEST(BMPTest, BitFieldsFromTheHeaderOrAfterIt) {
  // 32 bits, alpha in the low byte: RGBA order 0xRRGGBBAA.
  const std::vector<u8> px = {0x80, 0x30, 0x20, 0x10};  // 0x10203080
  // The fourth mask lands at offset 52, which the 108-byte header has room for, so 0x80 becomes
  // the alpha.
  const std::vector<u32> masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
  const Colour want{0x10, 0x20, 0x30, 0x80};
  const imaging::Picture v4 =
      decodeRGBA(bmp({.bpp = 32, .compression = 3, .infoSize = 108, .pixels = px, .infoMasks = masks}));
  EXPECT_EQ(pixelAt(v4, 0, 0), want);
  // A 40-byte header: three masks follow it and alpha stays opaque.
  std::vector<u8> extra(12);
  for (int i = 0; i < 3; i++) put32(extra, 4 * i, masks[i]);
  // With just three masks read, the alpha mask stays zero and channel falls back to 255, whatever
  // the low byte holds.
  EXPECT_EQ(pixelAt(decodeRGBA(bmp({.bpp = 32, .compression = 3, .extra = extra, .pixels = px})), 0, 0),
            (Colour{0x10, 0x20, 0x30, 255}));
}

TEST(BMPTest, PalettedPixels) {
  // 4 bits, 3 colours: indices 2, 1, 0 in one row (2 bytes + 2 fill).
  const std::vector<u8> palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // red, green, blue
  const std::vector<u8> file =
      bmp({.width = 3, .bpp = 4, .colours = 3, .extra = palette, .pixels = {0x21, 0x00, 0, 0}});
  ByteReader rd(file);
  auto d = decodeBMP(rd);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  const auto& p = std::get<PalettedPicture>(*d);
  EXPECT_EQ(p.indices, (std::vector<u8>{2, 1, 0}));
  EXPECT_EQ(p.palette[2], (Colour{0, 0, 255, 255}));
  ByteReader rc(file);
  auto cfg = decodeBMPConfig(rc);
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->width, 3);
  EXPECT_EQ(cfg->palette->size(), 3u);
}

TEST(BMPTest, RefusedFiles) {
  const std::vector<u8> pal2 = {0, 0, 0, 0, 255, 255, 255, 0};
  struct Case {
    const char* name;
    std::vector<u8> file;
    std::string want;
  };
  // The order of the reader's checks matters here: the oversized palette brings no entries and the
  // 2-bit file's offset of 100 lies past its end, yet the errors must name the count and the
  // depth, not a short read. The short rows hold 8 of 16 bytes, and 8 / 8 = 1 row is fewer than 2.
  std::vector<Case> cases = {
      {"os2", bmp({.infoSize = 12}), "bmp: header of 12 bytes is not supported (OS/2 BMPs are not)"},
      {"not bm",
       [] {
         auto b = bmp({.pixels = {0, 0, 0, 0}});
         b[1] = 'A';
         return b;
       }(),
       "bmp: not a BMP file"},
      {"zero width", bmp({.width = 0}), "bmp: image is 0x1"},
      {"too tall", bmp({.height = 32769}), "bmp: image is 1x32769"},
      {"rle", bmp({.compression = 1}), "bmp: compression 1 is not supported (only uncompressed BMPs are)"},
      {"fields at 24", bmp({.compression = 3}), "bmp: bit fields at 24 bits per pixel"},
      {"palette too big", bmp({.bpp = 1, .colours = 3}), "bmp: 3 palette entries at 1 bit per pixel"},
      {"depth 2", bmp({.bpp = 2, .offset = 100}), "bmp: 2 bits per pixel is not supported"},
      {"overlap", bmp({.pixels = {0, 0, 0, 0}, .offset = 50}), "bmp: pixel data at 50 overlaps the header"},
      {"index past palette", bmp({.bpp = 8, .colours = 2, .extra = pal2, .pixels = {5, 0, 0, 0}}),
       "bmp: pixel index 5 past a 2-colour palette"},
      {"short header", std::vector<u8>{'B', 'M', 0}, "unexpected end of data"},
      {"short rows", bmp({.width = 2, .height = 2, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}}),
       "bmp: pixel data: unexpected end of data"},
  };
  for (const Case& c : cases) {
    ByteReader r(c.file);
    auto d = decodeBMP(r);
    ASSERT_FALSE(d.has_value()) << c.name;
    EXPECT_EQ(d.error().Message(), c.want) << c.name;
  }
}

TEST(BMPTest, ShortFileClaimingTheLargestPictureFailsWithoutAllocating) {
  const std::vector<u8> file = bmp({.width = 32768, .height = 32768, .pixels = {1, 2, 3, 4, 5, 6}});
  ASSERT_EQ(file.size(), 60u);
  ByteReader r(file);
  // A row takes 32768 * 3 = 98304 bytes, so 6 / 98304 = 0 rows are present and decodeBMP returns
  // before making the picture.
  auto d = decodeBMP(r);  // 3 GB of rows would fail the sanitizer's allocator
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().Message(), "bmp: pixel data: unexpected end of data");
}

TEST(BMPTest, RegisteredUnderItsNameAndSignature) {
  RegisterFormats();
  const std::vector<u8> file = bmp({.pixels = {0, 255, 0, 0}});
  const imaging::Format* f = imaging::Sniff(file);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name, "bmp");
  // The same entry must come back by name and by signature.
  EXPECT_EQ(imaging::Lookup("bmp"), f);
  auto pic = f->decode(file);
  ASSERT_TRUE(pic.has_value());
  EXPECT_EQ(pixelAt(*pic, 0, 0), (Colour{0, 255, 0, 255}));
  EXPECT_EQ(imaging::Sniff(std::vector<u8>{'P', 'N'}), nullptr);
}

}  // namespace
}  // namespace scr
