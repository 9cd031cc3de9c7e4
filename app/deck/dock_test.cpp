// The dock: geometry, reveal, keys and clicks, choices, renaming, the flight
// and the reveal of an opened machine, through a fake clock, synthetic input
// and the recording renderer.
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "app/deck/deck.hpp"
#include "app/deck/deck_testing.hpp"
#include "kovui/recording_renderer.hpp"
#include "kovui/text_field.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using test::DeckFixture;
using test::LogLines;

// Synthetic input for one turn.
using Turn = test::SyntheticInput;

struct Dock : DeckFixture {
  Turn t;
  kovui::RecordingRenderer r;
  i64 w = 1000, h = 500;

  explicit Dock(i64 n = 1, std::string_view model = "48k") : DeckFixture(model) {
    fill(n, model);
    deck->keys = &t.in;
    deck->kitInput = [] { return kovui::Input{}; };
  }
  // One Update with the input gathered since the last begin, own the key
  // events that are the dock's.
  void update(bool busy = false, KeySpan own = {}) {
    deck->Update(w, h, r, busy, own);
    t.begin();
  }
  void shown(bool byKey = true) {
    deck->show(byKey);
    clock.Advance(220ms);
    update();
    ASSERT_EQ(deck->state, 2);
  }
  dockGeometry geometry() { return deck->layout(w, h, r.LineHeight(1)); }
  gfx::RectF tile(i64 i) { return geometry().tiles[static_cast<size_t>(i)]; }
};

TEST(DockGeometry, TileHeightAndTextScaleFollowTheWindow) {
  struct Case {
    i64 h;
    float d;
    int scale;
  } cases[] = {{500, 84, 1}, {1080, 160, 2}, {300, 84, 1}, {1200, 160, 2}, {720, 120, 2}, {600, 100, 1}};
  Dock k;
  for (const Case& c : cases) {
    const dockGeometry g = k.deck->layout(3000, c.h, 8);
    EXPECT_FLOAT_EQ(g.tiles[0].h, c.d) << c.h;
    EXPECT_EQ(g.scale, c.scale) << c.h;
    EXPECT_EQ(g.line, 8 * c.scale);
  }
}

TEST(DockGeometry, TileWidthsFollowThePictures) {
  Dock k(3);
  k.deck->machines[1]->thumbW = 3200, k.deck->machines[1]->thumbH = 100;
  k.deck->machines[2]->thumbW = 320, k.deck->machines[2]->thumbH = 256;
  const dockGeometry g = k.deck->layout(3000, 500, 8);
  EXPECT_FLOAT_EQ(g.tiles[0].w, 84 * 4 / 3.0f);  // no picture yet
  EXPECT_FLOAT_EQ(g.tiles[1].w, 168);            // at most twice as wide as high
  EXPECT_FLOAT_EQ(g.tiles[2].w, 105);
  EXPECT_FLOAT_EQ(g.tiles[3].w, 84);  // "New"
  // Tiles follow each other 14 apart, the panel holds them with its margins.
  EXPECT_FLOAT_EQ(g.tiles[1].x, g.tiles[0].x + g.tiles[0].w + 14);
  EXPECT_FLOAT_EQ(g.panel.h, 8 + 28 + 84);
}

TEST(DockGeometry, TilesShrinkToFitButNeverBelow24) {
  Dock k(5);
  const dockGeometry narrow = k.deck->layout(400, 500, 8);
  EXPECT_LT(narrow.tiles[0].h, 84);
  EXPECT_GE(narrow.tiles[0].h, 24);
  EXPECT_LE(narrow.panel.w, 400.5f);
  // Widths under 14 per machine plus 24 leave the size alone.
  EXPECT_FLOAT_EQ(k.deck->layout(60, 500, 8).tiles[0].h, 84);
  for (i64 w : {100, 120, 150}) EXPECT_FLOAT_EQ(k.deck->layout(w, 500, 8).tiles[0].h, 24) << w;
}

TEST(DockGeometry, CaptionBoxIsCentredUnderTheTile) {
  const kovui::Rect b = captionBox({100, 50, 84, 84}, 8);
  EXPECT_EQ(b.X, 78);
  EXPECT_EQ(b.Y, 136);
  EXPECT_EQ(b.W, 128);
  EXPECT_EQ(b.H, 12);
}

