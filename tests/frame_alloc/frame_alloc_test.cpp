// What a steady frame allocates and draws when nothing changes, in a hidden
// window on SDL's software renderer: a fixed bar over a machine, the pointer
// on the picture (the bar's menus are not made again, and its strip is one
// copy from its texture); an open menu whose rows hold (the strip and the
// menu one copy each, the rows not made again); the dock shown over three
// machines (its shapes from their kept triangles, its captions one copy).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/deck_testing.hpp"
#include "app/deck/dock_keep.hpp"
#include "app/tape/tape.hpp"
#include "gfx/draw.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"
#include "pkg/tap/tap.hpp"
#include "tests/frame_alloc/alloc_count.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

class SteadyBar : public test::BarFixture {
 protected:
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = 960, .height = 720, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr) << "no window on this video driver";
    BarFixture::SetUp();
    bar->renderer = std::make_unique<kovuisdl::Renderer>(bar->text.get());
  }
  void TearDown() override { bar->Unload(); }
  // One frame as the frame loop runs it: the clock moves, the pointer is at
  // (x, y), the bar takes its turn and draws.
  void windowFrame(int x, int y) {
    clock.Advance(20ms);
    in.MouseX = x, in.MouseY = y;
    win->BeginFrame();
    bar->Update(*m);
    bar->Draw(W, H);
  }
  // The bar fixed at the top in the Spectrum theme.
  void fixedSpectrumBar() {
    bar->fixed = true;
    bar->themeName = "Spectrum";
    bar->theme = kovui::LoadTheme("Spectrum");
  }
  // The window's pixels with the alpha channel set: pictures compare by colour.
  static std::vector<u8> opaque(std::vector<u8> v) {
    for (size_t i = 3; i < v.size(); i += 4) v[i] = 255;
    return v;
  }
  // The bar drawn directly into target, where nothing is kept, as a frame
  // drawn from scratch shows it.
  std::vector<u8> drawnDirectly(gfx::Texture& target) {
    gfx::BeginTextureMode(target);
    win->Clear({0, 0, 0, 255});
    bar->Draw(W, H);
    std::vector<u8> px = opaque(win->ReadPixels(0, 0, W, H));
    gfx::EndTextureMode();
    return px;
  }
  static inline std::unique_ptr<gfx::Window> win;
};

TEST_F(SteadyBar, AFrameWhereNothingChangedAllocatesNothingAndCopiesTheStrip) {
  for (const char* theme : {"Spectrum", "Dark"}) {
    SCOPED_TRACE(theme);
    bar->fixed = true;
    bar->themeName = theme;
    bar->theme = kovui::LoadTheme(theme);
    for (int i = 0; i < 40; ++i) windowFrame(300, 500);
    ASSERT_EQ(bar->state, kBarShown);
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      clock.Advance(20ms);
      in.MouseX = 300, in.MouseY = 500;
      win->BeginFrame();
      const gfx::RenderCounts before = win->Counts();
      test::AllocationCount count;
      bar->Update(*m);
      bar->Draw(W, H);
      EXPECT_EQ(count.made(), 0u);
      EXPECT_EQ(win->Counts().targetSwitches, before.targetSwitches);
      EXPECT_EQ(win->Counts().textures, before.textures);
    }
  }
}

