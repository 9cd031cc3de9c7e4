// The window display's frames, drawn into a hidden window on SDL's software
// renderer and read back before the frame is shown, and its border switch.
#include "app/display/display_manager.hpp"

#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/log.hpp"

namespace tarvo {
namespace {

VideoRenderer* renderer(std::string_view name) {
  auto r = LookupVideoRenderer(name);
  EXPECT_TRUE(r.has_value());
  return r ? *r : nullptr;
}

RGBA pixelAt(const std::vector<u8>& pix, int w, int x, int y) {
  const u8* p = &pix[(size_t(y) * w + x) * 4];
  return {p[0], p[1], p[2], 255};
}

class DisplayFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = 640, .height = 512, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr) << "no window on this video driver";
    win->SetSize(640, 512);
    mem = std::make_unique<SpectrumMemory>(screen);
    io = std::make_unique<SpectrumIO>(mem.get(), nullptr);
    dm = NewDisplayManager(&screen);
    dm->SetSpectrumIO(io.get());
    dm->InitializeAfterWindow();
    ASSERT_TRUE(dm->borderTextureReady);
    ASSERT_TRUE(dm->gpuTexturesReady);
  }
  void TearDown() override {
    if (dm) dm->CleanupTextures();
  }
  // A picture of random pixels and colours (flash included), and random
  // hi-colour bytes at 0x6000.
  void fillScreen(unsigned seed) {
    std::mt19937 rng(seed);
    for (auto& b : screen.bitmap) b = u8(rng());
    for (auto& a : screen.attributes) a = u8(rng());
    for (int i = 0; i < kScreenBitmapSize; i++) mem->Write(u16(0x6000 + i), u8(rng()));
    screen.flashTickTock = true;
  }
  // Renders one frame and gives the w x h pixels at (x, y) as drawn, with the
  // machine's decoded picture of that same frame.
  std::vector<u8> renderAndRead(int x, int y, int w, int h, RGBAImage* decoded = nullptr) {
    std::vector<u8> got;
    dm->preEndDrawHook = [&] {
      got = win->ReadPixels(x, y, w, h);
      if (decoded) *decoded = dm->videoRenderer->Decode(*mem, screen);
    };
    dm->Render(false, *mem, screen, *io);
    dm->preEndDrawHook = nullptr;
    return got;
  }

  static inline std::unique_ptr<gfx::Window> win;
  SpectrumScreen screen;
  std::unique_ptr<SpectrumMemory> mem;
  std::unique_ptr<SpectrumIO> io;
  std::unique_ptr<DisplayManager> dm;
};