TEST(DockReveal, ResttingInTheBottomStripShowsTheDockAfter100ms) {
  Dock k;
  k.t.move(100, 495);
  k.update();  // moved
  k.update();  // idling from now
  k.clock.Advance(99ms);
  k.update();
  EXPECT_EQ(k.deck->state, 0);
  k.clock.Advance(1ms);
  k.update();
  EXPECT_EQ(k.deck->state, 1);
  // Hidden again, the pointer must leave the strip before it shows it again.
  k.deck->state = 2;
  k.deck->hide();
  k.clock.Advance(220ms);
  k.update();
  EXPECT_EQ(k.deck->state, 0);
  k.clock.Advance(1s);
  k.update();
  EXPECT_EQ(k.deck->state, 0);
  k.t.move(100, 300);
  k.update();
  k.t.move(100, 490);
  k.update();
  k.update();
  k.clock.Advance(100ms);
  k.update();
  EXPECT_EQ(k.deck->state, 1);
}

// Only a pointer that came to rest in the window's bottom strip shows the
// dock. Once it has left the window, its last place inside (the window's
// edge, where the strip is) is not a pointer in the strip; a window that
// shrinks under a pointer at rest (a zoom key's animation) brings the strip
// to it, and that counts only once the pointer has left the strip and come
// back. (Both showed the dock, which then took the keys.)
TEST(DockReveal, OnlyAPointerComeToTheStripInTheWindowShowsTheDock) {
  Dock k;
  k.t.move(100, 300);
  k.update();
  k.t.move(100, 499);
  k.t.leave();
  k.update();
  k.update();
  k.clock.Advance(1s);
  k.update();
  EXPECT_EQ(k.deck->state, 0) << "a pointer outside";
  // Back in, over the middle; the window shrinks step by step until the
  // strip lies under the pointer, and stays so.
  k.t.move(100, 400);
  k.update();
  for (const i64 h : {480, 460, 440, 420, 405}) {
    k.h = h;
    k.clock.Advance(20ms);
    k.update();
  }
  ASSERT_TRUE(k.h - 11 <= 400 && 400 < k.h);
  k.clock.Advance(1s);
  k.update();
  EXPECT_EQ(k.deck->state, 0) << "a strip come to the pointer";
  // The pointer leaves the strip and comes back to rest in it.
  k.t.move(100, 300);
  k.update();
  k.t.move(100, 395);
  k.update();
  k.update();
  k.clock.Advance(100ms);
  k.update();
  EXPECT_EQ(k.deck->state, 1);
}

TEST(DockReveal, SlidesIn220msWithTheCubicEase) {
  Dock k;
  k.deck->show(true);
  k.clock.Advance(55ms);
  k.update();
  EXPECT_NEAR(k.deck->progress, dockEase(0.25f), 1e-5);
  EXPECT_FLOAT_EQ(dockEase(0.25f), 0.0625f);
  EXPECT_FLOAT_EQ(dockEase(0.75f), 0.9375f);
  k.clock.Advance(165ms);
  k.update();
  EXPECT_EQ(k.deck->state, 2);
  EXPECT_FLOAT_EQ(k.deck->progress, 1);
  EXPECT_FLOAT_EQ(k.geometry().panel.y, float(k.h) - (8 + k.geometry().panel.h));
}

TEST(DockInput, APressMoved6PixelsIsAClickAnd7ADrag) {
  for (int d : {6, 7}) {
    Dock k(2);
    k.shown();
    const gfx::RectF t = k.tile(1);
    const int x = int(t.x + t.w / 2), y = int(t.y + t.h / 2);
    k.t.move(x, y);
    k.t.button(true, x, y);
    k.update();
    ASSERT_EQ(k.deck->pressOn, 1);
    k.t.move(x + d, y);
    k.update();
    EXPECT_EQ(k.deck->dragging, d == 7) << d;
    k.t.button(false, x + d, y);
    k.update();
    EXPECT_EQ(k.deck->pressOn, -1);
    EXPECT_FALSE(k.deck->dragging);
    EXPECT_EQ(k.deck->flying, d == 6) << d;  // the click chose machine 2
    if (d == 6) {
      EXPECT_EQ(k.deck->flyTo, 1);
    }
  }
}

TEST(DockInput, ADragDroppedOnThePictureMovesTheMachine) {
  Dock k(3);
  k.shown();
  const gfx::RectF t = k.tile(2);
  const int x = int(t.x + t.w / 2), y = int(t.y + t.h / 2);
  k.t.move(x, y);
  k.t.button(true, x, y);
  k.update();
  k.t.move(x, 100);
  k.update();
  ASSERT_TRUE(k.deck->dragging);
  k.t.button(false, x, 100);
  k.update();
  // In one-machine view a drop on the picture brings the machine to the front.
  EXPECT_EQ(k.deck->front, 2);
  EXPECT_EQ(k.deck->state, 3);
}