// An open menu is drawn once into a texture and copied while its rows hold;
// the pointer moving to another row draws it again. Every frame has the
// pixels of the menu drawn directly (into a texture, where nothing is kept).
TEST_F(SteadyBar, AnOpenMenuIsCopiedWhileItsRowsHold) {
  fixedSpectrumBar();
  for (int i = 0; i < 40; i++) windowFrame(300, 500);
  ASSERT_EQ(bar->state, kBarShown);
  const kovui::Rect file = label(kMenuFile);
  windowFrame(file.X + 2, file.Y + 2);
  ASSERT_TRUE(bar->widget->Active());
  ASSERT_NE(bar->widget->menu, nullptr);
  const std::vector<kovui::Rect> rows = bar->widget->menu->itemRects;
  ASSERT_GE(rows.size(), 3u);
  auto target = gfx::Texture::Target(W, H);
  ASSERT_TRUE(target);
  std::vector<u8> firstRow;
  // The frame's bar drawn directly, with the pointer where it is.
  const auto direct = [&] { return drawnDirectly(*target); };
  for (const size_t row : {size_t(0), size_t(2)}) {
    SCOPED_TRACE(row);
    const int x = rows[row].X + 10, y = rows[row].Y + rows[row].H / 2;
    std::vector<std::vector<u8>> frames;
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      clock.Advance(20ms);
      in.MouseX = x, in.MouseY = y;
      win->BeginFrame();
      bar->Update(*m);
      ASSERT_TRUE(bar->widget->Active());
      win->Clear({0, 0, 0, 255});
      const gfx::RenderCounts before = win->Counts();
      bar->Draw(W, H);
      const gfx::RenderCounts& after = win->Counts();
      frames.push_back(opaque(win->ReadPixels(0, 0, W, H)));
      // The first frame on a row draws the menu into its texture; the next copy it.
      EXPECT_EQ(bar->popupCaches[0].reused(), i > 0);
      if (i > 0) {
        EXPECT_EQ(after.targetSwitches, before.targetSwitches);
        EXPECT_EQ(after.textures, before.textures);
      }
    }
    // (Drawn into a texture, the menu is drawn directly and its texture is
    // made again in the next frame.)
    const std::vector<u8> want = direct();
    for (const std::vector<u8>& f : frames) EXPECT_TRUE(f == want);
    // The pointer's row shows.
    if (row > 0) {
      EXPECT_FALSE(frames.front() == firstRow);
    } else {
      firstRow = frames.front();
    }
  }
}

// An open menu whose rows hold still, the pointer on one of them: a frame
// allocates nothing, makes no texture and switches no target, and draws two
// copies, the strip (with the open label lit) and the menu.
TEST_F(SteadyBar, AnOpenMenuThatHoldsStillAllocatesNothing) {
  fixedSpectrumBar();
  for (int i = 0; i < 40; i++) windowFrame(300, 500);
  ASSERT_EQ(bar->state, kBarShown);
  // The Tape menu's transport rows carry their pictures.
  icon arrow{};
  arrow[4] = {.ink = 0x0C00, .mask = 0x0C00};
  arrow[5] = {.ink = 0x0E00, .mask = 0x0E00};
  for (const char* name : {"play", "stop", "rewind"}) bar->transportSprites[name] = arrow;
  for (const int menu : {kMenuFile, kMenuMachine, kMenuTape, kMenuStorage, kMenuView, kMenuTheme}) {
    SCOPED_TRACE(menu);
    const kovui::Rect l = label(menu);
    windowFrame(l.X + 2, l.Y + 2);
    ASSERT_TRUE(bar->widget->Active());
    ASSERT_EQ(bar->widget->openIndex, menu);
    const kovui::Rect row = bar->widget->menu->itemRects.at(1);
    // Past the frame where the menu held still long enough to be kept.
    for (int i = 0; i < layerCache::kStillFrames + 2; i++) windowFrame(row.X + 10, row.Y + row.H / 2);
    for (int i = 0; i < 10; i++) {
      SCOPED_TRACE(i);
      clock.Advance(20ms);
      in.MouseX = row.X + 10, in.MouseY = row.Y + row.H / 2;
      win->BeginFrame();
      const gfx::RenderCounts before = win->Counts();
      test::AllocationCount count;
      bar->Update(*m);
      bar->Draw(W, H);
      EXPECT_EQ(count.made(), 0u);
      const gfx::RenderCounts& after = win->Counts();
      EXPECT_EQ(after.targetSwitches, before.targetSwitches);
      EXPECT_EQ(after.textures, before.textures);
      EXPECT_EQ(after.draws - before.draws, 2u);
      EXPECT_TRUE(bar->stripCache.reused());
      EXPECT_TRUE(bar->popupCaches[0].reused());
    }
  }
}

