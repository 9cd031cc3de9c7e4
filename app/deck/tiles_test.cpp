// Tiled layouts: plans, the window's size for them, snapping a resize by
// hand, keeping the window on its monitor, and the tiles' pixels on SDL's
// software renderer.
#include <deque>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "app/deck/deck_testing.hpp"
#include "gfx/window.hpp"

namespace tarvo {
namespace {

using test::DeckFixture;

TEST(TilePlan, PlansOfEachLayout) {
  struct Case {
    std::string_view name;
    deckLayout layout;
    i64 n, front, columns, rows;
    std::vector<tileUnits> units;
  };
  const Case cases[] = {
      {"grid of five leaves the sixth cell empty",
       deckLayout::grid,
       5,
       0,
       3,
       2,
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
      {"grid of four is square",
       deckLayout::grid,
       4,
       0,
       2,
       2,
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
      {"columns", deckLayout::columns, 3, 2, 3, 1, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}}},
      {"rows", deckLayout::rows, 2, 0, 1, 2, {{0, 0, 1, 1}, {0, 1, 1, 1}}},
      {"main-left, machine 2 in front", deckLayout::mainLeft, 3, 1, 3, 2, {{2, 0, 1, 1}, {0, 0, 2, 2}, {2, 1, 1, 1}}},
      {"main-right, machine 1 in front",
       deckLayout::mainRight,
       4,
       0,
       4,
       3,
       {{1, 0, 3, 3}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}}},
  };
  for (const Case& c : cases) {
    const TilePlan p = tilePlan(c.layout, c.n, c.front);
    EXPECT_EQ(p.columns, c.columns) << c.name;
    EXPECT_EQ(p.rows, c.rows) << c.name;
    EXPECT_EQ(p.units, c.units) << c.name;
  }
}

TEST(TiledLayout, LayoutsNeedEnoughMachines) {
  DeckFixture f;
  f.fill(2);
  f.deck->setLayout(deckLayout::grid);
  EXPECT_EQ(f.deck->tiling, deckLayout::single);
  EXPECT_FALSE(f.dm->tiles);
  f.deck->setLayout(deckLayout::columns);
  EXPECT_EQ(f.deck->tiling, deckLayout::columns);
  EXPECT_TRUE(f.dm->tiles);
  f.deck->setLayout(deckLayout::mainLeft);  // ignored: the layout stays
  EXPECT_EQ(f.deck->tiling, deckLayout::columns);

  // Closing one of the two returns to one machine, and adding again does not
  // bring the tiles back.
  f.deck->remove(1);
  EXPECT_EQ(f.deck->tiling, deckLayout::single);
  EXPECT_FALSE(f.dm->tiles);
  EXPECT_EQ(f.dm->tilesW, 0);
  EXPECT_EQ(f.dm->tilesH, 0);
  f.deck->add("48k");
  EXPECT_EQ(f.deck->tiling, deckLayout::single);
}

TEST(TiledLayout, TheScaleFitsTheMonitor) {
  struct Case {
    std::string_view name;
    i64 zoom, machines, monitorW, monitorH;
    deckLayout layout;
    i64 wantW, wantH;
  };
  const Case cases[] = {
      {"zoom 3 lowered to 2 for three columns", 3, 3, 1920, 1080, deckLayout::columns, 1920, 512},
      {"one row at scale 1 raised to 336", 1, 2, 1920, 1080, deckLayout::columns, 640, 336},
      {"unknown monitor keeps the zoom", 3, 3, 0, 0, deckLayout::columns, 2880, 768},
      {"rows lowered to scale 1", 2, 3, 1920, 1080, deckLayout::rows, 320, 768},
      {"five rows too tall at scale 1 fitted to the monitor", 2, 5, 1920, 1080, deckLayout::rows, 264, 1056},
  };
  for (const Case& c : cases) {
    DeckFixture f;
    f.window.mw = c.monitorW;
    f.window.mh = c.monitorH;
    f.dm->reservedTopHeight = 24;
    f.dm->screen->multiplier = int(c.zoom);
    f.fill(c.machines);
    f.deck->setLayout(c.layout);
    EXPECT_EQ(f.dm->tilesW, c.wantW) << c.name;
    EXPECT_EQ(f.dm->tilesH, c.wantH) << c.name;
    EXPECT_EQ(f.dm->targetWidth, c.wantW) << c.name;
    EXPECT_EQ(f.dm->targetHeight, 24 + c.wantH) << c.name;
  }
}

TEST(TiledLayout, AResizeByHandSnapsToThePlan) {
  DeckFixture f;
  f.window.mw = 1920;
  f.window.mh = 1080;
  f.dm->reservedTopHeight = 24;
  f.dm->screen->multiplier = 2;
  f.fill(2);
  f.deck->setLayout(deckLayout::columns);
  ASSERT_EQ(f.dm->tilesW, 1280);
  ASSERT_EQ(f.dm->tilesH, 512);

  f.deck->HandleWindowResize();  // nothing: no resize this frame
  EXPECT_EQ(f.dm->tilesW, 1280);

  f.window.resized = true;
  f.window.w = 1300;
  f.window.h = 700;
  f.deck->HandleWindowResize();
  EXPECT_EQ(f.dm->currentWidth, 1300);
  EXPECT_EQ(f.dm->currentHeight, 700);
  EXPECT_EQ(f.dm->tilesW, 1690);  // the width follows the height
  EXPECT_EQ(f.dm->tilesH, 676);
}

// The window as a window system shows it to the deck: each size the
// display gives is reported lag frames later, as a busy window manager does.
struct LateReports {
  test::FakeDeckWindow& window;
  size_t lag;
  std::deque<gfx::Vec2i> held;
  // One frame: the display takes its step, the window reports the size
  // given lag frames back, the menu bar's strip follows the size the window
  // is given, the deck hears of it.
  void frame(DisplayManager& dm, machineDeck& deck) {
    dm.UpdateWindowSize();
    held.push_back({int(dm.currentWidth), int(dm.currentHeight)});
    window.reported.clear();
    window.resized = false;
    if (held.size() > lag) report(held.front()), held.pop_front();
    dm.followStrip();
    deck.HandleWindowResize();
  }
  void report(gfx::Vec2i s) {
    window.resized = s.x != window.w || s.y != window.h;
    if (window.resized) window.reported = {s};
    window.w = s.x, window.h = s.y;
  }
  // Frames until the display rests and every size given was reported.
  void settle(DisplayManager& dm, machineDeck& deck) {
    for (int i = 0; i < 1000 && (dm.isAnimating || !held.empty()); i++) {
      frame(dm, deck);
      if (!dm.isAnimating && !held.empty()) {
        report(held.back());
        held.clear();
        deck.HandleWindowResize();
      }
    }
  }
};

// The window moves to a layout's plan a step a frame, and the window system
// reports each step, at once or a dozen frames late: none of them is a resize
// by hand, and the window lands on the plan (the tile area as planned below a
// 32-pixel bar on a 1920 x 1080 monitor, from one machine's window).
TEST(TiledLayout, TheWindowsOwnStepsLandOnThePlan) {
  struct Case {
    std::string_view name;
    i64 zoom, machines;
    deckLayout layout;
    i64 planW, planH;
  };
  const Case cases[] = {
      {"two columns", 3, 2, deckLayout::columns, 1920, 768},
      {"three columns", 3, 3, deckLayout::columns, 1920, 512},
      {"grid of three", 3, 3, deckLayout::grid, 1280, 1024},
      {"main-right of three", 3, 3, deckLayout::mainRight, 1920, 1024},
      {"two columns at scale 1, raised to 336", 1, 2, deckLayout::columns, 640, 336},
  };
  for (const Case& c : cases)
    for (const size_t lag : {0u, 12u}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", reported " << lag << " frames late");
      DeckFixture f;
      f.window.mw = 1920;
      f.window.mh = 1080;
      f.dm->reservedTopHeight = 32;
      f.dm->screen->multiplier = int(c.zoom);
      f.dm->currentWidth = f.dm->targetWidth = 320 * c.zoom;
      f.dm->currentHeight = f.dm->targetHeight = 32 + 256 * c.zoom;
      f.dm->noteSizeGiven(f.dm->currentWidth, f.dm->currentHeight);
      f.window.w = f.dm->currentWidth, f.window.h = f.dm->currentHeight;
      f.fill(c.machines);
      f.deck->setLayout(c.layout);
      ASSERT_EQ(f.dm->tilesW, c.planW);
      ASSERT_EQ(f.dm->tilesH, c.planH);
      LateReports wm{f.window, lag};
      wm.settle(*f.dm, *f.deck);
      EXPECT_FALSE(f.dm->isAnimating);
      EXPECT_EQ(f.dm->tilesW, c.planW);
      EXPECT_EQ(f.dm->tilesH, c.planH);
      EXPECT_EQ(f.dm->currentWidth, c.planW);
      EXPECT_EQ(f.dm->currentHeight, 32 + c.planH);
      EXPECT_EQ(f.window.w, c.planW);
      EXPECT_EQ(f.window.h, 32 + c.planH);
    }
}