TEST(DockInput, ArrowsWrapOverNewAndDeleteOnNewDoesNothing) {
  Dock k(3);
  k.shown();
  k.deck->sel = 2;
  k.t.key(SDLK_RIGHT);
  k.update();
  EXPECT_EQ(k.deck->sel, 3);
  k.t.key(SDLK_RIGHT);
  k.update();
  EXPECT_EQ(k.deck->sel, 0);
  k.t.key(SDLK_LEFT);
  k.update();
  EXPECT_EQ(k.deck->sel, 3);
  k.t.key(SDLK_DELETE);
  k.update();
  EXPECT_EQ(k.deck->machines.size(), 3u);
  EXPECT_FALSE(k.deck->stomp.has_value());
  EXPECT_EQ(k.deck->state, 2);
  k.t.key(SDLK_ESCAPE);
  k.update();
  EXPECT_EQ(k.deck->state, 3);
}

// Keys struck while the dock slides in act on it, as once it is in: Alt+M,
// Right and Enter in quick succession add a machine of the front's model.
TEST(DockInput, KeysStruckWhileTheDockSlidesInActOnIt) {
  Dock k(1);
  // A Return struck just before Alt+M, in its frame, is not the dock's: its
  // keys of the frame begin at Alt+M.
  k.t.key(SDLK_RETURN);
  k.t.key(SDLK_RETURN, false);
  k.t.key(SDLK_LALT);
  k.t.key(SDLK_m);
  k.t.key(SDLK_m, false);
  k.t.key(SDLK_LALT, false);
  k.update(false, {3, SIZE_MAX});
  ASSERT_EQ(k.deck->state, 1);
  EXPECT_EQ(k.deck->machines.size(), 1u);
  k.clock.Advance(50ms);
  k.t.key(SDLK_RIGHT);
  k.update();
  ASSERT_EQ(k.deck->state, 1);
  EXPECT_EQ(k.deck->sel, 1);
  k.clock.Advance(50ms);
  k.t.key(SDLK_RETURN);
  k.update();
  EXPECT_EQ(k.deck->machines.size(), 2u);
  EXPECT_TRUE(k.deck->flying);
  // Right and Return struck after Alt+M in its frame act in the order
  // struck, before the dock has moved.
  Dock burst(2);
  burst.t.key(SDLK_RETURN);
  burst.t.key(SDLK_LALT);
  burst.t.key(SDLK_m);
  burst.t.key(SDLK_LALT, false);
  burst.t.key(SDLK_RIGHT);
  burst.t.key(SDLK_RETURN);
  burst.update(false, {2, SIZE_MAX});
  EXPECT_EQ(burst.deck->sel, 1);
  EXPECT_TRUE(burst.deck->flying);
  EXPECT_EQ(burst.deck->flyTo, 1);
  // Escape in the slide sends the dock back.
  Dock esc(2);
  esc.deck->show(true);
  esc.t.key(SDLK_ESCAPE);
  esc.update();
  EXPECT_EQ(esc.deck->state, 3);
  EXPECT_EQ(esc.deck->machines.size(), 2u);
}

TEST(DockInput, AltDigitsBringAMachineToTheFront) {
  Dock k(3);
  k.t.key(SDLK_LALT);
  k.t.key(SDLK_4);
  k.update();
  EXPECT_EQ(k.deck->front, 0);  // no machine 4
  k.t.key(SDLK_KP_3);
  k.update();
  EXPECT_EQ(k.deck->front, 2);
  k.t.key(SDLK_1);
  k.update();
  EXPECT_EQ(k.deck->front, 0);
  k.t.key(SDLK_m);
  k.update();
  EXPECT_EQ(k.deck->state, 1);
  EXPECT_TRUE(k.deck->byKey);
}

// Alt counts as held when the key went down: Alt pressed and let go around
// a key within one turn is still Alt+key, and a key pressed after Alt was
// let go is not.
TEST(DockInput, AltHeldWhenTheKeyWentDown) {
  Dock k(3);
  k.t.key(SDLK_LALT);
  k.t.key(SDLK_2);
  k.t.key(SDLK_2, false);
  k.t.key(SDLK_m);
  k.t.key(SDLK_m, false);
  k.t.key(SDLK_LALT, false);
  k.update();
  EXPECT_EQ(k.deck->front, 1);
  EXPECT_EQ(k.deck->state, 1);
  EXPECT_TRUE(k.deck->byKey);
  Dock late(3);
  late.t.key(SDLK_LALT);
  late.t.key(SDLK_LALT, false);
  late.t.key(SDLK_3);
  late.t.key(SDLK_m);
  late.update();
  EXPECT_EQ(late.deck->front, 0);
  EXPECT_EQ(late.deck->state, 0);
}