// With a menu open, whatever changes in what it shows shows in the next
// frame, equal to the bar drawn from scratch: the deck's machines (the View
// menu's layout rows), the tape's state (the Tape menu's Play and Stop
// rows), the machine's run state (the Machine menu's Play and Pause rows), a
// check mark, the row under the pointer, another label's menu (the lit
// label moves). A menu too tall for the window, moved up over the strip, is
// drawn as from scratch too.
TEST_F(SteadyBar, AChangeInAnOpenMenuShowsAtOnce) {
  fixedSpectrumBar();
  auto target = gfx::Texture::Target(W, H);
  ASSERT_TRUE(target);
  const auto direct = [&] { return drawnDirectly(*target); };
  int x = 0, y = 0;  // where the pointer rests
  const auto shown = [&] {
    clock.Advance(20ms);
    in.MouseX = x, in.MouseY = y;
    win->BeginFrame();
    bar->Update(*m);
    win->Clear({0, 0, 0, 255});
    bar->Draw(W, H);
    return opaque(win->ReadPixels(0, 0, W, H));
  };
  const auto onRow = [&](size_t i) {
    const kovui::Rect r = bar->widget->menu->itemRects.at(i);
    x = r.X + 10, y = r.Y + r.H / 2;
  };
  const auto onLabel = [&](int menu) {
    const kovui::Rect l = label(menu);
    x = l.X + 2, y = l.Y + 2;
  };
  TapePlayer& player = InstallTape(*m);
  ASSERT_TRUE(player.loadTAP(tap::EncodeProgram("hello", std::vector<u8>{1, 2, 3}, 10)));
  player.st.Loaded = true;
  struct change {
    const char* name;
    int menu;
    std::function<void()> make;
    size_t row = 2;  // the row under the pointer before the change
  };
  int machines = 1;
  bar->layoutState = [&] { return std::pair{0, machines}; };
  const std::vector<change> changes = {
      {"more machines in the deck", kMenuView, [&] { machines = 3; }, 1},
      {"the tape plays", kMenuTape, [&] { player.st.Playing = true; }, 1},
      {"the tape stops", kMenuTape, [&] { player.st.Playing = false; }, 1},
      {"the machine pauses", kMenuMachine, [&] { m->paused = true; }},
      {"the machine runs again", kMenuMachine, [&] { m->paused = false; }},
      {"a check mark", kMenuTheme,
       [&] {
         for (auto& [name, on] : bar->themeChecked) *on = !*on;
       }},
      {"the pointer on another row", kMenuMachine, [&] { onRow(3); }},
      {"another label's menu", kMenuFile, [&] { onLabel(kMenuMachine); }},
      {"the machine stops", kMenuMachine, [&] { m->stopped = true; }},
  };
  for (const int height : {720, 120}) {
    H = height;
    bar->widget->Close();
    for (int i = 0; i < 40; i++) windowFrame(300, H - 20);
    ASSERT_EQ(bar->state, kBarShown);
    for (const change& c : changes) {
      SCOPED_TRACE(std::string(c.name) + " at height " + std::to_string(H));
      if (!bar->widget->Active() || bar->widget->openIndex != c.menu) {
        onLabel(c.menu);
        (void)shown();
        ASSERT_EQ(bar->widget->openIndex, c.menu);
      }
      onRow(c.row);
      for (int i = 0; i < 3; i++) (void)shown();
      const std::vector<u8> still = shown();
      EXPECT_TRUE(still == direct());
      // Kept again before the change (a menu over the strip is drawn directly).
      for (int i = 0; i < 2; i++) (void)shown();
      if (bar->widget->menu->bounds.Y >= bar->stripFor(bar->barK)) {
        EXPECT_TRUE(bar->popupCaches[0].reused());
        EXPECT_TRUE(bar->stripCache.reused());
      }
      c.make();
      const std::vector<u8> now = shown();
      EXPECT_FALSE(now == still);
      EXPECT_TRUE(now == direct());
    }
    m->stopped = false;
    machines = 1;
    if (H == 120) {
      // The menus lie over the strip here.
      ASSERT_NE(bar->widget->menu, nullptr);
      EXPECT_LT(bar->widget->menu->bounds.Y, bar->stripFor(bar->barK));
    }
  }
  H = 720;
}