// A size the window system reports that the window was never given is a
// resize by hand: the tiles snap to it once, and the window's steps from
// there to the snapped size, reported late, leave it be.
TEST(TiledLayout, AResizeByHandSettlesAtItsSnap) {
  for (const size_t lag : {0u, 12u}) {
    SCOPED_TRACE(::testing::Message() << "reported " << lag << " frames late");
    DeckFixture f;
    f.window.mw = 1920;
    f.window.mh = 1080;
    f.dm->reservedTopHeight = 32;
    f.dm->screen->multiplier = 3;
    f.dm->currentWidth = f.dm->targetWidth = 960;
    f.dm->currentHeight = f.dm->targetHeight = 800;
    f.dm->noteSizeGiven(960, 800);
    f.window.w = 960, f.window.h = 800;
    f.fill(2);
    f.deck->setLayout(deckLayout::columns);
    LateReports wm{f.window, lag};
    wm.settle(*f.dm, *f.deck);
    ASSERT_EQ(f.dm->currentWidth, 1920);
    ASSERT_EQ(f.dm->currentHeight, 800);
    // 1300 x 700: the width moved more than the height, so the height
    // follows the width: 1300 / 2.5 = 520 below the bar.
    wm.report({1300, 700});
    f.deck->HandleWindowResize();
    EXPECT_EQ(f.dm->tilesW, 1300);
    EXPECT_EQ(f.dm->tilesH, 520);
    wm.settle(*f.dm, *f.deck);
    EXPECT_EQ(f.dm->tilesW, 1300);
    EXPECT_EQ(f.dm->tilesH, 520);
    EXPECT_EQ(std::pair(f.window.w, f.window.h), (std::pair<i64, i64>(1300, 552)));
  }
}