TEST(DockInput, BusyBlocksTheWindowWideInputButNotAShownDock) {
  Dock k(3);
  k.t.key(SDLK_LALT);
  k.t.key(SDLK_2);
  k.t.key(SDLK_m);
  k.update(true);
  EXPECT_EQ(k.deck->front, 0);
  EXPECT_EQ(k.deck->state, 0);
  // The edge trigger.
  k.t.key(SDLK_LALT, false);
  k.t.move(10, 495);
  k.update(true);
  k.update(true);
  k.clock.Advance(200ms);
  k.update(true);
  EXPECT_EQ(k.deck->state, 0);
  // Tile clicks of a tiled layout.
  k.deck->tiling = deckLayout::columns;
  k.dm->currentWidth = 640, k.dm->currentHeight = 256;
  k.t.button(true, 600, 100);
  k.update(true);
  EXPECT_EQ(k.deck->front, 0);
  k.t.button(false, 600, 100);
  k.update(false);
  k.t.button(true, 600, 100);
  k.update(false);
  EXPECT_EQ(k.deck->front, 2);
  k.t.button(false, 600, 100);
  k.update(false);
  // A shown dock still takes its keys.
  k.deck->tiling = deckLayout::single;
  k.shown();
  k.deck->sel = 0;
  k.t.key(SDLK_RIGHT);
  k.update(true);
  EXPECT_EQ(k.deck->sel, 1);
}

TEST(DockChoose, NewAddsTheFrontModelOrA48KForANext) {
  struct Case {
    std::string_view model, added, line;
  } cases[] = {{"next", "48k", "Machines: added a 48K (2 running)"},
               {"128k", "128k", "Machines: added a 128K (2 running)"}};
  for (const Case& c : cases) {
    LogLines log;
    Dock k(1, c.model);
    k.shown();
    k.deck->choose(1, k.geometry());
    ASSERT_EQ(k.deck->machines.size(), 2u);
    EXPECT_EQ(k.deck->machines[1]->model, c.added);
    EXPECT_TRUE(log.has(c.line)) << c.model;
    EXPECT_TRUE(k.deck->flying);
    EXPECT_EQ(k.deck->flyTo, 1);
    // The flight ends 380 ms later with the new machine in front.
    k.clock.Advance(379ms);
    k.update();
    EXPECT_EQ(k.deck->front, 0);
    k.clock.Advance(1ms);
    k.update();
    EXPECT_EQ(k.deck->front, 1);
    EXPECT_FALSE(k.deck->flying);
  }
}

TEST(DockChoose, NewWithAddingOffTellsTheUser) {
  LogLines log;
  Dock k(1);
  k.deck->multiOn = [] { return false; };
  k.shown();
  k.deck->choose(1, k.geometry());
  EXPECT_EQ(k.deck->machines.size(), 1u);
  EXPECT_TRUE(log.has("Machines: adding machines is off (File > Preferences...)"));
  EXPECT_EQ(k.notices, std::vector<std::string>{"1: Adding machines is off: File > Preferences... turns it on"});
  EXPECT_EQ(k.deck->addState(), 3);
  EXPECT_FALSE(k.deck->addCursorWanted(1, false));
}

TEST(DockChoose, NewWithNoMachineStartsTheIdleModelEvenWhenAddingIsOff) {
  Dock k(1, "128k");
  k.deck->multiOn = [] { return false; };
  k.deck->stopAnimation = [] { return false; };
  k.deck->stop(0);
  ASSERT_TRUE(k.deck->machines.empty());
  k.deck->choose(0, k.geometry());
  ASSERT_EQ(k.deck->machines.size(), 1u);
  EXPECT_EQ(k.deck->machines[0]->model, "128k");
}

