/*
 * Checks the steps that turn pictures into GIF bytes. fitFrame brings a picture to a given size,
 * medianCut and gifPalette bring the colours down to 256 at most, and encodeGIF makes the whole
 * file. The first three are called directly on pictures or lists built so that position and colour
 * count can be told from the result. The output of encodeGIF is decoded again by readGIF, which
 * relies on giflib and not on the encoder.
 */
#include "app/capture/gif.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/capture/gif_testing.hpp"

namespace tarvo {
namespace {

constexpr u32 kBlack = 0x000000;

// A picture whose pixel (x, y) is (x, y, 7).
RGBAImage gradient(int w, int h) {
  RGBAImage p(w, h);
  for (int y = 0; y < h; y++) {
    // Blue is 7 everywhere so that pixel (0, 0) is 0x000007 and cannot be mistaken for black
    // padding. The casts keep positions distinct up to 256 pixels on an axis.
    for (int x = 0; x < w; x++) p.Set(x, y, {static_cast<u8>(x), static_cast<u8>(y), 7, 255});
  }
  return p;
}

RGBAImage filled(int w, int h, u32 rgb) {
  RGBAImage p(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      p.Set(x, y, {static_cast<u8>(rgb >> 16), static_cast<u8>(rgb >> 8), static_cast<u8>(rgb), 255});
    }
  }
  return p;
}

u32 rgbAt(const RGBAImage& p, int x, int y) {
  const RGBA c = p.At(x, y);
  return u32{c.r} << 16 | u32{c.g} << 8 | c.b;
}

// Packs the colour that gradient puts at (x, y): grad(2, 1) is 0x020107.
constexpr u32 grad(int x, int y) { return static_cast<u32>(x) << 16 | static_cast<u32>(y) << 8 | 7; }

TEST(FitFrame, ScalesExactlyOrCentres) {
  struct Sample {
    int x, y;
    u32 want;
  };
  struct Case {
    const char* name;
    int sw, sh, w, h;
    std::vector<Sample> samples;
  };
  // 2 x 2 fills 4 x 6 by doubling x and tripling y. 3 x 2 has no whole multiple in 7 x 5, so it is
  // placed at (7 - 3) / 2 = 2 and (5 - 2) / 2 = 1, the half pixel dropped.
  const Case cases[] = {
      {"same size", 4, 3, 4, 3, {{0, 0, grad(0, 0)}, {3, 2, grad(3, 2)}}},
      {"centred at scale 1 with 32 black on each side",
       256,
       192,
       320,
       256,
       {{31, 31, kBlack}, {32, 32, grad(0, 0)}, {287, 223, grad(255, 191)}, {288, 224, kBlack}, {319, 255, kBlack}}},
      {"doubled to fill",
       256,
       192,
       512,
       384,
       {{0, 0, grad(0, 0)}, {1, 1, grad(0, 0)}, {2, 3, grad(1, 1)}, {511, 383, grad(255, 191)}}},
      {"scales apart in x and y", 2, 2, 4, 6, {{1, 2, grad(0, 0)}, {2, 3, grad(1, 1)}, {3, 5, grad(1, 1)}}},
      {"no exact multiple: centred, fractions dropped",
       3,
       2,
       7,
       5,
       {{1, 0, kBlack}, {2, 1, grad(0, 0)}, {4, 2, grad(2, 1)}, {5, 2, kBlack}}},
      {"no picture: all black", 0, 0, 3, 3, {{0, 0, kBlack}, {2, 2, kBlack}}},
  };
  for (const Case& c : cases) {
    const RGBAImage out = fitFrame(gradient(c.sw, c.sh), c.w, c.h);
    ASSERT_EQ(out.width, c.w) << c.name;
    ASSERT_EQ(out.height, c.h) << c.name;
    for (const Sample& s : c.samples) EXPECT_EQ(rgbAt(out, s.x, s.y), s.want) << c.name << " at " << s.x << "," << s.y;
    // Byte 3 of each pixel is its alpha, and the black padding must be opaque too.
    for (size_t i = 3; i < out.pixels.size(); i += 4) ASSERT_EQ(out.pixels[i], 255) << c.name;
  }
}

TEST(MedianCut, Boxes) {
  struct Case {
    const char* name;
    std::vector<colourCount> colours;
    int target;
    std::vector<std::vector<u32>> want;  // the colours of each box, in order
  };
  // With four colours and a target of 3, the first cut gives {1, 2} and {3, 4}; the tie goes to
  // the earlier box, whose right half {2} is appended last. In the green case, green and blue both
  // span 0 to 0xF0 and green is taken; the two colours without green come out lower value first.
  const Case cases[] = {
      {"a first colour holding more than half is cut right after it",
       {{0x100000, 10}, {0x200000, 1}, {0x300000, 1}},
       2,
       {{0x100000}, {0x200000, 0x300000}}},
      {"equal counts cut at the middle",
       {{0x000010, 1}, {0x000020, 1}, {0x000030, 1}, {0x000040, 1}},
       2,
       {{0x000010, 0x000020}, {0x000030, 0x000040}}},
      {"a last colour holding almost all keeps one colour on the left",
       {{0x000001, 1}, {0x000002, 1}, {0x000003, 100}},
       2,
       {{0x000001, 0x000002}, {0x000003}}},
      {"the widest channel orders the box: green here",
       {{0x0A0000, 1}, {0x000050, 1}, {0x005000, 1}, {0x0000F0 | 0x00F000, 1}},
       2,
       {{0x000050, 0x0A0000}, {0x005000, 0x00F0F0}}},
      {"the biggest box is cut next, new boxes go last",
       {{0x000001, 1}, {0x000002, 1}, {0x000003, 1}, {0x000004, 1}},
       3,
       {{0x000001}, {0x000003, 0x000004}, {0x000002}}},
      {"no box of two colours left: fewer boxes than asked",
       {{0x000001, 1}, {0x000002, 1}},
       5,
       {{0x000001}, {0x000002}}},
  };
  for (const Case& c : cases) {
    // medianCut reorders the list it is given, and a box is a start and a count in that new order,
    // so the boxes must be read back through the same copy.
    std::vector<colourCount> list = c.colours;
    const std::vector<colourBox> boxes = medianCut(list, c.target);
    std::vector<std::vector<u32>> got;
    for (const colourBox& b : boxes) {
      std::vector<u32> box;
      for (size_t i = b.start; i < b.start + b.count; i++) box.push_back(list[i].rgb);
      got.push_back(box);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Frames holding n distinct colours, colour i on i + 1 pixels.
std::vector<RGBAImage> colourFrames(int n) {
  int pixels = 0;
  // The single row holds 1 + 2 + ... + n pixels, 32896 for 256 colours. The unequal counts let a
  // test tell a weighted mean from a plain one.
  for (int i = 0; i < n; i++) pixels += i + 1;
  RGBAImage p(pixels, 1);
  int x = 0;
  for (int i = 0; i < n; i++) {
    // The odd factor keeps the colours distinct after the wrap at 24 bits: colour 254 becomes
    // 0x00FEF6 and colour 256 becomes 0x030500.
    const u32 rgb = static_cast<u32>(i) * 0x010305u % 0x1000000u;
    for (int k = 0; k <= i; k++)
      p.Set(x++, 0, {static_cast<u8>(rgb >> 16), static_cast<u8>(rgb >> 8), static_cast<u8>(rgb), 255});
  }
  return {p};
}

TEST(GIFPalette, ExactUpTo256ColoursSortedByValue) {
  const auto frames = colourFrames(256);
  const GIFPalette pal = gifPalette(frames);
  std::set<u32> distinct;
  for (int x = 0; x < frames[0].width; x++) distinct.insert(rgbAt(frames[0], x, 0));
  ASSERT_EQ(distinct.size(), 256u);
  EXPECT_EQ(pal.colours, std::vector<u32>(distinct.begin(), distinct.end()));
  for (u32 c : distinct) EXPECT_EQ(pal.colours[pal.index.at(c)], c);
}

TEST(GIFPalette, MoreThan256ColoursAreAveragedByCount) {
  const auto frames = colourFrames(257);
  const GIFPalette pal = gifPalette(frames);
  ASSERT_EQ(pal.colours.size(), 256u);
  // Each entry is the count-weighted mean of the colours mapped to it.
  std::map<u8, std::array<u64, 4>> sums;  // r, g, b, count
  for (int x = 0; x < frames[0].width; x++) {
    const u32 c = rgbAt(frames[0], x, 0);
    auto& s = sums[pal.index.at(c)];
    s[0] += c >> 16, s[1] += c >> 8 & 0xFF, s[2] += c & 0xFF, s[3]++;
  }
  // 257 colours use all 256 entries, so exactly one entry stands for two colours and the others
  // must keep theirs unchanged.
  ASSERT_EQ(sums.size(), 256u);
  for (const auto& [i, s] : sums) {
    const u32 mean = static_cast<u32>(s[0] / s[3] << 16 | s[1] / s[3] << 8 | s[2] / s[3]);
    EXPECT_EQ(pal.colours[i], mean) << int{i};
  }
}

TEST(EncodeGIF, NoFrames) {
  auto b = encodeGIF({}, 4);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message(), "there are no frames to make a GIF of");
}

TEST(EncodeGIF, OneGlobalTableLoopingFramesOfOneDelay) {
  auto b = encodeGIF({filled(8, 4, 0xFF0000), filled(8, 4, 0x00FF00), filled(8, 4, 0x0000FF)}, 6);
  ASSERT_TRUE(b.has_value());
  auto g = test::readGIF(*b);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 8);
  EXPECT_EQ(g->height, 4);
  ASSERT_TRUE(g->hasGlobalTable);
  // A count of 0 means looping without end. Without a loop block the optional would be empty and
  // this check would fail.
  EXPECT_EQ(g->loops, 0);
  ASSERT_EQ(g->images.size(), 3u);
  const u32 want[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (size_t i = 0; i < 3; i++) {
    const auto& im = g->images[i];
    EXPECT_EQ(im.delay, 6);
    // readGIF leaves disposal at -1 and transparent at -2 when an image has no control block, so
    // these checks also prove that there is one.
    EXPECT_EQ(im.disposal, DISPOSAL_UNSPECIFIED);
    EXPECT_EQ(im.transparent, NO_TRANSPARENT_COLOR);
    EXPECT_FALSE(im.localTable);
    EXPECT_EQ(im.left, 0);
    EXPECT_EQ(im.width, 8);
    EXPECT_EQ(g->colour(i, 7, 3), want[i]);
  }
}

TEST(EncodeGIF, FramesOfTwoSizesShareTheLargest) {
  // A 256 x 192 picture of grey with a red top left and a green bottom right pixel.
  RGBAImage small = filled(256, 192, 0x404040);
  small.Set(0, 0, {255, 0, 0, 255});
  small.Set(255, 191, {0, 255, 0, 255});
  struct Sample {
    int x, y;
    u32 want;
  };
  struct Case {
    const char* name;
    int w2, h2;                   // the second frame's size
    std::vector<Sample> samples;  // of the first frame in the GIF
  };
  // 320 is no multiple of 256, so the small picture starts at (32, 32) and its last pixel (255,
  // 191) lands on (287, 223). At 512 x 384 a pixel covers two by two, so (510, 382) shows that
  // same last pixel.
  const Case cases[] = {
      {"centred on black, 32 columns and rows each side",
       320,
       256,
       {{31, 31, kBlack}, {32, 32, 0xFF0000}, {287, 223, 0x00FF00}, {288, 224, kBlack}, {33, 32, 0x404040}}},
      {"scaled by two", 512, 384, {{0, 0, 0xFF0000}, {1, 1, 0xFF0000}, {2, 2, 0x404040}, {510, 382, 0x00FF00}}},
  };
  for (const Case& c : cases) {
    auto b = encodeGIF({small, filled(c.w2, c.h2, 0xFFFFFF)}, 4);
    ASSERT_TRUE(b.has_value()) << c.name;
    auto g = test::readGIF(*b);
    ASSERT_TRUE(g.has_value()) << c.name;
    EXPECT_EQ(g->width, c.w2) << c.name;
    EXPECT_EQ(g->height, c.h2) << c.name;
    ASSERT_EQ(g->images.size(), 2u);
    EXPECT_EQ(g->images[0].width, c.w2) << c.name;
    for (const Sample& s : c.samples) EXPECT_EQ(g->colour(0, s.x, s.y), s.want) << c.name << " " << s.x << "," << s.y;
    EXPECT_EQ(g->colour(1, 0, 0), 0xFFFFFFu) << c.name;
  }
}

}  // namespace
}  // namespace tarvo