// The debugger console open over a machine, a listing and a dump in its
// lines, the pointer on its panel: a turn of the console and its drawing
// allocate nothing once nothing in it changes.
TEST(SteadyConsole, AnOpenConsoleThatHoldsStillAllocatesNothing) {
  auto w = gfx::Window::Open({.width = 960, .height = 720, .title = "test", .hidden = true, .software = true});
  ASSERT_TRUE(w) << "no window on this video driver";
  std::unique_ptr<gfx::Window> win = std::move(*w);
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face);
  kovuisdl::BDFText text(*face);
  kovuisdl::Renderer r(&text);
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  auto hud = newDebugHUDOn(r, 8, 8, m.get());
  const HudClock::time_point t0 = HudClock::time_point{} + std::chrono::hours(1);
  hud->now = [t0] { return t0; };
  hud->wallMillis = [] { return i64(0); };
  hud->open();
  hud->now = [t0] { return t0 + std::chrono::seconds(1); };
  hud->run("d 0");
  hud->run("m 0");
  kovui::Input in;
  in.MouseX = 480, in.MouseY = 600;
  const auto turn = [&] {
    hud->HandleInput(in);
    (void)hud->UpdatePointer(960, 720, in);
    hud->UpdateAnim();
    win->BeginFrame();
    hud->Draw(960, 720);
  };
  // Past the frame where the panel held still long enough to be kept.
  for (int i = 0; i < layerCache::kStillFrames + 2; i++) turn();
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(i);
    test::AllocationCount count;
    turn();
    EXPECT_EQ(count.made(), 0u);
    EXPECT_TRUE(hud->panelCache.reused());
  }
  hud->panelCache.unload();
}

// The dock shown over three machines and held there (by Alt+M), the pointer
// on it: once the tiles under the pointer have grown, a turn of the dock and
// its drawing allocate nothing, make no texture and switch no target, and
// the canvas makes no shape.
TEST(SteadyDock, AShownDockThatHoldsStillAllocatesNothing) {
  auto w = gfx::Window::Open({.width = 960, .height = 720, .title = "test", .hidden = true, .software = true});
  ASSERT_TRUE(w) << "no window on this video driver";
  std::unique_ptr<gfx::Window> win = std::move(*w);
  {
    test::DeckFixture k;
    k.fill(3);
    auto face = fonts::Sinclair();
    ASSERT_TRUE(face);
    kovuisdl::BDFText text(*face);
    kovuisdl::Renderer r(&text);
    const kovui::Theme th = kovui::LoadTheme("Spectrum");
    gfx::InputState in;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 480, motion.motion.y = 700;
    in.Handle(motion);
    k.deck->keys = &in;
    k.deck->show(true);
    const auto turn = [&] {
      k.clock.Advance(20ms);
      win->BeginFrame();
      k.deck->Update(960, 720, r, false);
      k.deck->Draw(r, 960, 720, th);
    };
    for (int i = 0; i < 200; i++) turn();
    ASSERT_EQ(k.deck->state, 2);
    ASSERT_NE(k.deck->kept, nullptr);
    const u64 made = k.deck->kept->shapesMade;
    for (int i = 0; i < 10; i++) {
      SCOPED_TRACE(i);
      k.clock.Advance(20ms);
      win->BeginFrame();
      const gfx::RenderCounts before = win->Counts();
      test::AllocationCount count;
      k.deck->Update(960, 720, r, false);
      k.deck->Draw(r, 960, 720, th);
      EXPECT_EQ(count.made(), 0u);
      EXPECT_EQ(win->Counts().targetSwitches, before.targetSwitches);
      EXPECT_EQ(win->Counts().textures, before.textures);
      EXPECT_EQ(win->Counts().uploads, before.uploads);
      // Besides the canvas's triangles: the "New" icon and the captions, one copy each.
      EXPECT_EQ(win->Counts().draws - before.draws, 2u);
      EXPECT_TRUE(k.deck->kept->lettersReused);
    }
    EXPECT_EQ(k.deck->kept->shapesMade, made);
    EXPECT_GT(k.deck->kept->shapesReplayed, 0u);
    k.deck->Unload();
  }
}