TEST(DockRename, WhiteSpaceOnlyGivesTheNameBack) {
  Dock k(2);
  k.shown();
  k.deck->startRename(1, k.geometry(), k.r);
  ASSERT_TRUE(k.deck->edit);
  EXPECT_EQ(k.deck->editing, 1);
  EXPECT_TRUE(k.deck->edit->Active());
  EXPECT_EQ(k.deck->edit->MaxLen, 16);
  k.deck->rename(1, "  Manic Miner \t");
  EXPECT_EQ(k.deck->machines[1]->name, "Manic Miner");
  EXPECT_TRUE(k.deck->machines[1]->renamed);
  k.deck->rename(1, " \t ");
  EXPECT_FALSE(k.deck->machines[1]->renamed);
  EXPECT_EQ(k.deck->machines[1]->name, "");
  // The caption falls back to the model label.
  k.deck->edit.reset();
  k.deck->editing = -1;
  k.r.calls.clear();
  k.deck->Draw(k.r, k.w, k.h, kovui::Theme{});
  const auto has = [&](std::string_view text) {
    return std::ranges::any_of(k.r.calls,
                               [&](const kovui::Call& c) { return c.op == kovui::Op::DrawText && c.text == text; });
  };
  EXPECT_TRUE(has("2 48K"));
  EXPECT_TRUE(has("New"));
}

TEST(DockRename, AFieldOfAClosedMachineClosesWithoutRenaming) {
  Dock k(2);
  k.shown();
  k.deck->startRename(1, k.geometry(), k.r);
  k.deck->remove(1);
  k.update();
  EXPECT_FALSE(k.deck->edit);
  EXPECT_EQ(k.deck->editing, -1);
}

