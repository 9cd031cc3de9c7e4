// The play button, the stop animation and the dock drawn by SDL's software
// renderer, checked by geometry and by colours at the middles of shapes.
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "app/deck/deck_testing.hpp"
#include "app/deck/dock_keep.hpp"
#include "app/deck/play_button.hpp"
#include "app/deck/stomp.hpp"
#include "gfx/draw.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "kovui/recording_renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

class DeckPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = 800, .height = 600, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override { ASSERT_NE(win, nullptr) << "no window on this video driver"; }
  static gfx::Color at(const std::vector<u8>& pix, int x, int y) {
    const u8* p = &pix[(size_t(y) * 800 + size_t(x)) * 4];
    return {p[0], p[1], p[2], 255};
  }
  static bool near(gfx::Color a, gfx::Color b, int tol = 2) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
  }
  static inline std::unique_ptr<gfx::Window> win;
};

TEST_F(DeckPixels, PlayButtonSquareAndIcon) {
  icon play{};
  for (int y = 4; y < 12; y++) play[size_t(y)].ink = play[size_t(y)].mask = 0x0FF0;  // an 8 x 8 block
  playButton b = newPlayButton({{"play", play}});
  kovui::Theme th;
  th.Panel = {20, 40, 60, 255};
  th.Text = {250, 200, 10, 255};
  th.DimText = {120, 120, 120, 255};
  win->Clear({100, 100, 100, 255});
  b.Draw(0, 24, 800, 576, th);
  const auto pix = win->ReadPixels(0, 0, 800, 600);
  // The icon: 8 x 8 cells of 9 pixels centred in the 144-pixel square at (328, 240).
  EXPECT_EQ(at(pix, 400, 312), (gfx::Color{250, 200, 10, 255}));
  EXPECT_EQ(at(pix, 364, 276), (gfx::Color{250, 200, 10, 255}));
  EXPECT_FALSE(near(at(pix, 362, 274), {250, 200, 10, 255}, 40));
  // Inside the square, off the icon: the panel colour, lightened at the top
  // and darkened at the bottom, never the background.
  const gfx::Color upper = at(pix, 345, 250), lower = at(pix, 345, 374);
  EXPECT_FALSE(near(upper, {100, 100, 100, 255}, 5));
  EXPECT_GT(upper.r, lower.r);
  EXPECT_LT(upper.b, 120);
  // Outside: untouched.
  EXPECT_EQ(at(pix, 300, 312), (gfx::Color{100, 100, 100, 255}));
  EXPECT_EQ(at(pix, 480, 312), (gfx::Color{100, 100, 100, 255}));
  b.Unload();
}

TEST_F(DeckPixels, StopAnimationAtRest) {
  auto tex = newStompTextures(embeddedStompImages());
  ASSERT_TRUE(tex->icon.Valid());
  FakeDeckClock clock;
  stompAnim a{nullptr, clock.Now(), {0, 0, 800, 600}};
  // 1.2 s: the ground has settled, the boot is on its way down.
  const double t = 1.2;
  const stompPose p = stompAt(t);
  ASSERT_FLOAT_EQ(p.ground, 1);
  win->Clear({120, 120, 120, 255});
  a.draw(tex.get(), clock.Now() + std::chrono::milliseconds(1200));
  const auto pix = win->ReadPixels(0, 0, 800, 600);
  stompSizes s;
  s.iconW = 23, s.iconH = 15, s.bootW = 25, s.bootH = 24, s.legW = 8, s.legH = 8;
  s.binW = s.binH = s.topW = s.topH = s.groundW = s.groundH = 16;
  s.surface = 9, s.legMid2 = 12;
  const stompFrame f = stompFrameAt(p, {0, 0, 800, 600}, s);
  // The darkening: 120 less 170/255 of it.
  EXPECT_TRUE(near(at(pix, 790, 5), {40, 40, 40, 255})) << int(at(pix, 790, 5).r);
  for (const stompDraw& d : f.draws) {
    if (d.piece == stompPiece::icon) {
      // The machine's body is black, its outline grey.
      EXPECT_EQ(at(pix, d.to.x + 3, d.to.y + 3), (gfx::Color{0, 0, 0, 255}));
    } else if (d.piece == stompPiece::outline) {
      EXPECT_EQ(at(pix, d.to.x, d.to.y + d.to.h / 2), (gfx::Color{150, 150, 150, 255}));
    } else if (d.piece == stompPiece::bin) {
      // Row 8, column 8 of the bin is paper: light grey.
      EXPECT_EQ(at(pix, d.to.x + 8 * 6 + 3, d.to.y + 8 * 6 + 3), (gfx::Color{200, 200, 200, 255}));
    } else if (d.piece == stompPiece::groundTop && d.to.x == 352) {
      // The surface line, light grey tinted by 191/255.
      EXPECT_TRUE(near(at(pix, d.to.x + 40, d.to.y + 9 * 6 + 3), {150, 150, 150, 255}));
    }
  }
  tex->unload();
  EXPECT_FALSE(tex->icon.Valid());
}