// The menu bar's strip follows the window's width: five machines stacked
// on a 1280 x 1024 monitor are planned below the 32-pixel strip of the wide
// window, and the narrow window's strip is 24 high. The plan is made again
// below it, as tall as the monitor; an area sized by hand stays the user's,
// within the monitor.
TEST(TiledLayout, ThePlanFollowsTheBarsStrip) {
  DeckFixture f;
  f.window.mw = 1280;
  f.window.mh = 1024;
  f.dm->reservedTopHeight = 32;
  f.dm->screen->multiplier = 3;
  f.fill(5);
  f.deck->setLayout(deckLayout::rows);
  ASSERT_EQ(std::pair(f.dm->tilesW, f.dm->tilesH), (std::pair<i64, i64>(248, 992)));
  f.dm->reservedTopHeight = 24;
  f.dm->retarget();
  f.deck->HandleWindowResize();
  EXPECT_EQ(std::pair(f.dm->tilesW, f.dm->tilesH), (std::pair<i64, i64>(250, 1000)));
  EXPECT_EQ(std::pair(f.dm->targetWidth, f.dm->targetHeight), (std::pair<i64, i64>(250, 1024)));

  // Two columns sized by hand to 1300 x 520 below the strip on a 1920 x
  // 1080 monitor.
  DeckFixture g;
  g.window.mw = 1920;
  g.window.mh = 1080;
  g.dm->reservedTopHeight = 32;
  g.fill(2);
  g.deck->setLayout(deckLayout::columns);
  g.deck->snapTiledResize(1300, 552);
  ASSERT_EQ(std::pair(g.dm->tilesW, g.dm->tilesH), (std::pair<i64, i64>(1300, 520)));
  g.dm->reservedTopHeight = 24;
  g.deck->HandleWindowResize();
  EXPECT_EQ(std::pair(g.dm->tilesW, g.dm->tilesH), (std::pair<i64, i64>(1300, 520)));
  EXPECT_EQ(g.dm->targetHeight, 544);
  g.dm->reservedTopHeight = 600;  // the monitor no longer holds the area below it
  g.deck->HandleWindowResize();
  EXPECT_EQ(std::pair(g.dm->tilesW, g.dm->tilesH), (std::pair<i64, i64>(1200, 480)));
}