// Three machines tiled in a grid below a 24-pixel strip, one cell left
// empty, drawn as the frame loop draws them.
class SteadyTiles : public ::testing::Test {
 protected:
  static constexpr int W = 800, H = 624, kTop = 24;
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = W, .height = H, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr) << "no window on this video driver";
    f.fill(3);
    f.deck->setLayout(deckLayout::grid);
    ASSERT_TRUE(f.dm->tiles);
    f.dm->reservedTopHeight = kTop;
    f.dm->currentWidth = W;
    f.dm->currentHeight = H;
  }
  void TearDown() override { f.dm->CleanupTextures(); }
  void render() {
    Tarvo& m = f.at(1);
    f.dm->Render(false, m.memory, m.screen, m.io);
  }
  // One frame; the window's pixels as drawn.
  std::vector<u8> frame() {
    std::vector<u8> got;
    f.dm->preEndDrawHook = [&] { got = opaque(win->ReadPixels(0, 0, W, H)); };
    render();
    f.dm->preEndDrawHook = nullptr;
    return got;
  }
  // The backdrop, each tile's border over its whole rectangle, its picture
  // and the front tile's outline, drawn directly.
  std::vector<u8> drawnFromScratch() {
    win->Clear(gfx::kBlack);
    f.dm->drawFrame(f.dm->barStrip(), W, H, 0, 0, 0, 0, 1);
    const std::vector<gfx::RectF> rects = f.deck->tileRectsWithFront(f.deck->front);
    for (size_t i = 0; i < rects.size(); i++) {
      const deckMachine& r = *f.deck->machines[i];
      const gfx::RectF t = rects[i];
      gfx::DrawRectangleRec(t, borderTileColour(r.zx->io.borderColor));
      const float w = t.w * float(r.thumbW) / float(kCellW), h = t.h * float(r.thumbH) / float(kCellH);
      gfx::DrawTexturePro(r.thumb, {0, 0, float(r.thumbW), float(r.thumbH)},
                          {t.x + (t.w - w) / 2, t.y + (t.h - h) / 2, w, h}, gfx::kWhite);
    }
    gfx::DrawRectangleLinesEx(rects[size_t(f.deck->front)], 2, f.deck->outlineColour());
    return opaque(win->ReadPixels(0, 0, W, H));
  }
  static std::vector<u8> opaque(std::vector<u8> v) {
    for (size_t i = 3; i < v.size(); i += 4) v[i] = 255;
    return v;
  }
  // Since before, only draws copies were drawn: no texture was made or
  // filled and no target switched.
  static void expectCopiesOnly(const gfx::RenderCounts& before, u64 draws) {
    EXPECT_EQ(win->Counts().draws - before.draws, draws);
    EXPECT_EQ(win->Counts().textures, before.textures);
    EXPECT_EQ(win->Counts().uploads, before.uploads);
    EXPECT_EQ(win->Counts().targetSwitches, before.targetSwitches);
  }
  // A change made to what the window shows.
  struct Change {
    std::string what;
    std::function<void()> make;
  };
  static inline std::unique_ptr<gfx::Window> win;
  test::DeckFixture f;
};

// Every frame shows what a drawing from scratch shows; once the tiles have
// held still, a frame is one copy, allocates nothing, makes and fills no
// texture and switches no target.
TEST_F(SteadyTiles, AStillTiledWindowIsOneCopyOfTheSamePixels) {
  for (int i = 0; i < 12; i++) {
    SCOPED_TRACE(i);
    const std::vector<u8> shown = frame();
    EXPECT_EQ(shown, drawnFromScratch());
  }
  const gfx::RenderCounts before = win->Counts();
  test::AllocationCount count;
  render();
  EXPECT_EQ(count.made(), 0u);
  expectCopiesOnly(before, 1u);
}