TEST_F(DeckPixels, DockPanelTilesAndAddIcon) {
  test::DeckFixture k;
  k.fill(2);
  kovui::RecordingRenderer r;
  kovui::Theme th;
  th.Panel = {30, 30, 90, 255};
  th.Border = {200, 200, 200, 255};
  th.SelFill = {0, 200, 0, 255};
  th.DimText = {120, 120, 120, 255};
  k.deck->show(true);
  k.clock.Advance(220ms);
  gfx::InputState none;
  k.deck->keys = &none;
  k.deck->Update(800, 600, r, false);
  ASSERT_EQ(k.deck->state, 2);
  win->Clear({0, 0, 0, 255});
  k.deck->Draw(r, 800, 600, th);
  const auto pix = win->ReadPixels(0, 0, 800, 600);
  const dockGeometry g = k.deck->layout(800, 600, r.LineHeight(1));
  // The panel where the layout puts it: its lower part is the panel colour.
  const gfx::RectF pn = g.panel;
  EXPECT_TRUE(near(at(pix, int(pn.x + 30), int(pn.y + pn.h - 6)), {30, 30, 90, 255}, 8));
  EXPECT_EQ(at(pix, int(pn.x) - 5, int(pn.y + pn.h / 2)), (gfx::Color{0, 0, 0, 255}));
  // The selected (front) tile has a 2-pixel frame in the selection colour.
  const gfx::RectF t0 = g.tiles[0];
  // (antialiased: the strongest pixel across the edge carries it).
  gfx::Color best{};
  for (int y = int(t0.y) - 2; y <= int(t0.y) + 2; y++)
    if (const gfx::Color c = at(pix, int(t0.x + t0.w / 2), y); c.g > best.g) best = c;
  EXPECT_TRUE(near(best, {0, 200, 0, 255}, 12)) << int(best.r) << "," << int(best.g) << "," << int(best.b);
  // The add icon is drawn through the renderer's FillRect, ink black and paper white.
  int ink = 0, paper = 0;
  for (const kovui::Call& c : r.calls)
    if (c.op == kovui::Op::FillRect) (c.c == kovui::Colour{0, 0, 0, 255} ? ink : paper)++;
  EXPECT_GT(ink, 0);
  EXPECT_GT(paper, 0);
  k.deck->Unload();
}

// The "New" tile's icon is drawn into a texture once and copied while its
// fills hold: the frame after the first draws it in one copy instead of a
// fill each, with the pixels of the fills drawn directly (as a dock drawn
// into a texture of its own draws them).
TEST_F(DeckPixels, TheNewIconIsCopiedFromATextureWhileItHolds) {
  test::DeckFixture k;
  k.fill(2);
  kovui::Theme th;
  th.Panel = {30, 30, 90, 255};
  th.Border = {200, 200, 200, 255};
  gfx::InputState none;
  k.deck->keys = &none;
  k.deck->show(true);
  k.clock.Advance(220ms);
  kovui::RecordingRenderer measure;
  k.deck->Update(800, 600, measure, false);
  ASSERT_EQ(k.deck->state, 2);
  kovuisdl::Renderer r;  // no face: text draws nothing
  auto target = gfx::Texture::Target(800, 600);
  ASSERT_TRUE(target);
  // Directly, into a texture: every fill of the icon is a draw.
  gfx::BeginTextureMode(*target);
  win->Clear({0, 0, 0, 255});
  const u64 start = win->Counts().draws;
  k.deck->Draw(r, 800, 600, th);
  const u64 direct = win->Counts().draws - start;
  // The colours only: a texture keeps an alpha of its own, the window none.
  const auto opaque = [](std::vector<u8> v) {
    for (size_t i = 3; i < v.size(); i += 4) v[i] = 255;
    return v;
  };
  const auto want = opaque(win->ReadPixels(0, 0, 800, 600));
  k.deck->Draw(measure, 800, 600, th);
  gfx::EndTextureMode();
  int fills = 0;
  for (const kovui::Call& c : measure.calls) fills += c.op == kovui::Op::FillRect && c.r.W > 0 && c.r.H > 0;
  ASSERT_GT(fills, 10);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    win->BeginFrame();
    win->Clear({0, 0, 0, 255});
    const gfx::RenderCounts before = win->Counts();
    k.deck->Draw(r, 800, 600, th);
    const gfx::RenderCounts& after = win->Counts();
    EXPECT_TRUE(opaque(win->ReadPixels(0, 0, 800, 600)) == want);
    // The first frame makes the texture (2 switches) and paints it (2 more).
    EXPECT_EQ(after.targetSwitches - before.targetSwitches, i == 0 ? 4u : 0u);
    if (i > 0) {
      EXPECT_EQ(after.textures, before.textures);
      EXPECT_EQ(after.draws - before.draws, direct - u64(fills) + 1);
    }
  }
  k.deck->Unload();
}

