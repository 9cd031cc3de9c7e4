// The Next's frame compositor: layer orders, the fallback and border
// colours, stencil mode, progressive composition against the beam, and
// golden frames made from register and memory scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "app/next/video_testing.hpp"
#include "base/file.hpp"

namespace tarvo {
namespace {

using R = PictureRig;

const RGBA kRed = rgbaOf8(0xE0), kGreen = rgbaOf8(0x1C), kBlue = rgbaOf8(0x03), kWhite = rgbaOf8(0xB6);

// Layer 2 at 256x192 filled with index 1 (red); a 16x16 sprite of index 1
// (green) at frame (96, 96); the ULA's paper white. Only the ULA is on.
void threeLayers(PictureRig& r) {
  r.paletteEntry(kPalLayer2, 1, 0xE0);
  r.paletteEntry(kPalSprites, 1, 0x1C);
  for (int page = 16; page < 22; page++)
    for (int off = 0; off < 8192; off++) r.nx.memory.pageWrite(page, off, 1);
  r.m->io.WritePort(0x303B, 0);
  for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, 1);
  for (u8 b : {96, 96, 0, 0x80}) r.m->io.WritePort(0x0057, b);
  r.m->screen.attributes.fill(0x38);
}

TEST(NextCompositor, LayerOrders) {
  // Top first, for register 0x15 bits 4-2.
  const struct {
    int order;
    std::array<char, 3> layers;
  } cases[] = {{0, {'S', 'L', 'U'}}, {1, {'L', 'S', 'U'}}, {2, {'S', 'U', 'L'}}, {3, {'L', 'U', 'S'}},
               {4, {'U', 'S', 'L'}}, {5, {'U', 'L', 'S'}}, {6, {'U', 'S', 'L'}}, {7, {'U', 'S', 'L'}}};
  const std::map<char, RGBA> colour = {{'S', kGreen}, {'L', kRed}, {'U', kWhite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    PictureRig r;
    threeLayers(r);
    r.reg(0x4A, 0x03);
    bool sprites = true, layer2 = true, ula = true;
    for (char hide : c.layers) {
      r.reg(0x15, static_cast<u8>(c.order << 2 | (sprites ? 1 : 0)));
      r.reg(0x69, layer2 ? 0x80 : 0);
      r.reg(0x68, ula ? 0 : 0x80);
      EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), colour.at(hide)) << hide;
      (hide == 'S' ? sprites : hide == 'L' ? layer2 : ula) = false;
    }
    r.reg(0x15, static_cast<u8>(c.order << 2));
    r.reg(0x69, 0);
    r.reg(0x68, 0x80);
    EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), kBlue) << "the fallback colour";
  }
}

TEST(NextCompositor, EveryLayerTransparentShowsTheFallback) {
  PictureRig r;
  r.reg(0x68, 0x80);
  r.reg(0x4A, 0x1C);
  const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 2);
  ASSERT_EQ(f.width, 320);
  for (auto [x, y] : {std::pair{0, 0}, {319, 255}, {160, 128}, {31, 200}}) EXPECT_EQ(f.At(x, y), kGreen);
}

TEST(NextCompositor, TransparentBorderShowsTheLayersBelow) {
  PictureRig r;
  threeLayers(r);
  r.reg(0x70, 0x10);  // Layer 2 at 320x256 covers the border
  r.reg(0x69, 0x80);
  r.clipWindow(0, 0, 255, 0, 255);
  r.reg(0x15, 0x02 | 0x01 | 4 << 2);  // sprites over the border, the ULA on top
  for (u8 b : {0, 0, 0, 0x80}) r.m->io.WritePort(0x0057, b);  // sprite 1 at the frame's corner
  const struct {
    u8 transparency;
    int x, y;
    RGBA want;
  } cases[] = {
      {0xE3, 0, 0, rgbaOf8(0x00)},  // border 0 is ULA entry 16, black
      {0xE3, 20, 0, rgbaOf8(0x00)},
      {0x00, 0, 0, kGreen},
      {0x00, 20, 0, kRed},
      {0x00, 100, 100, kWhite},
  };
  for (const auto& c : cases) {
    r.reg(0x14, c.transparency);
    EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(c.x, c.y), c.want)
        << std::hex << int(c.transparency) << " " << std::dec << c.x << "," << c.y;
  }
  // The border's colour follows the border value and ULANext.
  r.reg(0x14, 0xE3);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 2).At(20, 0), r.v.ulaColour(18));
  r.reg(0x43, 0x01);
  r.paletteEntry(kPalULA, 130, 0x1F);
  r.reg(0x43, 0x01);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 2).At(20, 0), rgbaOf8(0x1F));
}