// A fixed menu bar's strip as its face gives it: 24 pixels above an area
// narrower than 960, 32 below 1280, 48 from 1280 on.
int barStrip(int w, int) { return w >= 1280 ? 48 : w >= 960 ? 32 : 24; }

// A 1920x1080 monitor's room under openbox, whose frame is 1 pixel at the
// sides, 20 above and 5 below.
constexpr gfx::RectI kFramedRoom{1, 20, 1918, 1055};

// A deck on a 1920x1080 monitor with the bar's strip, in the window of one
// machine at zoom 3 (960x800), n machines in all.
struct StripDeck : DeckFixture {
  explicit StripDeck(i64 n, gfx::RectI room = {}) {
    window.mw = 1920;
    window.mh = 1080;
    window.room = room;
    dm->stripAbove = barStrip;
    dm->screen->multiplier = 3;
    dm->reservedTopHeight = 32;
    dm->currentWidth = dm->targetWidth = 960;
    dm->currentHeight = dm->targetHeight = 800;
    dm->noteSizeGiven(960, 800);
    window.w = 960, window.h = 800;
    fill(n);
  }
};

// The strip's height is part of the plan: worked out for the area planned,
// it is the strip the area is shown below, so the window goes to the plan
// and stays there, the plan made once. (Planned below the strip the window
// had, a grid 1280 wide got a 48-pixel strip, too tall for the room, so the
// plan dropped to scale 1; 640 wide it got 24, and went back.) Under
// openbox's frame three columns at scale 2 are two pixels too wide.
TEST(TiledLayout, ThePlanHoldsTheStripItsAreaGets) {
  struct Case {
    std::string_view name;
    i64 machines;
    deckLayout layout;
    gfx::RectI room;
    i64 planW, planH, strip;
  };
  const Case cases[] = {
      {"grid of three under a frame", 3, deckLayout::grid, kFramedRoom, 640, 512, 24},
      {"grid of three", 3, deckLayout::grid, {}, 1280, 1024, 48},
      {"two columns under a frame", 2, deckLayout::columns, kFramedRoom, 1280, 512, 48},
      {"two columns", 2, deckLayout::columns, {}, 1920, 768, 48},
      {"main-right of three under a frame", 3, deckLayout::mainRight, kFramedRoom, 960, 512, 32},
      {"rows of four under a frame", 4, deckLayout::rows, kFramedRoom, 320, 1024, 24},
  };
  for (const Case& c : cases)
    for (const size_t lag : {0u, 12u}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", reported " << lag << " frames late");
      StripDeck f(c.machines, c.room);
      f.deck->setLayout(c.layout);
      const auto plan = [&] { return std::tuple(f.dm->tilesW, f.dm->tilesH, f.dm->reservedTopHeight); };
      EXPECT_EQ(plan(), std::tuple(c.planW, c.planH, c.strip));
      LateReports wm{f.window, lag};
      int plans = 0;
      for (int i = 0; i < 300; i++) {
        const auto before = plan();
        wm.frame(*f.dm, *f.deck);
        plans += plan() != before;
      }
      EXPECT_EQ(plans, 0);
      EXPECT_EQ(plan(), std::tuple(c.planW, c.planH, c.strip));
      EXPECT_FALSE(f.dm->isAnimating);
      EXPECT_EQ(std::pair(f.window.w, f.window.h), std::pair(c.planW, c.strip + c.planH));
    }
}