TEST(DockCaption, CutsWholeCharactersNeverBelowOne) {
  kovui::RecordingRenderer r;
  const auto width = [&r](std::string_view s) { return r.TextWidth(s, 1); };
  struct Case {
    std::string text;
    float w;
    std::string want;
  } cases[] = {
      {"1 ABCDEFGH", 40, "1 ABC"},
      {"1 ABC", 40, "1 ABC"},
      {"1 \xC3\x84\xC3\x96\xE2\x82\xAC", 24, "1 \xC3\x84"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
      {"AB", 1, "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(fitCaption(c.text, c.w, width), c.want) << c.text;
}

TEST(DockFlight, AMachineClosedDuringAFlightEndsItWithoutAFlip) {
  Dock k(3);
  k.deck->startFly(2, {0, 0, 10, 10});
  k.deck->remove(2);
  k.update();
  EXPECT_FALSE(k.deck->flying);
  EXPECT_EQ(k.deck->front, 0);
}

TEST(DockReveal, HoldsTheDock3sAndMarksTheMachine6sMore) {
  Dock k(2);
  k.t.move(10, 10);  // far above the panel
  k.update();
  k.deck->revealNew(k.deck->machines[1].get());
  EXPECT_FLOAT_EQ(k.deck->machines[1]->mag, 0.25f);
  k.clock.Advance(220ms);
  const auto arrived = k.clock.Now();
  k.update();
  ASSERT_EQ(k.deck->state, 2);
  ASSERT_TRUE(k.deck->revealUntil().has_value());
  EXPECT_EQ(*k.deck->revealUntil(), arrived + 9s);
  k.clock.Advance(2999ms);
  k.update();
  EXPECT_EQ(k.deck->state, 2);
  k.clock.Advance(1ms);
  k.update();
  EXPECT_EQ(k.deck->state, 3);
  k.clock.Advance(5999ms);
  k.update();
  EXPECT_TRUE(k.deck->reveal.on);
  k.clock.Advance(1ms);
  k.update();
  EXPECT_FALSE(k.deck->reveal.on);
}

TEST(DockReveal, PointingAtTheMachineEndsTheReveal) {
  Dock k(2);
  k.deck->revealNew(k.deck->machines[1].get());
  k.clock.Advance(220ms);
  k.update();
  const gfx::RectF t = k.tile(1);
  k.t.move(int(t.x + t.w / 2), int(t.y + 5));
  k.update();
  EXPECT_FALSE(k.deck->reveal.on);
}

TEST(DockDraw, TheMostMagnifiedTileIsDrawnLast) {
  Dock k(3);
  EXPECT_EQ(k.deck->tileDrawOrder(), (std::vector<i64>{1, 2, 3, 0}));
  k.deck->machines[2]->mag = 1.3f;
  EXPECT_EQ(k.deck->tileDrawOrder(), (std::vector<i64>{0, 1, 3, 2}));
  k.deck->flying = true, k.deck->flyTo = 2;
  EXPECT_EQ(k.deck->tileDrawOrder(), (std::vector<i64>{1, 3, 0}));
}

TEST(DockDraw, TheGhostOfAMachineWithoutAPicture) {
  Dock k(1);
  const gfx::RectF g = k.deck->ghostRect(*k.deck->machines[0], 200, 300);
  EXPECT_FLOAT_EQ(g.w, 156.8f);
  EXPECT_FLOAT_EQ(g.h, 117.6f);
  EXPECT_FLOAT_EQ(g.x, 200 - 78.4f);
  EXPECT_FLOAT_EQ(g.y, 300 - 58.8f);
}

TEST(DockDraw, AFlightToTheStackTargetsTheMainTile) {
  Dock k(3);
  k.dm->currentWidth = 960, k.dm->currentHeight = 512;
  k.deck->tiling = deckLayout::mainRight;
  for (auto& m : k.deck->machines) m->thumbW = 320, m->thumbH = 256;
  const gfx::RectF main = k.deck->tileRectsWithFront(2)[2];
  const gfx::RectF stack = k.deck->tileRectsWithFront(0)[2];
  const gfx::RectF to = k.deck->screenRect(2);
  EXPECT_FLOAT_EQ(to.w, main.w);
  EXPECT_FLOAT_EQ(to.x, main.x);
  EXPECT_GT(to.w, stack.w);
}

TEST(DockDraw, APlainPictureFliesToThePaperArea) {
  Dock k(1);
  k.dm->currentWidth = 640, k.dm->currentHeight = 512;
  k.dm->screen->multiplier = 2;
  k.deck->machines[0]->thumbW = 256, k.deck->machines[0]->thumbH = 192;
  ASSERT_TRUE(k.dm->borderView().shown);
  const gfx::RectF to = k.deck->screenRect(0);
  EXPECT_FLOAT_EQ(to.x, 64);
  EXPECT_FLOAT_EQ(to.w, 512);
  EXPECT_FLOAT_EQ(to.h, 384);
  // A bordered picture flies to the whole picture area.
  k.deck->machines[0]->thumbW = 320, k.deck->machines[0]->thumbH = 256;
  const gfx::RectF all = k.deck->screenRect(0);
  EXPECT_FLOAT_EQ(all.w, 640);
  EXPECT_FLOAT_EQ(all.h, 512);
}

TEST(DockChevron, IsMovedDownBelowTheTopAndFades) {
  // Tile 340 wide: cells of 10; a base of 10 would put its top far above.
  const auto fills = chevronAt(0.3, -1, 0, 340, 10);
  ASSERT_FALSE(fills.empty());
  const int top = std::ranges::min_element(fills, {}, &chevronFill::y)->y;
  EXPECT_EQ(top, 2);
  EXPECT_EQ(fills.front().alpha, 255);
  EXPECT_FALSE(fills.front().white);
  EXPECT_TRUE(chevronAt(0, -1, 0, 340, 300).empty());          // fades in from nothing
  EXPECT_EQ(chevronAt(0.075, -1, 0, 340, 300)[0].alpha, 127);  // halfway
  EXPECT_EQ(chevronAt(5, 0.25, 0, 340, 300)[0].alpha, 127);    // and out over 500 ms
  // At rest the first row spans the full width, bottom on the base.
  const auto still = chevronAt(0.9 * 0.6, -1, 0, 340, 300);  // between hops: no bounce
  const int bottom = std::ranges::max_element(still, {}, [](const chevronFill& f) { return f.y + f.h; })->y +
                     std::ranges::max_element(still, {}, [](const chevronFill& f) { return f.y + f.h; })->h;
  EXPECT_EQ(bottom, 300);
}

TEST(DockChevron, KeepsBouncingAtTheBottomWhenTheDockHides) {
  Dock k(2);
  k.deck->revealNew(k.deck->machines[1].get());
  k.clock.Advance(220ms);
  k.update();
  k.deck->hide();
  k.clock.Advance(1200ms);
  k.update();
  ASSERT_EQ(k.deck->state, 0);
  ASSERT_TRUE(k.deck->reveal.on);
  k.r.calls.clear();
  k.deck->Draw(k.r, k.w, k.h, kovui::Theme{});
  int bottom = 0, n = 0;
  for (const kovui::Call& c : k.r.calls)
    if (c.op == kovui::Op::FillRect) bottom = std::max(bottom, c.r.Y + c.r.H), n++;
  EXPECT_GT(n, 0);
  EXPECT_LE(bottom, k.h - 2);
  EXPECT_GT(bottom, k.h - 2 - 31);
}

}  // namespace
}  // namespace tarvo