TEST(NextCompositor, StencilKeepsWhereBothAreOpaque) {
  PictureRig r;
  r.m->screen.attributes.fill(0x38);  // white paper
  r.reg(0x4A, 0x03);
  r.reg(0x6B, 0xA0);  // tilemap without attributes: tile 0 everywhere
  r.reg(0x6E, 0x20);
  r.reg(0x6F, 0x30);
  for (int b = 0; b < 32; b++) r.bank5(0x3000 + b, 0x1F);  // pixel 0 green (0x1C | 1), pixel 1 transparent
  r.reg(0x4C, 0x0F);
  r.reg(0x6C, 0x10);
  r.reg(0x68, 0x01);
  const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 0);
  const RGBA green = rgbaOf8(0x11);
  EXPECT_EQ(f.At(32, 32), (RGBA{u8(kWhite.r & green.r), u8(kWhite.g & green.g), u8(kWhite.b & green.b), 255}));
  EXPECT_EQ(f.At(33, 32), kBlue) << "a transparent tile leaves nothing";
  r.reg(0x68, 0x00);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(32, 32), green);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(33, 32), kWhite);
}

TEST(NextRaster, IndexCountsARowPassedFrom288Units) {
  PictureRig r;
  const i64 line = 8 * 228;
  const struct {
    i64 ticks;
    int index;
  } cases[] = {
      {(63 + 10) * line + 287 * 4, 42 * 320}, {(63 + 10) * line + 288 * 4, 43 * 320},
      {(63 + 10) * line + 424 * 4, 43 * 320}, {(63 + 10) * line + 455 * 4, 43 * 320},
      {0, 0},                                 {(63 + 250) * line, kFramePixels},
      {(63 - 32) * line + 288 * 4, 320},
  };
  for (const auto& c : cases) EXPECT_EQ(r.v.rasterIndex(c.ticks), c.index) << c.ticks;
}

TEST(NextRaster, PassedRowsAreComposedOnceBeforePictureWrites) {
  PictureRig r;
  r.startFrame();
  r.at(R::lineT(10, 150));
  r.reg(0x7F, 1);  // not a picture register
  EXPECT_EQ(r.v.raster.done, 0);
  r.reg(0x4A, 0x1C);
  EXPECT_EQ(r.v.raster.done, 43 * 320);
  r.at(R::lineT(20, 150));
  r.m->io.WritePort(0x00FE, 0);  // the border does not change
  EXPECT_EQ(r.v.raster.done, 43 * 320);
  r.m->io.WritePort(0x00FE, 3);
  EXPECT_EQ(r.v.raster.done, 53 * 320);
  r.endFrame();
  r.at(R::lineT(30, 150));
  r.reg(0x4A, 0x03);
  EXPECT_EQ(r.v.raster.done, 53 * 320) << "nothing after the frame's end";
}

// The copper makes the ULA's black paper transparent at video line 96; a
// loading frame composes nothing as it runs, so the whole frame shows the
// later state.
TEST(NextRaster, CopperChangeInMidFrame) {
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading);
    PictureRig r;
    r.reg(0x4A, 0x1C);
    r.copperProgram({R::wait(96), R::move(0x14, 0x00)});
    r.reg(0x62, 0x40);
    if (loading)
      r.m->loadingFrame();
    else
      r.m->RunFrame();
    EXPECT_EQ(r.v.raster.done, loading ? 0 : 128 * 320);
    const RGBAImage f = r.frame();
    EXPECT_EQ(f.At(100, 127), loading ? kGreen : rgbaOf8(0x00));
    EXPECT_EQ(f.At(100, 128), kGreen);
    EXPECT_EQ(f.At(0, 0), loading ? kGreen : rgbaOf8(0x00));
    EXPECT_EQ(f.At(0, 255), kGreen);
  }
}

TEST(NextRaster, SwitchingTo640WidensTheComposedRows) {
  PictureRig r;
  threeLayers(r);
  r.reg(0x68, 0x80);
  r.reg(0x69, 0x80);
  r.startFrame();
  r.at(R::lineT(96));
  r.reg(0x70, 0x20);
  EXPECT_EQ(r.v.raster.img.width, 320);
  r.at(R::lineT(100));
  r.reg(0x4A, 0x03);
  EXPECT_EQ(r.v.raster.img.width, 640);
  EXPECT_EQ(r.v.raster.scale, 2);
  r.endFrame();
  const RGBAImage f = r.frame();
  ASSERT_EQ(f.width, 640);
  EXPECT_EQ(f.At(200, 100), kRed);  // 256x192 rows, each pixel doubled
  EXPECT_EQ(f.At(201, 100), kRed);
  EXPECT_EQ(f.At(200, 150), rgbaOf8(0x00));  // 640x256 rows: nibbles 0 and 1
  EXPECT_EQ(f.At(201, 150), kRed);
}

// ---- golden frames ----

