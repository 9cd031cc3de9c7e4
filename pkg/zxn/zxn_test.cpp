/*
 * Checks the zxn decoders and the palette encoder against hand-made byte vectors, so no sample
 * files are needed. Palettes go through both directions, while bitmaps and Timex screens are only
 * decoded, then compared as raw indices or attributes, or rendered to an RGBA picture whose pixels
 * are read back. Refused input is tested by its full message, so rewording an error in the library
 * means changing it here too.
 */
#include "pkg/zxn/zxn.hpp"

#include <gtest/gtest.h>

#include "pkg/scr/scr.hpp"

namespace zxn {
namespace {

struct Px {
  u8 r, g, b, a;
  friend bool operator==(const Px&, const Px&) = default;
};
// Reads one pixel of a row-major picture with four bytes per pixel. Nothing is bounds-checked, so
// x and y must lie inside the picture.
Px at(const imaging::Picture& p, int x, int y) {
  const u8* q = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}

TEST(NXPTest, EncodesAndDecodesColours) {
  struct Case {
    Color333 colour;
    u8 b0, b1;
  };
  // The first byte holds red, green and the top two bits of blue; the second has blue's lowest bit
  // in bit 0 and the flag in bit 7. For {0, 5, 6}, 5 << 2 is 0x14 and 6 >> 1 is 3, giving 0x17,
  // and the low bit of 6 is 0.
  const Case cases[] = {
      {{7, 7, 7, false}, 0xFF, 0x01}, {{7, 0, 0, true}, 0xE0, 0x80},  {{0, 0, 1, false}, 0x00, 0x01},
      {{0, 5, 6, false}, 0x17, 0x00}, {{0, 0, 0, false}, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    auto bytes = EncodeNXP({{c.colour}});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, (std::vector<u8>{c.b0, c.b1}));
    auto back = DecodeNXP(*bytes);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->Colors.size(), 1u);
    EXPECT_EQ(back->Colors[0], c.colour);
  }
}

TEST(NXPTest, PaletteLengths) {
  struct Case {
    size_t bytes;
    int colours;  // -1: refused
  };
  // Both limits are accepted, with an odd length just under the upper one, an even length just
  // over it, and an empty input refused.
  const Case cases[] = {{2, 1}, {512, 256}, {511, -1}, {514, -1}, {0, -1}, {3, -1}};
  for (const Case& c : cases) {
    auto p = DecodeNXP(std::vector<u8>(c.bytes, 0));
    if (c.colours < 0) {
      ASSERT_FALSE(p.has_value()) << c.bytes;
      EXPECT_EQ(p.error().Message(), fmt::format("zxn: a palette is 2 to 512 bytes, two per colour; got {}", c.bytes));
    } else {
      ASSERT_TRUE(p.has_value()) << c.bytes;
      EXPECT_EQ(p->Colors.size(), static_cast<size_t>(c.colours));
    }
  }
  auto big = EncodeNXP({std::vector<Color333>(257)});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "zxn: palette has 257 colours, at most 256");
  auto full = EncodeNXP({std::vector<Color333>(256)});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 512u);
}

TEST(NXITest, FourBitsByColumnsAt640x256) {
  std::vector<u8> bytes(81920);
  // 256 * 7 is a multiple of 256, so without the k / 256 term every column would hold the same
  // bytes and a mix-up of columns would go unseen.
  for (size_t k = 0; k < bytes.size(); k++) bytes[k] = static_cast<u8>(k * 7 + k / 256);
  auto b = DecodeNXI(bytes, 640, 256, 4, kByColumns);
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  for (size_t k : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{81919}, size_t{40000}}) {
    // Each column is 256 bytes, one per row, and each byte is two pixels, high nibble on the left.
    // Byte 40000 is column 156, row 64, so it fills pixels 312 and 313 of that row.
    const size_t row = k % 256, column = k / 256;
    EXPECT_EQ(b->Indices[row * 640 + 2 * column], bytes[k] >> 4) << k;
    EXPECT_EQ(b->Indices[row * 640 + 2 * column + 1], bytes[k] & 0x0F) << k;
  }
  for (size_t n : {size_t{81919}, size_t{81921}}) {
    auto bad = DecodeNXI(std::vector<u8>(n), 640, 256, 4, kByColumns);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().Message(), fmt::format("zxn: a 640x256 4-bit bitmap is 81920 bytes; got {}", n));
  }
}

TEST(NXITest, EightBitsByRows) {
  const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6};
  auto rows = DecodeNXI(bytes, 3, 2, 8, kByRows);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->Indices, bytes);
  auto columns = DecodeNXI(bytes, 3, 2, 8, kByColumns);
  ASSERT_TRUE(columns.has_value());
  // With a height of 2, the pairs 1 2, 3 4 and 5 6 each fill a column, which read by rows gives 1
  // 3 5, then 2 4 6.
  EXPECT_EQ(columns->Indices, (std::vector<u8>{1, 3, 5, 2, 4, 6}));
}

TEST(NXITest, ShapeChecksComeBeforeTheLength) {
  struct Case {
    int width, height, depth;
    std::string want;
  };
  const Case cases[] = {
      {3, 2, 4, "zxn: a 4-bit bitmap needs an even width; got 3"},
      {0, 2, 8, "zxn: bitmap is 0x2"},
      {4, -1, 8, "zxn: bitmap is 4x-1"},
      {4, 4, 2, "zxn: bitmap depth 2, want 8 or 4"},
  };
  for (const Case& c : cases) {
    // 1000 bytes fit none of these shapes, so a length check made first would give a different
    // message.
    auto b = DecodeNXI(std::vector<u8>(1000), c.width, c.height, c.depth, kByRows);
    ASSERT_FALSE(b.has_value()) << c.want;
    EXPECT_EQ(b.error().Message(), c.want);
  }
}