// A thumbnail is decoded and uploaded only when the machine's screen or its
// flash phase changed, into buffers it keeps, and shows the machine's picture.
TEST_F(DeckPixels, AThumbnailFollowsItsScreenAndNothingElse) {
  test::DeckFixture k;
  k.fill(1);
  deckMachine& rec = *k.deck->machines[0];
  Tarvo& m = *rec.zx;
  m.screen.flashEnabled = true;
  m.screen.flashTickTock = false;
  m.screen.attributes[0] = 0x38;         // white paper, black ink over bitmap byte 0
  m.screen.attributes[5] = 0x80 | 0x38;  // flashing: white paper, black ink
  rec.refreshThumb();
  ASSERT_TRUE(rec.thumb.Valid());
  rec.refreshThumb();
  const u8* const buffers[2] = {rec.pixels.data(), rec.decoded.pixels.data()};
  const struct {
    const char* name;
    std::function<void()> change;
    u64 uploads;
  } cases[] = {
      {"nothing", [] {}, 0},
      {"an attribute", [&] { m.screen.attributes[300] ^= 0x3F; }, 1},
      {"a bitmap byte", [&] { m.screen.bitmap[0] ^= 0xFF; }, 1},
      {"a byte under ink and paper of one colour", [&] { m.screen.bitmap[1000] ^= 0xFF; }, 0},
      {"the flash phase", [&] { m.screen.flashTickTock = true; }, 1},
      {"a byte written back as it was", [&] { m.screen.bitmap[2000] = m.screen.bitmap[2000]; }, 0},
      {"nothing again", [] {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const gfx::RenderCounts before = win->Counts();
    rec.refreshThumb();
    EXPECT_EQ(win->Counts().uploads - before.uploads, c.uploads);
    EXPECT_EQ(win->Counts().textures, before.textures);
    EXPECT_EQ(rec.pixels, m.DecodeDisplay().pixels);
    EXPECT_TRUE(rec.pixels.data() == buffers[0] || rec.pixels.data() == buffers[1]);
    EXPECT_TRUE(rec.decoded.pixels.data() == buffers[0] || rec.decoded.pixels.data() == buffers[1]);
  }
  k.deck->Unload();
}

// A dock that holds still is drawn from what was kept: its shapes from their
// kept triangles, its captions from one texture. Each change shows (a
// machine's picture, a caption, the selection) and nothing else changes:
// every frame has the pixels of the dock drawn afresh through the canvas, over
// a background of many colours that the dock's panel lets through.
TEST_F(DeckPixels, AStillDockIsDrawnFromWhatWasKept) {
  test::DeckFixture k;
  k.fill(3);
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face);
  kovuisdl::BDFText text(*face);
  kovuisdl::Renderer r(&text);
  const kovui::Theme th = kovui::LoadTheme("Spectrum");
  gfx::InputState none;
  k.deck->keys = &none;
  k.deck->show(true);
  k.clock.Advance(220ms);
  k.deck->Update(800, 600, r, false);
  ASSERT_EQ(k.deck->state, 2);
  for (size_t i = 0; i < k.deck->machines.size(); i++) {
    deckMachine& rec = *k.deck->machines[i];
    std::fill(rec.zx->screen.attributes.begin(), rec.zx->screen.attributes.end(), u8(0x08 * (i + 1) + 2));
    for (size_t b = 0; b < rec.zx->screen.bitmap.size(); b += 3) rec.zx->screen.bitmap[b] = 0xF0;
    rec.refreshThumb();
    ASSERT_TRUE(rec.thumb.Valid());
  }
  k.deck->machines[1]->mag = 1.3f;  // over its neighbours, as under the pointer
  ASSERT_NE(k.deck->canvas(), nullptr);
  dockKeep& kept = *k.deck->kept;
  const auto background = [] {
    win->Clear({0, 0, 0, 255});
    for (int i = 0; i < 16; i++)
      gfx::DrawRectangle(i * 50, 0, 50, 600, {u8(i * 16), u8(255 - i * 16), u8(i * 37 % 256), 255});
  };
  const auto opaque = [](std::vector<u8> v) {
    for (size_t i = 3; i < v.size(); i += 4) v[i] = 255;
    return v;
  };
  auto target = gfx::Texture::Target(800, 600);
  ASSERT_TRUE(target);
  // The dock drawn afresh: nothing kept, the letters drawn one by one (as
  // they are into a texture).
  const auto fresh = [&] {
    kept.unload(k.deck->roundDevice.get());
    gfx::BeginTextureMode(*target);
    background();
    k.deck->Draw(r, 800, 600, th);
    std::vector<u8> px = opaque(win->ReadPixels(0, 0, 800, 600));
    gfx::EndTextureMode();
    EXPECT_FALSE(kept.lettersReused || kept.lettersKept);
    return px;
  };
  struct Frame {
    std::vector<u8> pixels;
    u64 made = 0, draws = 0, switches = 0, textures = 0, uploads = 0;
    bool lettersReused = false;
  };
  const auto frame = [&] {
    win->BeginFrame();
    background();
    const gfx::RenderCounts before = win->Counts();
    const u64 made = kept.shapesMade;
    k.deck->Draw(r, 800, 600, th);
    const gfx::RenderCounts& after = win->Counts();
    return Frame{opaque(win->ReadPixels(0, 0, 800, 600)),
                 kept.shapesMade - made,
                 after.draws - before.draws,
                 after.targetSwitches - before.targetSwitches,
                 after.textures - before.textures,
                 after.uploads - before.uploads,
                 kept.lettersReused};
  };
  deckMachine& second = *k.deck->machines[1];
  const struct {
    const char* name;
    std::function<void()> change;
    u64 made;            // shapes the canvas makes again
    bool lettersReused;  // the captions' texture is copied as it is
  } cases[] = {
      {"nothing", [] {}, 0, true},
      {"a machine's picture",
       [&] {
         second.zx->screen.attributes[40] = 0x3A;
         const u64 uploads = win->Counts().uploads;
         second.refreshThumb();
         EXPECT_EQ(win->Counts().uploads - uploads, 1u);
       },
       0, true},
      {"a caption", [&] { k.deck->rename(2, "Renamed"); }, 0, false},
      {"the selection", [&] { k.deck->sel = 2; }, 2, true},
      // (the front caption's letters change only where the theme gives them a colour of their own)
      {"the front", [&] { k.deck->front = 2; }, 1, th.SelText == th.Text},
  };
  std::vector<u8> last;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)frame();  // makes the keep again after the last case's fresh drawing
    const Frame held = frame();
    EXPECT_EQ(held.made, 0u);
    EXPECT_TRUE(held.lettersReused);
    EXPECT_EQ(held.switches, 0u);
    EXPECT_EQ(held.textures, 0u);
    EXPECT_EQ(held.uploads, 0u);
    c.change();
    const Frame changed = frame();
    EXPECT_EQ(changed.made, c.made);
    EXPECT_EQ(changed.lettersReused, c.lettersReused);
    EXPECT_EQ(changed.switches, c.lettersReused ? 0u : 2u);
    // (new letters make their glyphs' textures, and may make the captions' larger)
    if (c.lettersReused) {
      EXPECT_EQ(changed.textures, 0u);
    }
    const std::vector<u8> want = fresh();
    EXPECT_TRUE(changed.pixels == want);
    // A change shows where the dock is; nothing shows without one.
    EXPECT_EQ(changed.pixels == held.pixels, std::string_view(c.name) == "nothing");
  }
  // Of what a still frame draws besides the canvas's triangles, the "New"
  // icon and every caption's letters are one copy each.
  (void)frame();
  EXPECT_EQ(frame().draws, 2u);
  k.deck->Unload();
}

}  // namespace
}  // namespace tarvo