// At zoom 2 the picture is the decoded screen, each pixel a 2x2 square, at
// (64, 64) in a 640x512 border for the standard renderer and at (64, 48) in a
// 640x496 border for hi-colour; the GPU path and the decoded texture agree.
TEST_F(DisplayFrame, PictureAtZoomTwoMatchesTheDecodedScreen) {
  const struct {
    std::string_view renderer;
    bool gpu;
    int top;
    int height;
  } cases[] = {
      {"", true, 64, 512},
      {"", false, 64, 512},
      {"mode-timex-001-hicolour", true, 48, 496},
      {"mode-timex-001-hicolour", false, 48, 496},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "renderer \"" << c.renderer << "\" gpu " << c.gpu);
    fillScreen(7);
    dm->SetVideoRenderer(renderer(c.renderer));
    EXPECT_EQ(dm->targetWidth, 640);
    EXPECT_EQ(dm->targetHeight, c.height);
    dm->currentWidth = 640;
    dm->currentHeight = c.height;
    dm->isAnimating = false;
    win->SetSize(640, c.height);
    dm->borderColor = 6;
    dm->gpuTexturesReady = c.gpu;
    RGBAImage want;
    const auto got = renderAndRead(0, 0, 640, c.height, &want);
    ASSERT_EQ(got.size(), size_t(640) * c.height * 4);
    int bad = 0;
    for (int y = 0; y < c.height; y++) {
      for (int x = 0; x < 640; x++) {
        const bool inPicture = x >= 64 && x < 64 + 512 && y >= c.top && y < c.top + 384;
        const RGBA expect = inPicture ? want.At((x - 64) / 2, (y - c.top) / 2) : spectrumPalette[6];
        if (pixelAt(got, 640, x, y) != expect && bad++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " in picture " << inPicture;
        }
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

// A frame whose picture and border did not change uploads nothing and makes
// nothing: it is the clear and one copy of the frame. A changed attribute,
// or a border colour, is one upload.
TEST_F(DisplayFrame, AnUnchangedFrameIsOneCopyAndNoUpload) {
  fillScreen(5);
  screen.flashEnabled = false;  // the flash follows the clock
  dm->SetVideoRenderer(renderer(""));
  dm->currentWidth = 640;
  dm->currentHeight = 512;
  dm->isAnimating = false;
  dm->borderColor = 3;
  (void)renderAndRead(0, 0, 1, 1);
  const struct {
    const char* name;
    std::function<void()> change;
    u64 uploads;
  } cases[] = {
      {"nothing changed", [] {}, 0},
      {"an attribute", [&] { screen.attributes[100] ^= 0x3F; }, 1},
      {"the border colour", [&] { dm->borderColor = 4; }, 1},
      {"nothing changed again", [] {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const gfx::RenderCounts before = win->Counts();
    RGBAImage want;
    const auto got = renderAndRead(64, 64, 512, 384, &want);
    const gfx::RenderCounts& after = win->Counts();
    EXPECT_EQ(after.uploads - before.uploads, c.uploads);
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.targetSwitches, before.targetSwitches);
    EXPECT_EQ(after.draws - before.draws, 2u) << "the clear and the frame";
    ASSERT_EQ(got.size(), size_t(512) * 384 * 4);
    int bad = 0;
    for (int y = 0; y < 384; y++)
      for (int x = 0; x < 512; x++)
        if (pixelAt(got, 512, x, y) != want.At(x / 2, y / 2) && bad++ < 5) ADD_FAILURE() << x << "," << y;
    EXPECT_EQ(bad, 0);
  }
}

// The backdrop (the grey gradient, its lines and the picture's shadow) is
// painted into a texture once for a strip, a size and a picture's place, and
// then drawn in one copy; once it has held still for a few frames it is read
// back into a plain texture, drawn from then on. Its pixels are those of
// painting it directly (as a frame drawn into a texture of its own does).
TEST_F(DisplayFrame, TheBackdropIsPaintedOnceAndThenCopied) {
  auto target = gfx::Texture::Target(640, 512);
  ASSERT_TRUE(target);
  const struct {
    const char* name;
    i64 top;
    gfx::RectF picture;
    bool painted;
    u64 targetSwitches;  // 2 to paint the texture, 2 more to make it, 2 to read it back
    i64 heldBefore = 0;  // frames drawn the same before the one measured
    bool plain = false;  // drawn from the plain copy
  } cases[] = {
      {"a strip and a picture", 40, {100, 120, 320, 240}, true, 4},
      {"the same again", 40, {100, 120, 320, 240}, false, 0},
      {"held still long enough to be read back", 40, {100, 120, 320, 240}, false, 2, kStillFrames - 2, true},
      {"the same again, from the plain copy", 40, {100, 120, 320, 240}, false, 0, 0, true},
      {"the picture moved", 40, {110, 120, 320, 240}, true, 2},
      {"no picture and no strip", 0, {0, 0, 0, 0}, true, 2},
      {"the same again", 0, {0, 0, 0, 0}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const gfx::RectF& p = c.picture;
    gfx::BeginTextureMode(*target);
    dm->drawFrame(c.top, 640, 512, p.x, p.y, p.w, p.h, 1);
    const auto want = win->ReadPixels(0, 0, 640, 512);
    gfx::EndTextureMode();
    for (i64 i = 0; i < c.heldBefore; i++) {
      win->BeginFrame();
      dm->drawFrame(c.top, 640, 512, p.x, p.y, p.w, p.h, 1);
    }
    win->BeginFrame();
    const gfx::RenderCounts before = win->Counts();
    dm->drawFrame(c.top, 640, 512, p.x, p.y, p.w, p.h, 1);
    const gfx::RenderCounts& after = win->Counts();
    EXPECT_EQ(after.targetSwitches - before.targetSwitches, c.targetSwitches);
    EXPECT_EQ(dm->fit.backdrop.plain.Ready(), c.plain);
    if (!c.painted) {
      EXPECT_EQ(after.draws - before.draws, 1u) << "one copy";
    }
    if (!c.painted && c.targetSwitches == 0) {
      EXPECT_EQ(after.textures, before.textures);
    }
    const auto got = win->ReadPixels(0, 0, 640, 512);
    ASSERT_EQ(got.size(), want.size());
    int bad = 0;
    for (size_t i = 0; i < got.size(); i += 4)
      if ((got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2]) && bad++ < 3)
        ADD_FAILURE() << "pixel " << (i / 4) % 640 << "," << (i / 4) / 640 << ": " << int(got[i]) << " "
                      << int(got[i + 1]) << " " << int(got[i + 2]) << " for " << int(want[i]) << " " << int(want[i + 1])
                      << " " << int(want[i + 2]);
    EXPECT_EQ(bad, 0);
  }
}

// While the window's size is on its way to the picture's, the border rows
// stretch over the window and the picture is at the zoom's size in its place.
TEST_F(DisplayFrame, APictureOnItsWayToItsSizeKeepsItsZoom) {
  fillScreen(9);
  dm->SetVideoRenderer(renderer(""));
  dm->currentWidth = 600;
  dm->currentHeight = 480;
  dm->isAnimating = true;
  dm->borderColor = 2;
  RGBAImage want;
  const auto got = renderAndRead(0, 0, 640, 512, &want);
  ASSERT_EQ(got.size(), size_t(640) * 512 * 4);
  EXPECT_EQ(pixelAt(got, 640, 5, 5), spectrumPalette[2]);
  EXPECT_EQ(pixelAt(got, 640, 595, 475), spectrumPalette[2]);
  EXPECT_EQ(pixelAt(got, 640, 620, 500), (RGBA{0, 0, 0, 255})) << "outside the current size";
  int bad = 0;
  for (int y = 0; y < 384; y++)
    for (int x = 0; x < 512; x++)
      if (pixelAt(got, 640, 64 + x, 64 + y) != want.At(x / 2, y / 2) && bad++ < 5) ADD_FAILURE() << x << "," << y;
  EXPECT_EQ(bad, 0);
}

// Colours 2, 5, 2 at a quarter, half and three quarters of the frame after
// colour 1 at its start: bands of 64 texture rows (128 window rows at zoom 2)
// in 1, 2, 5, then 1 again from the second pass.
TEST_F(DisplayFrame, ANextRestoreDropsTheSpriteCacheAndTheLayer2Textures) {
  const std::vector<u8> pix(4, 0xFF);
  for (u8 i = 0; i < 3; i++) {
    auto t = gfx::Texture::FromRGBA(1, 1, pix);
    ASSERT_TRUE(t.has_value());
    dm->spriteGPUCache.entries[{i, 0}].texture = std::move(*t);
  }
  dm->layer2ColourGPU.clear();
  for (int i = 0; i < 256; i++) {
    auto t = gfx::Texture::FromRGBA(1, 1, pix);
    ASSERT_TRUE(t.has_value());
    dm->layer2ColourGPU.push_back(std::move(*t));
  }
  dm->layer2ColourGPUReady = true;
  NextRestoreAware* aware = dm.get();
  aware->afterNextRestore();
  EXPECT_TRUE(dm->spriteGPUCache.entries.empty());
  EXPECT_FALSE(dm->layer2ColourGPUReady);
  ASSERT_EQ(dm->layer2ColourGPU.size(), 256u);
  for (const gfx::Texture& t : dm->layer2ColourGPU) EXPECT_FALSE(t.Valid());
}

TEST_F(DisplayFrame, BorderStripesFollowTheFrame) {
  dm->SetVideoRenderer(renderer(""));
  dm->currentHeight = dm->targetHeight;
  dm->isAnimating = false;
  const u64 origin = 1000000;
  const std::vector<BorderChange> changes = {
      {origin, 1}, {origin + 17472, 2}, {origin + 34944, 5}, {origin + 52416, 2}};
  dm->SetBorderChanges(changes, origin, 69888, {224, 64});
  dm->borderColor = 1;
  const auto got = renderAndRead(10, 0, 1, 512);
  ASSERT_EQ(got.size(), size_t(512) * 4);
  // The texture's rows from line 32, twice enlarged: lines 78, 156 and 234
  // (rows 46, 124 and 202, window rows 92, 248 and 404) are the first drawn
  // after each change. The stretch may move an edge by a row or two.
  const struct {
    int y;
    int colour;
  } rows[] = {{0, 1}, {89, 1}, {96, 2}, {245, 2}, {252, 5}, {401, 5}, {408, 2}, {511, 2}};
  for (const auto& r : rows) EXPECT_EQ(pixelAt(got, 1, 0, r.y), spectrumPalette[r.colour]) << "row " << r.y;
}

// Programs on a 48K machine that draws through this display: the border is
// what the beam drew. Column 10 of the window (the left border), all rows.
TEST_F(DisplayFrame, BorderOfProgramsOnA48K) {
  RomFolder roms;
  const struct {
    const char* name;
    std::vector<u8> code;
    int frames;
    int redRows, greenRows;  // of the window's 512, twice the texture's
  } cases[] = {
      // Black right after each frame's interrupt, red at about T-state
      // 40,000 (line 179, texture row 147): the lower 109 of 256 rows red.
      {"red once a frame at T-state 40,000",
       {0x76,              // 8000 loop:  HALT
        0xAF,              // 8001        XOR A
        0xD3, 0xFE,        // 8002        OUT (0xFE),A
        0x01, 0xFF, 0x05,  // 8004        LD BC,1535
        0x0B,              // 8007 delay: DEC BC
        0x78,              // 8008        LD A,B
        0xB1,              // 8009        OR C
        0x20, 0xFB,        // 800A        JR NZ,delay
        0x3E, 0x02,        // 800C        LD A,2
        0xD3, 0xFE,        // 800E        OUT (0xFE),A
        0x18, 0xEE},       // 8010        JR loop
       3,
       2 * 109,
       0},
      // Green set once, as a test program shows "pass": the whole border.
      {"green set once", {0x3E, 0x04, 0xD3, 0xFE, 0x18, 0xFE}, 3, 0, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ModelMachine(roms, "48k");
    ASSERT_TRUE(m->SelectVideoRenderer("").has_value());
    m->SetDisplay(dm.get());
    dm->currentHeight = dm->targetHeight;
    dm->isAnimating = false;
    for (size_t i = 0; i < c.code.size(); i++) m->memory.Write(u16(0x8000 + i), c.code[i]);
    for (int i = 0; i <= 256; i++) m->memory.Write(u16(0x9000 + i), 0x91);
    m->memory.Write(0x9191, 0xFB);  // EI
    m->memory.Write(0x9192, 0xED);  // RETI
    m->memory.Write(0x9193, 0x4D);
    m->cpu.I = 0x90, m->cpu.IM = 2, m->cpu.PC = 0x8000;
    m->cpu.IFF1 = m->cpu.IFF2 = true;
    for (int f = 0; f < c.frames; f++) m->RunFrame();
    dm->borderColor = 0;  // the colour of the last change comes from the frame itself
    std::vector<u8> got;
    dm->preEndDrawHook = [&] { got = win->ReadPixels(10, 0, 1, 512); };
    dm->Render(false, m->memory, m->screen, m->io);
    dm->preEndDrawHook = nullptr;
    m->SetDisplay(nullptr);
    ASSERT_EQ(got.size(), size_t(512) * 4);
    int red = 0, green = 0, firstRed = -1;
    for (int y = 0; y < 512; y++) {
      const RGBA p = pixelAt(got, 1, 0, y);
      if (p == spectrumPalette[2] && firstRed < 0) firstRed = y;
      red += p == spectrumPalette[2];
      green += p == spectrumPalette[4];
    }
    EXPECT_NEAR(red, c.redRows, 4);
    EXPECT_EQ(green, c.greenRows);
    if (c.redRows > 0) {
      EXPECT_EQ(red, 512 - firstRed) << "one red band, to the bottom";
    }
  }
}

// A stopped machine's frame: the backdrop and the waiting figure, five times
// enlarged in a 512-high window and centred; no picture.
TEST_F(DisplayFrame, BlankFrameShowsBackdropAndFigure) {
  fillScreen(3);
  dm->SetVideoRenderer(renderer(""));
  std::vector<u8> got;
  dm->preEndDrawHook = [&] { got = win->ReadPixels(0, 0, 640, 512); };
  dm->RenderBlank();
  ASSERT_EQ(got.size(), size_t(640) * 512 * 4);
  // The figure stands in (260, 176, 120, 160); its shirt's sprite pixel (10, 18).
  EXPECT_EQ(pixelAt(got, 640, 260 + 10 * 5 + 2, 176 + 18 * 5 + 2), (RGBA{40, 110, 210, 255}));
  // Backdrop: the gradient's top row, and no colour of the picture at its place.
  const RGBA top = pixelAt(got, 640, 5, 0);
  EXPECT_NEAR(top.r, 51, 2);
  EXPECT_EQ(top.r, top.g);
  const RGBA corner = pixelAt(got, 640, 70, 70);
  EXPECT_EQ(corner.r, corner.b);
  EXPECT_LT(corner.r, 60);
}

// The backdrop of a 600-high area: five engraved lines, dark at rows 100,
// 200, ..., 500 and light just below, on a gradient from 51 down to 26.
TEST_F(DisplayFrame, BackdropLines) {
  win->SetSize(640, 600);
  win->BeginFrame();
  dm->drawFrame(0, 640, 600, 0, 0, 0, 0, 1);
  const auto col = win->ReadPixels(5, 0, 1, 600);
  ASSERT_EQ(col.size(), 600u * 4);
  const auto grey = [&](int y) { return int(col[size_t(y) * 4]); };
  EXPECT_NEAR(grey(0), 51, 1);
  EXPECT_NEAR(grey(599), 26, 1);
  for (int k = 1; k <= 5; k++) {
    const int y = 100 * k;
    // Black at alpha 71 and white at alpha 46 over the gradient.
    EXPECT_NEAR(grey(y), grey(y - 1) * (255 - 71) / 255, 1) << "dark line at " << y;
    EXPECT_NEAR(grey(y + 1), grey(y + 2) + (255 - grey(y + 2)) * 46 / 255, 1) << "light line at " << y + 1;
    EXPECT_NEAR(grey(y - 1), grey(y + 2), 1) << "only two rows per line";
  }
  win->EndFrame();
}

// A Next whose composed frame is a given picture.
struct PictureNext final : NextPortHooks {
  RGBAImage pic;
  std::optional<u8> readPortEarly(u16) override { return std::nullopt; }
  bool writePortEarly(u16, u8) override { return false; }
  u8 nextRegSelected() override { return 0; }
  void nextRegSelect(u8) override {}
  u8 nextRegReadSelected() override { return 0; }
  void nextRegWriteDirect(u8, u8) override {}
  void rasterBeforePortWrite(u16, u8) override {}
  void rasterFrameStart() override {}
  void nextLineIntFrameStart() override {}
  std::optional<u8> interruptVector() override { return std::nullopt; }
  bool NextFrame(RGBAImage& out, const VideoRenderer*, const SpectrumScreen*, u8) override {
    out = pic;
    return true;
  }
};

// A frame of w x 256 whose border is red and whose 256x192 area is green.
RGBAImage borderedFrame(int w) {
  const int s = w / 320;
  RGBAImage f(w, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < w; x++) {
      const bool inside = x >= 32 * s && x < 288 * s && y >= 32 && y < 224;
      f.Set(x, y, inside ? RGBA{0, 255, 0, 255} : RGBA{255, 0, 0, 255});
    }
  return f;
}

// A Next's frame fills the window below the reserved top bar: whole with the
// border, or only its 256x192 area; a frame of another size remakes the
// texture.
TEST_F(DisplayFrame, NextFrameBelowTheTopBar) {
  PictureNext next;
  io->next = &next;
  mem->SetNext(true);
  dm->reservedTopHeight = 16;
  const RGBA black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255};
  const struct {
    int width;
    bool border;
    RGBA top, corner, middle;
  } cases[] = {
      {320, true, black, red, green},
      {320, false, black, green, green},
      {640, true, black, red, green},
      {640, false, black, green, green},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " " << c.border);
    next.pic = borderedFrame(c.width);
    dm->showBorder = c.border;
    const auto got = renderAndRead(0, 0, 640, 512);
    ASSERT_EQ(got.size(), 640u * 512 * 4);
    EXPECT_EQ(pixelAt(got, 640, 320, 8), c.top);
    EXPECT_EQ(pixelAt(got, 640, 2, 18), c.corner);
    EXPECT_EQ(pixelAt(got, 640, 637, 509), c.corner);
    EXPECT_EQ(pixelAt(got, 640, 320, 264), c.middle);
    // With the border, the screen area starts a tenth of the way in.
    if (c.border) {
      EXPECT_EQ(pixelAt(got, 640, 66, 16 + 64), green);
    }
    EXPECT_EQ(dm->screenTexture.Width(), c.width);
  }
  io->next = nullptr;
}

TEST(DisplayManager, NewDisplayDefaults) {
  SpectrumScreen screen;
  auto dm = NewDisplayManager(&screen);
  EXPECT_EQ(dm->currentWidth, 640);
  EXPECT_EQ(dm->currentHeight, 496);
  EXPECT_TRUE(dm->showBorder);
  EXPECT_FALSE(dm->showFPS);
  EXPECT_TRUE(dm->borderStripesEnabled);
  EXPECT_EQ(dm->spriteGPUCache.capacity, 64);
}

// A renderer without a border.
class BorderlessRenderer final : public VideoRenderer {
 public:
  Margins BorderMargins() const override { return {0, 0, 0, 0}; }
  RGBAImage Decode(SpectrumMemory&, const SpectrumScreen&) const override { return RGBAImage(256, 192); }
  PictureSize Dimensions() const override { return {256, 192}; }
  std::string_view Name() const override { return "borderless"; }
};

TEST(DisplayManager, ToggleBorder) {
  std::vector<std::string> lines, notices;
  SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  SpectrumScreen screen;
  BorderlessRenderer borderless;
  const struct {
    std::string_view name;
    bool tiled;
    VideoRenderer* renderer;
    bool showAfter;
    i64 targetW, targetH;
    std::string line;
  } cases[] = {
      {"switchable", false, renderer(""), false, 512, 384, "Border: false"},
      {"tiled", true, renderer(""), true, 640, 512, "Border: a tiled layout shows every machine with its border"},
      {"no border", false, &borderless, true, 512, 384, "Border: this display mode has no border"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    notices.clear();
    auto dm = NewDisplayManager(&screen);
    dm->OnNotice = [&](std::string_view t) { notices.emplace_back(t); };
    dm->SetVideoRenderer(c.renderer);
    if (c.tiled) dm->tiles = [] {};
    if (c.tiled) dm->targetWidth = 640, dm->targetHeight = 512;
    dm->ToggleBorder();
    EXPECT_EQ(dm->showBorder, c.showAfter);
    EXPECT_EQ(dm->targetWidth, c.targetW);
    EXPECT_EQ(dm->targetHeight, c.targetH);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    // Only the refusals go to the notice hook.
    EXPECT_EQ(notices.size(), c.name == "switchable" ? 0u : 1u);
  }
  SetLogSink(nullptr);
}

}  // namespace
}  // namespace tarvo