TEST(NXITest, BitmapColours) {
  Palette pal{std::vector<Color333>(16)};
  pal.Colors[1] = {7, 3, 0, true};
  auto b = DecodeNXI(std::vector<u8>{1, 20, 5}, 3, 1, 8, kByRows);
  ASSERT_TRUE(b.has_value());
  const imaging::Picture pic = BitmapImage(*b, &pal, 5);
  EXPECT_EQ(at(pic, 0, 0), (Px{255, 109, 0, 255}));
  EXPECT_EQ(at(pic, 1, 0), (Px{0, 0, 0, 255}));  // index 20 past a 16-colour palette
  EXPECT_EQ(at(pic, 2, 0), (Px{0, 0, 0, 0}));    // the transparent index
  // Without a palette the pixels come out opaque black, and -1 matches no index, so index 5 is no
  // longer transparent.
  const imaging::Picture none = BitmapImage(*b, nullptr, -1);
  EXPECT_EQ(at(none, 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(none, 2, 0), (Px{0, 0, 0, 255}));
}

TEST(NXITest, ColourLevels) {
  // These are v * 255 / 7 rounded to nearest: 2 gives 72.86, so 73, where truncation would give
  // 72.
  const u8 want[] = {0, 36, 73, 109, 146, 182, 219, 255};
  for (int v = 0; v < 8; v++) EXPECT_EQ(level(v), want[v]) << v;
}

TEST(TimexTest, HiColourPaperAndInk) {
  struct Case {
    u8 attribute;
    Px ink, paper;
  };
  // Ink is bits 0 to 2, paper bits 3 to 5 and bright bit 6. 0x11 is ink 1 (blue) on paper 2 (red).
  const Case cases[] = {
      {0x38, {0, 0, 0, 255}, {200, 200, 200, 255}},
      {0x78, {0, 0, 0, 255}, {255, 255, 255, 255}},
      {0xB8, {0, 0, 0, 255}, {200, 200, 200, 255}},  // flash is not drawn
      {0x11, {0, 0, 200, 255}, {200, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    std::vector<u8> bytes(kTimexScreenBytes, c.attribute);
    // Clears only the bitmap half, so the attributes stay in the second half and all pixels start
    // as paper.
    for (int i = 0; i < kScreenHalf; i++) bytes[i] = 0;
    bytes[scr::rowOffset(9) + 1] = 0x80;  // row 9, pixel 8
    auto h = DecodeHiColour(bytes);
    ASSERT_TRUE(h.has_value());
    const imaging::Picture pic = h->Image();
    EXPECT_EQ(at(pic, 8, 9), c.ink) << int(c.attribute);
    EXPECT_EQ(at(pic, 9, 9), c.paper) << int(c.attribute);
    EXPECT_EQ(at(pic, 255, 191), c.paper) << int(c.attribute);
  }
}

TEST(TimexTest, HiColourAttributePerEightByOneCell) {
  std::vector<u8> bytes(kTimexScreenBytes, 0);
  // Attributes use the same row offsets as the bitmap. Rows 0 and 2 must stay 0, as each attribute
  // covers a single pixel row.
  bytes[kScreenHalf + scr::rowOffset(1)] = 0x47;  // row 1, cell 0 only
  auto h = DecodeHiColour(bytes);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->Attr[1][0], 0x47);
  EXPECT_EQ(h->Attr[0][0], 0);
  EXPECT_EQ(h->Attr[2][0], 0);
}

TEST(TimexTest, HiResHalvesInterleaveByteColumns) {
  std::vector<u8> bytes(kTimexScreenBytes, 0);
  bytes[0] = 0x80;                                      // first half, byte 0: pixel 0 of row 0
  bytes[kScreenHalf] = 0x01;                            // second half, byte 0: pixel 15 of row 0
  bytes[kScreenHalf + scr::rowOffset(64) + 31] = 0x01;  // row 64, byte column 63: pixel 511
  // The ink expected below, 5, is the low three bits of 0x0D.
  auto h = DecodeHiRes(bytes, 0x0D);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->Ink, 5);
  // Counting the set pixels shows that the three bits land nowhere else as well.
  int set = 0;
  for (const auto& row : h->Pixels)
    for (bool p : row) set += p;
  EXPECT_EQ(set, 3);
  EXPECT_TRUE(h->Pixels[0][0]);
  EXPECT_TRUE(h->Pixels[0][15]);
  EXPECT_TRUE(h->Pixels[64][511]);
}

TEST(TimexTest, WrongLengthsAreRefused) {
  auto hr = DecodeHiRes(std::vector<u8>(12289), 0);
  ASSERT_FALSE(hr.has_value());
  EXPECT_EQ(hr.error().Message(), "zxn: a HiRes screen is 12288 bytes; got 12289");
  // 6912 bytes is an ordinary Spectrum screen, 6144 of bitmap and 768 of attributes.
  auto hc = DecodeHiColour(std::vector<u8>(6912));
  ASSERT_FALSE(hc.has_value());
  EXPECT_EQ(hc.error().Message(), "zxn: a HiColour screen is 12288 bytes; got 6912");
}

}  // namespace
}  // namespace zxn