// A picture as text: "w h", one line per colour ("c RRGGBBAA"), then one
// line per row: runs ("12c"), or "=" for a row like the one above.
std::string encode(const RGBAImage& pic) {
  constexpr std::string_view kNames = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::map<u32, char> names;
  std::ostringstream rows;
  std::string previous;
  for (int y = 0; y < pic.height; y++) {
    std::ostringstream line;
    int run = 0;
    char last = 0;
    for (int x = 0; x <= pic.width; x++) {
      char c = 0;
      if (x < pic.width) {
        const RGBA p = pic.At(x, y);
        const u32 key = u32(p.r) << 24 | u32(p.g) << 16 | u32(p.b) << 8 | p.a;
        auto it = names.find(key);
        if (it == names.end()) {
          if (names.size() == kNames.size()) return "more colours than a golden picture holds";
          it = names.emplace(key, kNames[names.size()]).first;
        }
        c = it->second;
      }
      if (c == last) {
        run++;
        continue;
      }
      if (run > 0) line << run << last;
      last = c;
      run = 1;
    }
    rows << (line.str() == previous ? "=" : line.str()) << '\n';
    previous = line.str();
  }
  std::ostringstream out;
  out << pic.width << ' ' << pic.height << '\n';
  for (const auto& [key, c] : names) out << c << ' ' << fmt::format("{:08X}", key) << '\n';
  out << rows.str();
  return out.str();
}

// Compares pic with the golden file; TARVO_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const RGBAImage& pic, const std::string& name) {
  const std::string path = std::string(TARVO_TESTDATA_DIR) + "/" + name;
  const std::string got = encode(pic);
  if (std::getenv("TARVO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path) << got;
    return;
  }
  auto want = ReadFile(path, 1 << 20);
  ASSERT_TRUE(want.has_value()) << path;
  EXPECT_EQ(got, std::string(want->begin(), want->end())) << name;
}

// A scene of all four layers: the ULA's bars and paper stripes, a row of
// tiles over it (one below the ULA), Layer 2 blocks behind with transparent
// gaps, two sprites (one doubled, one rotated) with a transparent diagonal.
void fourLayerScene(PictureRig& r) {
  for (int i = 0; i < 768; i++) r.bank5(6144 + i, static_cast<u8>(((i / 64) % 4) << 3 | 2));
  for (int i = 0; i < 6144; i += 4) r.bank5(i, 0xFF);
  r.reg(0x6B, 0x80);
  r.reg(0x6E, 0x20);
  r.reg(0x6F, 0x30);
  for (int n = 0; n < 40; n++) {
    r.bank5(0x2000 + 2 * (40 * 3 + n), static_cast<u8>(1 + n % 2));
    r.bank5(0x2000 + 2 * (40 * 3 + n) + 1, static_cast<u8>(n == 5 ? 0x01 : (n % 4) << 3));
  }
  for (int t = 1; t < 3; t++)
    for (int b = 0; b < 32; b++) r.bank5(0x3000 + 32 * t + b, static_cast<u8>(b % 4 == 0 ? 0x00 : t * 0x33));
  r.reg(0x4C, 0x00);  // tile 0, all zeros, is transparent
  r.reg(0x69, 0x80);
  for (int i = 0; i < 4; i++) r.paletteEntry(kPalLayer2, i, static_cast<u8>(0x24 + 0x49 * i));
  r.paletteEntry(kPalLayer2, 3, 0xE3);
  for (int y = 0; y < 192; y++)
    for (int x = 0; x < 256; x++)
      r.nx.memory.pageWrite(16 + (y * 256 + x) / 8192, (y * 256 + x) % 8192, static_cast<u8>((x / 32 + y / 48) % 4));
  r.m->io.WritePort(0x303B, 0);
  for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, static_cast<u8>(i % 16 == i / 16 ? 0xE3 : 0x20 + i / 64));
  for (int i = 0; i < 4; i++) {
    r.paletteEntry(kPalSprites, 0x20 + i, static_cast<u8>(0x1F + 0x20 * i));
    r.paletteEntry(kPalSprites, 0x30 + i, static_cast<u8>(0xF0 - 0x10 * i));
  }
  for (u8 b : {40, 60, 0x08, 0xC0, 0x0A}) r.m->io.WritePort(0x0057, b);  // X mirror, doubled
  for (u8 b : {200, 150, 0x12, 0x80}) r.m->io.WritePort(0x0057, b);      // rotated, palette offset 1
  r.reg(0x15, 0x01 | 1 << 2);
  r.reg(0x4A, 0x49);
}

TEST(NextGolden, FourLayers) {
  PictureRig r;
  fourLayerScene(r);
  expectGolden(r.v.ComposeNextFrame(nullptr, &r.m->screen, 5), "four_layers.txt");
}

TEST(NextGolden, WideTimexAndEightyColumns) {
  PictureRig r;
  fourLayerScene(r);
  r.m->io.WritePort(0x00FF, 0x06 | 3 << 3);  // high resolution, ink 3
  r.reg(0x6B, 0xC0);                           // 80 columns
  r.reg(0x15, 0x01 | 2 << 2);
  const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 1);
  ASSERT_EQ(f.width, 640);
  expectGolden(f, "wide.txt");
}

}  // namespace
}  // namespace tarvo