// A size the window system reports that the program never gave, while the
// window is on its way to the size asked for, is the window manager's
// answer to a step: the window keeps it, the tiles are fitted into it, and
// nothing more is asked or planned (snapped and asked for again, a size the
// window manager fits the window to would be fitted again, without end).
// Once the window is at rest, it is the user's, and the tiles snap to it. Two
// columns planned at 1920x768 below a 48-pixel strip from the window of one
// machine, and the window reported at 1500x700 (snapped, the width moved
// more and the height follows it: 1500x600).
TEST(TiledLayout, ASizeTheWindowManagerGivesIsNotAResizeByHand) {
  struct Case {
    std::string_view name;
    int steps;  // frames of the window's way before the report; -1: until it is at rest
    bool byHand;
  };
  const Case cases[] = {
      {"in answer to a step of the way", 5, false},
      {"in answer to the last step", 0, false},
      {"at rest", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripDeck f(2);
    f.deck->setLayout(deckLayout::columns);
    ASSERT_EQ(std::pair(f.dm->tilesW, f.dm->tilesH), (std::pair<i64, i64>(1920, 768)));
    const auto landed = [&] { return f.dm->currentWidth == 1920 && f.dm->currentHeight == 768 + 48; };
    for (int i = 0; c.steps < 0 ? f.dm->isAnimating : c.steps > 0 ? i < c.steps : !landed(); i++) {
      f.dm->UpdateWindowSize();
      f.deck->HandleWindowResize();
    }
    LateReports wm{f.window, 0};
    wm.report({1500, 700});
    f.deck->HandleWindowResize();
    for (int i = 0; i < 100; i++) wm.frame(*f.dm, *f.deck);
    EXPECT_FALSE(f.dm->isAnimating);
    if (c.byHand) {
      EXPECT_EQ(std::pair(f.dm->tilesW, f.dm->tilesH), (std::pair<i64, i64>(1500, 600)));
      EXPECT_EQ(std::pair(f.window.w, f.window.h), (std::pair<i64, i64>(1500, 48 + 600)));
    } else {
      EXPECT_EQ(std::pair(f.dm->tilesW, f.dm->tilesH), (std::pair<i64, i64>(1920, 768)));
      EXPECT_EQ(std::pair(f.dm->currentWidth, f.dm->currentHeight), (std::pair<i64, i64>(1500, 700)));
      EXPECT_EQ(std::pair(f.window.w, f.window.h), (std::pair<i64, i64>(1500, 700)));
    }
  }
}

// Under a window manager the window's inside may go only where the frame
// round it stays on the monitor (the room): a layout too tall for the
// monitor is as tall as the room, the window is moved so that its frame is
// on the monitor, and back to one machine it goes where it was, unless the
// user moved it meanwhile. A 1280 x 1024 monitor, the frame 1 pixel wide
// with a 21-pixel title bar and a 5-pixel bottom edge; five machines stacked
// below a 24-pixel bar.
TEST(TiledLayout, ALayoutKeepsTheFrameOnTheMonitorAndTheWindowGoesBack) {
  for (const bool movedByUser : {false, true}) {
    SCOPED_TRACE(movedByUser ? "moved by the user while stacked" : "left where the deck put it");
    DeckFixture f;
    f.window.mw = 1280;
    f.window.mh = 1024;
    f.window.room = {1, 21, 1278, 998};
    f.window.at = {150, 200};
    f.dm->reservedTopHeight = 24;
    f.dm->screen->multiplier = 3;
    f.fill(5);
    f.deck->setLayout(deckLayout::rows);
    EXPECT_EQ(f.dm->tilesH, 998 - 24);
    EXPECT_EQ(f.dm->tilesW, 244);  // a quarter of the height, rounded
    EXPECT_EQ(f.window.at, (gfx::Vec2i{150, 21}));
    if (movedByUser) f.window.at = {400, 30};
    f.deck->setLayout(deckLayout::single);
    EXPECT_EQ(f.window.at, movedByUser ? gfx::Vec2i(400, 30) : gfx::Vec2i(150, 200));
  }
}

TEST(TiledLayout, SnapKeepsTheBaseSizeAndTheMonitor) {
  struct Case {
    std::string_view name;
    i64 w, h;
    i64 wantW, wantH;
  };
  // Two columns: base 640 x 256, aspect 2.5, from a tile area of 1280 x 512
  // below a 24-pixel bar on a 1920 x 1080 monitor.
  const Case cases[] = {
      {"height follows the width", 1500, 560, 1500, 600},
      {"below the base size", 300, 200, 640, 256},
      {"wider than the monitor", 2500, 560, 1920, 768},
      {"taller than the monitor", 1290, 1400, 1920, 768},
  };
  for (const Case& c : cases) {
    DeckFixture f;
    f.window.mw = 1920;
    f.window.mh = 1080;
    f.dm->reservedTopHeight = 24;
    f.dm->screen->multiplier = 2;
    f.fill(2);
    f.deck->setLayout(deckLayout::columns);
    f.deck->snapTiledResize(c.w, c.h);
    EXPECT_EQ(f.dm->tilesW, c.wantW) << c.name;
    EXPECT_EQ(f.dm->tilesH, c.wantH) << c.name;
  }
}

TEST(TiledLayout, KeepOnMonitorMovesTheWindowBackOnto) {
  struct Case {
    std::string_view name;
    gfx::Vec2i at;
    bool borderless;
    i64 mw;
    gfx::Vec2i want;
    int moves;
  };
  // A 640 x 536 window on a 1920 x 1080 monitor whose corner is at (100, 0).
  const Case cases[] = {
      {"past the right and bottom edges", {1500, 900}, false, 1920, {1380, 544}, 1},
      {"before the left and top edges", {50, -10}, false, 1920, {100, 0}, 1},
      {"already on the monitor", {200, 100}, false, 1920, {200, 100}, 0},
      {"borderless full screen", {1500, 900}, true, 1920, {1500, 900}, 0},
      {"unknown monitor", {1500, 900}, false, 0, {1500, 900}, 0},
  };
  for (const Case& c : cases) {
    DeckFixture f;
    f.window.monitorAt = {100, 0};
    f.window.at = c.at;
    f.window.borderless = c.borderless;
    f.deck->keepOnMonitor(640, 536, c.mw, 1080);
    EXPECT_EQ(f.window.at, c.want) << c.name;
    EXPECT_EQ(f.window.moves, c.moves) << c.name;
  }
}

TEST(TiledLayout, AStopInTilesAnimatesOverTheMachinesTile) {
  DeckFixture f;
  f.fill(2);
  f.deck->setLayout(deckLayout::rows);
  f.dm->currentWidth = 320;
  f.dm->currentHeight = 512;
  f.deck->stop(1);  // behind, but shown in its tile
  ASSERT_TRUE(f.deck->stomp.has_value());
  EXPECT_EQ(f.deck->stomp->machine, f.deck->machines[1].get());
  EXPECT_EQ(f.deck->stomp->target.y, 256);
  EXPECT_EQ(f.deck->stomp->target.h, 256);
  EXPECT_TRUE(f.at(2).paused && f.at(2).stopping);
}

TEST(TiledLayout, TileRectanglesAreCentredBelowTheBar) {
  DeckFixture f;
  f.fill(3);
  f.deck->setLayout(deckLayout::mainLeft);
  f.dm->reservedTopHeight = 24;
  f.dm->currentWidth = 1060;  // 100 pixels wider than the 960 x 512 plan
  f.dm->currentHeight = 24 + 512;
  const auto r = f.deck->tileRectsWithFront(1);
  ASSERT_EQ(r.size(), 3u);
  auto eq = [](gfx::RectF a, gfx::RectF b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
  EXPECT_TRUE(eq(r[1], {50, 24, 640, 512}));   // the main tile
  EXPECT_TRUE(eq(r[0], {690, 24, 320, 256}));  // the stack, in list order
  EXPECT_TRUE(eq(r[2], {690, 280, 320, 256}));
}

class TilePixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = 800, .height = 300, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override { ASSERT_NE(win, nullptr) << "no window on this video driver"; }
  static inline std::unique_ptr<gfx::Window> win;
};

TEST_F(TilePixels, BorderColourPictureAndFrontOutline) {
  DeckFixture f;
  f.fill(2);
  f.deck->setLayout(deckLayout::columns);
  f.dm->currentWidth = 800;
  f.dm->currentHeight = 300;
  f.at(1).io.borderColor = 5;  // cyan, 0, 200, 200
  f.at(2).io.borderColor = 2;  // red, 200, 0, 0
  // Two 375 x 300 tiles at x = 25 and 400; the 256 x 192 pictures (black
  // paper) are 300 x 225, centred.
  win->Clear({40, 40, 40, 255});
  f.deck->drawTiles();
  const auto pix = win->ReadPixels(0, 0, 800, 300);
  ASSERT_EQ(pix.size(), 800u * 300 * 4);
  auto at = [&](int x, int y) {
    const u8* p = &pix[(size_t(y) * 800 + x) * 4];
    return gfx::Color{p[0], p[1], p[2], 255};
  };
  struct Probe {
    std::string_view what;
    int x, y;
    gfx::Color want;
  };
  const Probe probes[] = {
      {"outside the tiles", 10, 150, {40, 40, 40, 255}},
      {"front outline, left edge", 25, 150, {0, 255, 255, 255}},
      {"front outline, second pixel", 26, 150, {0, 255, 255, 255}},
      {"front border inside the outline", 30, 150, {0, 200, 200, 255}},
      {"behind machine's border, top left", 402, 2, {200, 0, 0, 255}},
      {"behind machine's border left of the picture", 436, 150, {200, 0, 0, 255}},
      {"behind machine's picture", 440, 150, {0, 0, 0, 255}},
      {"behind machine's border below the picture", 587, 263, {200, 0, 0, 255}},
      {"behind machine's picture, bottom row", 587, 261, {0, 0, 0, 255}},
  };
  for (const Probe& p : probes) EXPECT_EQ(at(p.x, p.y), p.want) << p.what;
  EXPECT_EQ(f.deck->machines[1]->thumbW, 256);
  EXPECT_EQ(f.deck->machines[1]->thumbH, 192);
}

TEST_F(TilePixels, TheThemeSelectionColourOutlinesOnceDrawn) {
  DeckFixture f;
  f.fill(2);
  f.deck->setLayout(deckLayout::columns);
  f.dm->currentWidth = 800;
  f.dm->currentHeight = 300;
  f.deck->theme.SelFill = {250, 120, 10, 255};
  f.deck->drawTiles();
  const auto pix = win->ReadPixels(25, 150, 1, 1);
  ASSERT_EQ(pix.size(), 4u);
  EXPECT_EQ((gfx::Color{pix[0], pix[1], pix[2], 255}), (gfx::Color{250, 120, 10, 255}));
}

}  // namespace
}  // namespace tarvo
