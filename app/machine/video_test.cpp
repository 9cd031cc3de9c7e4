/*
 * Checks the renderer registry and the pixels that the two built-in renderers decode. The picture
 * tests fill a bare screen and memory without a processor, decode them by renderer name and
 * compare pixels with palette colours worked out by hand. The standard renderer takes its colours
 * from the screen's attributes, the hi-colour one from the memory bank shown, so a test of the
 * latter has to fill both.
 */
#include "app/machine/video.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

constexpr RGBA kBlack{0, 0, 0, 255}, kBrightWhite{255, 255, 255, 255}, kWhite{200, 200, 200, 255};

TEST(Video, Lookup) {
  auto standard = LookupVideoRenderer("");
  ASSERT_TRUE(standard);
  EXPECT_EQ((*standard)->Name(), "");
  auto hi = LookupVideoRenderer("mode-timex-001-hicolour");
  ASSERT_TRUE(hi);
  EXPECT_EQ((*hi)->Name(), "mode-timex-001-hicolour");
  for (VideoRenderer* r : {*standard, *hi}) {
    EXPECT_EQ(r->Dimensions().width, 256);
    EXPECT_EQ(r->Dimensions().height, 192);
    const Margins m = r->BorderMargins();
    EXPECT_EQ((std::array{m.left, m.right, m.top, m.bottom}), (std::array{32, 32, 24, 32}));
  }
  auto missing = LookupVideoRenderer("mode-x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "no video renderer is registered for \"mode-x\" yet");
}

// The built-in renderers are added on the registry's first use, so the name is taken even if this
// test runs alone. The abort happens in the death test's child process and leaves this process's
// registry as it was.
TEST(VideoDeathTest, DuplicateRegistrationStops) {
  struct Again final : VideoRenderer {
    Margins BorderMargins() const override { return {}; }
    RGBAImage Decode(SpectrumMemory&, const SpectrumScreen&) const override { return {}; }
    PictureSize Dimensions() const override { return {}; }
    std::string_view Name() const override { return "mode-timex-001-hicolour"; }
  };
  EXPECT_DEATH(RegisterVideoRenderer(std::make_unique<Again>()),
               "RegisterVideoRenderer: \"mode-timex-001-hicolour\" already registered");
}

// The memory is constructed on the screen, so screen must stay declared before mem.
struct Machine {
  SpectrumScreen screen;
  std::unique_ptr<SpectrumMemory> mem = std::make_unique<SpectrumMemory>(screen);
};

RGBAImage decode(std::string_view renderer, Machine& m) {
  auto r = LookupVideoRenderer(renderer);
  EXPECT_TRUE(r);
  return (*r)->Decode(*m.mem, m.screen);
}

TEST(Video, AttributeColours) {
  struct Case {
    const char* name;
    u8 attribute;
    bool flashEnabled, tickTock;
    RGBA ink, paper;
  };
  // 0xC7 is flash, bright, paper 0 and ink 7, giving palette entries 15 for ink and 8 for paper.
  // They swap only when flash is enabled and in its swapped phase. 0x38 has no flash bit, so the
  // phase leaves it alone.
  const Case cases[] = {
      {"C7 steady phase", 0xC7, true, false, kBrightWhite, kBlack},
      {"C7 swapped phase", 0xC7, true, true, kBlack, kBrightWhite},
      {"C7 flash disabled", 0xC7, false, true, kBrightWhite, kBlack},
      {"38", 0x38, true, true, kBlack, kWhite},
      {"4A bright red on blue", 0x4A, true, false, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"2C green on cyan", 0x2C, true, false, {0, 200, 0, 255}, {0, 200, 200, 255}},
  };
  for (const Case& c : cases) {
    Machine m;
    m.screen.flashEnabled = c.flashEnabled;
    m.screen.flashTickTock = c.tickTock;
    m.screen.attributes[0] = c.attribute;
    m.screen.bitmap[0] = 0x80;  // only the top-left pixel is ink
    const RGBAImage img = decode("", m);
    ASSERT_EQ(img.width, 256);
    ASSERT_EQ(img.height, 192);
    EXPECT_EQ(img.At(0, 0), c.ink) << c.name;
    EXPECT_EQ(img.At(1, 0), c.paper) << c.name;
    EXPECT_EQ(img.At(7, 7), c.paper) << c.name;
  }
}

TEST(Video, StandardDecodeFollowsTheULALayout) {
  Machine m;
  m.screen.attributes.fill(0x07);                       // white ink on black
  m.screen.bitmap[screenBitmapOffset(191, 31)] = 0x01;  // bottom-right pixel
  // Column 3 starts at x = 24 and 0x40 is the second bit from the left, hence x = 25. Row 65 lies
  // in cell row 8, hence attribute 32 * 8 + 3. Paper stays black there, so only the two ink pixels
  // are counted.
  m.screen.bitmap[screenBitmapOffset(65, 3)] = 0x40;    // pixel (25, 65)
  m.screen.attributes[32 * 8 + 3] = 0x42;               // its cell: bright red ink
  const RGBAImage img = decode("", m);
  int inkPixels = 0;
  for (int y = 0; y < 192; y++)
    for (int x = 0; x < 256; x++) inkPixels += img.At(x, y) != kBlack;
  EXPECT_EQ(inkPixels, 2);
  EXPECT_EQ(img.At(255, 191), kWhite);
  EXPECT_EQ(img.At(25, 65), (RGBA{255, 0, 0, 255}));
}

TEST(Video, HicolourReadsColoursThroughMemory) {
  Machine m;
  for (int i = 0; i < kScreenBitmapSize; i++) m.screen.bitmap[i] = static_cast<u8>(i * 13);
  // One colour byte everywhere: the same as a standard picture of that attribute.
  for (u16 a = 0x6000; a < 0x7800; a++) m.mem->Write(a, 0x4E);
  m.screen.attributes.fill(0x4E);
  const RGBAImage hi = decode("mode-timex-001-hicolour", m);
  EXPECT_EQ(hi.pixels, decode("", m).pixels);
  // Each 8-pixel row of a cell has its own colours.
  m.mem->Write(static_cast<u16>(0x6000 + screenBitmapOffset(9, 2)), 0x38);
  const RGBAImage changed = decode("mode-timex-001-hicolour", m);
  // Row 9, column 2 is bitmap offset 290, which holds the low byte of 290 * 13, 0xBA. Pixels 16,
  // 18, 19, 20 and 22 are therefore ink and the other three paper. Row 10 is in the same 8x8 cell
  // and must keep its colours.
  for (int x = 16; x < 24; x++) {
    const bool ink = (m.screen.bitmap[screenBitmapOffset(9, 2)] >> (7 - (x - 16))) & 1;
    EXPECT_EQ(changed.At(x, 9), ink ? kBlack : kWhite) << x;
    EXPECT_EQ(changed.At(x, 10), hi.At(x, 10)) << x;
  }
}

}  // namespace
}  // namespace tarvo
