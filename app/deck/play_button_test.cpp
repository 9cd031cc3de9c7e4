// The play button: its area and size, the press-and-release rule, the hand
// cursor and the icon's pixels.
#include "app/deck/play_button.hpp"

#include <gtest/gtest.h>

#include "app/deck/deck_testing.hpp"

namespace tarvo {
namespace {

// A triangle pointing right, as a transport "play" icon would be.
icon playIcon() {
  // Rows 3 to 12 are filled from the left edge, with widths 2, 4, 6, 8, 10 and back down to 2. The
  // shift keeps the top bits: a width of 2 gives 0xC000.
  icon ic{};
  for (int y = 3; y < 13; y++) {
    const int width = 2 * (y < 8 ? y - 2 : 13 - y);
    ic[size_t(y)].mask = ic[size_t(y)].ink = u16(0xFFFFu << (16 - width));
  }
  return ic;
}

using Mouse = test::SyntheticInput;

TEST(PlayButton, AreaSizeAndSquare) {
  test::DeckFixture f;
  f.dm->reservedTopHeight = 24;
  const gfx::RectF a = playButtonArea(f.deck.get(), *f.dm, 800, 600);
  EXPECT_FLOAT_EQ(a.x, 0);
  EXPECT_FLOAT_EQ(a.y, 24);
  EXPECT_FLOAT_EQ(a.w, 800);
  EXPECT_FLOAT_EQ(a.h, 576);
  // The shorter side, 576, gives a side of 144, so x is (800 - 144) / 2 = 328 and y is 24 + (576 -
  // 144) / 2 = 240.
  const gfx::RectF s = playButtonSquare(a.x, a.y, a.w, a.h);
  EXPECT_FLOAT_EQ(s.x, 328);
  EXPECT_FLOAT_EQ(s.y, 240);
  EXPECT_FLOAT_EQ(s.w, 144);
  playButton b = newPlayButton({{"play", playIcon()}});
  ASSERT_TRUE(b.iconOK);
  const auto fills = b.iconFillsIn(a.x, a.y, a.w, a.h);
  ASSERT_FALSE(fills.empty());
  for (const IconFill& i : fills) {
    // One icon pixel is 144 / 16 = 9 here, so a fill is one row high and a whole number of icon
    // pixels wide.
    EXPECT_EQ(i.h, 9);
    EXPECT_EQ(i.w % 9, 0);
  }
}

TEST(PlayButton, SizeSteps) {
  struct Case {
    float w, h, s;
  } cases[] = {{320, 256, 64}, {640, 700, 160}, {2000, 1500, 160}, {200, 300, 64}, {100, 50, 64}, {400, 336, 80}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(playButtonSize(c.w, c.h), c.s) << c.w << "x" << c.h;
}

TEST(PlayButton, TheFrontTileIsTheAreaWhileTiled) {
  test::DeckFixture f;
  f.fill(2);
  f.dm->currentWidth = 640, f.dm->currentHeight = 256;
  f.deck->tiling = deckLayout::columns;
  // The second of two columns in a width of 640, so its area starts at 320.
  f.deck->front = 1;
  const gfx::RectF a = playButtonArea(f.deck.get(), *f.dm, 640, 256);
  EXPECT_FLOAT_EQ(a.x, 320);
  EXPECT_FLOAT_EQ(a.w, 320);
  EXPECT_FLOAT_EQ(playButtonSize(a.w, a.h), 64);
}

TEST(PlayButton, AClickIsAPressAndAReleaseBothOnTheButton) {
  struct Case {
    const char* name;
    int pressX, releaseX;
    bool blocked;
    // The square covers x from 328 up to 472 and y from 240 up to 384, so a pointer at (400, 300)
    // is on it and one at x = 10 is off.
    bool click;
  } cases[] = {
      {"on, on", 400, 400, false, true},
      {"on, off", 400, 10, false, false},
      {"off, on", 10, 400, false, false},
      {"blocked", 400, 400, true, false},
  };
  for (const Case& c : cases) {
    playButton b = newPlayButton({});
    Mouse m;
    b.in = &m.in;
    int handCalls = 0;
    b.handCursor = [&handCalls](bool& flag, bool want) {
      // Counts only changes of the flag, because Update calls the rule every turn, even when
      // nothing changes.
      if (flag != want) handCalls++;
      flag = want;
    };
    m.in.BeginFrame();
    m.move(c.pressX, 300);
    m.button(true, c.pressX, 300);
    EXPECT_FALSE(b.Update(true, c.blocked, 0, 24, 800, 576)) << c.name;
    // The release goes into a frame of its own, as the press did, so Update sees the two one after
    // the other.
    m.in.BeginFrame();
    m.move(c.releaseX, 300);
    m.button(false, c.releaseX, 300);
    EXPECT_EQ(b.Update(true, c.blocked, 0, 24, 800, 576), c.click) << c.name;
    EXPECT_FALSE(b.down) << c.name;
    if (c.blocked) {
      EXPECT_FALSE(b.hover);
      EXPECT_EQ(handCalls, 0);
    }
  }
}

TEST(PlayButton, HiddenButtonTakesNothing) {
  playButton b = newPlayButton({});
  Mouse m;
  b.in = &m.in;
  m.move(400, 300);
  // The press lands where a shown button would be, so only show being false can keep it from
  // taking the press.
  m.button(true, 400, 300);
  EXPECT_FALSE(b.Update(false, false, 0, 24, 800, 576));
  EXPECT_FALSE(b.hover);
  EXPECT_FALSE(b.down);
}

TEST(PlayButton, WithoutAPlayIconTheButtonIsBare) {
  playButton b = newPlayButton({{"stop", playIcon()}});
  EXPECT_FALSE(b.iconOK);
  EXPECT_TRUE(b.iconFillsIn(0, 24, 800, 576).empty());
}

TEST(PlayButton, ShownOnlyForAPausedRunningMachine) {
  test::DeckFixture f;
  Tarvo& m = f.deck->Front();
  struct Case {
    // The first row shows the button; each of the others changes one condition of it, so a failure
    // points to that condition.
    bool paused, stopped, stopping, console, shown;
  } cases[] = {{true, false, false, false, true},
               {false, false, false, false, false},
               {true, true, false, false, false},
               {true, false, true, false, false},
               {true, false, false, true, false}};
  for (const Case& c : cases) {
    m.paused = c.paused, m.stopped = c.stopped, m.stopping = c.stopping;
    EXPECT_EQ(playButtonShown(m, c.console), c.shown);
  }
  m.paused = m.stopped = m.stopping = false;
}

}  // namespace
}  // namespace tarvo