// A change to what the tiles show, made while they are kept, shows in the
// next frame, which equals a drawing from scratch.
TEST_F(SteadyTiles, AChangeInAStillTiledWindowShowsAtOnce) {
  const Change changes[] = {
      {"a border colour", [&] { f.at(2).io.borderColor = 2; }},
      {"a machine's picture", [&] { f.at(3).screen.attributes[0] = 0x10; }},
      {"the front machine", [&] { f.deck->front = 1; }},
      {"the theme's selection colour",
       [&] {
         f.deck->theme.SelFill = {250, 120, 10, 255};
       }},
      {"the strip's height", [&] { f.dm->reservedTopHeight = 40; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 10; i++) (void)frame();
    const gfx::RenderCounts before = win->Counts();
    const std::vector<u8> still = frame();
    ASSERT_EQ(win->Counts().draws - before.draws, 1u) << "the tiles are not kept";
    c.make();
    const std::vector<u8> changed = frame();
    EXPECT_NE(changed, still);
    EXPECT_EQ(changed, drawnFromScratch());
  }
}

// The same tiles with the dock shown (by Alt+M) and the pointer on its
// panel, the deck turning as the frame loop turns it.
class SteadyTilesAndDock : public SteadyTiles {
 protected:
  void SetUp() override {
    SteadyTiles::SetUp();
    if (HasFatalFailure()) return;
    face = fonts::Sinclair();
    ASSERT_TRUE(face);
    text = std::make_unique<kovuisdl::BDFText>(*face);
    r = std::make_unique<kovuisdl::Renderer>(text.get());
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = W / 2, motion.motion.y = H - 8;
    in.Handle(motion);
    f.deck->keys = &in;
    f.deck->show(true);
  }
  void TearDown() override {
    f.deck->Unload();
    SteadyTiles::TearDown();
  }
  // One turn of the deck and one frame; direct: as though a layer under the
  // dock drew, which has the dock drawn directly. under draws that layer.
  std::vector<u8> turn(bool direct = false, const std::function<void()>& under = nullptr) {
    f.clock.Advance(20ms);
    f.deck->Update(W, H, *r, false);
    std::vector<u8> got;
    f.dm->preEndDrawHook = [&] {
      if (direct) f.deck->DrawingUnderDock();
      if (under) under();
      f.deck->Draw(*r, W, H, th);
      got = opaque(win->ReadPixels(0, 0, W, H));
    };
    render();
    f.dm->preEndDrawHook = nullptr;
    return got;
  }
  decltype(fonts::Sinclair()) face;
  std::unique_ptr<kovuisdl::BDFText> text;
  std::unique_ptr<kovuisdl::Renderer> r;
  kovui::Theme th = kovui::LoadTheme("Spectrum");
  gfx::InputState in;
};

// Once the dock and the tiles hold still, a frame is copies only: the tile
// area around the dock's place (above it and on either side; it reaches the
// bottom), then the dock. It allocates nothing, makes no texture, switches
// no target, and shows what the dock drawn directly shows.
TEST_F(SteadyTilesAndDock, AStillDockOverStillTilesIsOneCopyMore) {
  for (int i = 0; i < 200; i++) (void)turn();
  ASSERT_EQ(f.deck->state, 2);
  const std::vector<u8> kept = turn();
  ASSERT_TRUE(f.deck->dockReady);
  EXPECT_EQ(kept, turn(true));
  for (int i = 0; i < 3; i++) (void)turn();
  f.clock.Advance(20ms);
  f.deck->Update(W, H, *r, false);
  f.dm->preEndDrawHook = [&] { f.deck->Draw(*r, W, H, th); };
  const gfx::RenderCounts before = win->Counts();
  test::AllocationCount count;
  render();
  EXPECT_EQ(count.made(), 0u);
  f.dm->preEndDrawHook = nullptr;
  expectCopiesOnly(before, 4u);
}

// A layer drawn under a kept dock (the play button, the tape deck) shows
// under the dock drawn directly, as when the tile area was drawn whole: the
// place the tile area left out for the dock is filled before it draws.
TEST_F(SteadyTilesAndDock, ALayerUnderAKeptDockShowsUnderIt) {
  for (int i = 0; i < 200; i++) (void)turn();
  ASSERT_TRUE(f.deck->dockReady) << "the dock is not kept";
  const gfx::RectF d = f.deck->dockArea;
  const auto layer = [&] { gfx::DrawRectangle(int(d.x) - 10, int(d.y) + 4, 60, 30, {200, 20, 20, 160}); };
  const std::vector<u8> got = turn(true, layer);
  for (int i = 0; i < 20; i++) (void)turn();
  ASSERT_TRUE(f.deck->dockReady) << "the dock is not kept again";
  f.dm->tileAreaSkip = {};  // the tile area drawn whole
  EXPECT_EQ(got, turn(true, layer));
}

// A change made while the dock is kept shows in the next frame, which
// equals the dock drawn directly.
TEST_F(SteadyTilesAndDock, AChangeUnderAKeptDockShowsAtOnce) {
  const Change changes[] = {
      {"a machine's picture", [&] { f.at(2).screen.attributes[700] = 0x10; }},
      {"a border colour", [&] { f.at(3).io.borderColor = 1; }},
      {"a machine's name", [&] { f.deck->rename(0, "Mine"); }},
      // The tiles take the theme the dock drew with last.
      {"the theme's selection colour",
       [&] {
         th.SelFill = f.deck->theme.SelFill = {250, 120, 10, 255};
       }},
      {"the front machine", [&] { f.deck->front = 2; }},
  };
  for (int i = 0; i < 200; i++) (void)turn();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 20; i++) (void)turn();
    const std::vector<u8> still = turn();
    ASSERT_TRUE(f.deck->dockReady) << "the dock is not kept";
    c.make();
    const std::vector<u8> changed = turn();
    EXPECT_NE(changed, still);
    EXPECT_EQ(changed, turn(true));
  }
}

}  // namespace
}  // namespace tarvo
