/*
 * Drives the deck through whole frames, without drawing, and checks where it sits, how it takes
 * the pointer and how its texts fit. Rig builds a silent machine with a loaded tape and a display
 * of known size; its helpers feed pointer states to Update and count in saves the frames that
 * report a changed setting. Most deck tests settle first, because a sliding or morphing deck
 * ignores presses and the wheel, and then read rectangles from the deck itself to know where to
 * point. The last three tests check the text functions with fixed numbers.
 */
#include "app/tape/gui/tape_deck_ui.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "app/tape/tape.hpp"
#include "base/log_capture_testing.hpp"
#include "kovui/kovuisdl/ui_text.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

constexpr double kFrame = 1.0 / 64;

kovuisdl::BDFText* faceOf(void* f) { return static_cast<kovuisdl::BDFText*>(f); }

// A machine with a loaded tape in the accurate mode, a display of a
// 320-pixel-wide picture at zoom 1 with the given border bands, the 8 x 8
// interface font and the deck's overlay.
struct Rig {
  // The order matters: tape and dm are made from *m, and members are destroyed in reverse, so the
  // machine goes last.
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  TapePlayer& tape = InstallTape(*m);
  std::unique_ptr<DisplayManager> dm = NewDisplayManager(&m->screen);
  kovuisdl::BDFText font{*fonts::Sinclair()};
  // No sprites are given, so iconOK is false. Input does not depend on it.
  tapeDeckUI ui = newTapeDeckUI({});
  int place = kDeckTop, size = kCassetteBig;
  int saves = 0;
  deckPointer in;

  explicit Rig(i64 top = 64, i64 bottom = 64) {
    // The hook holds a pointer to this rig's font, so the destructor must clear it before the font
    // goes. A second Rig in the same test takes the hook over.
    kovuisdl::SetUITextHook(kovuisdl::UITextHook(faceOf, &font));
    dm->videoRenderer = nullptr;
    dm->borderLeft = dm->borderRight = 32;
    dm->borderTop = top;
    dm->borderBottom = bottom;
    dm->currentWidth = 320;
    dm->currentHeight = top + 192 + bottom;
    m->screen.multiplier = 1;
    in.winW = dm->currentWidth;
    in.winH = dm->currentHeight;
    in.dt = kFrame;
    TapeState& st = tape.st;
    st.Loaded = true;
    st.Filename = "/tapes/game.tap";
    st.Mode = kTapeAccurate;
    st.Pulses = std::vector<int>(300, 3'500'000);
    st.PulsesGeneration++;
  }
  ~Rig() { kovuisdl::SetUITextHook({}); }

  // One frame with the pointer at (x, y); the settings saved when changed.
  void frame(float x, float y, bool busy = false) {
    in.x = x;
    in.y = y;
    if (ui.Update(*m, *dm, in, place, size, busy)) saves++;
    // Presses, releases and wheel movement last one frame, as Update would otherwise act on them
    // again. held stays set until release() clears it.
    in.pressed = in.released = false;
    in.wheel = 0;
  }
  // The default pointer lies outside the window and so touches nothing. The 40 frames of settle()
  // make 0.625 s, which also outlasts the wheel delay.
  void frames(int n, float x = -1, float y = -1) {
    for (int i = 0; i < n; i++) frame(x, y);
  }
  // Settles the deck: slid in and any morph done.
  void settle() { frames(40); }
  void press(float x, float y) {
    in.pressed = in.held = true;
    frame(x, y);
  }
  void release(float x, float y) {
    in.held = false;
    in.released = true;
    frame(x, y);
  }
  // Takes two frames, so the deck is laid out anew between the press and the release.
  void click(float x, float y) {
    press(x, y);
    release(x, y);
  }
  void wheel(float amount, float x, float y) {
    in.wheel = amount;
    frame(x, y);
  }
};

float midX(deckRect r) { return float(r.X) + float(r.W) / 2; }
float midY(deckRect r) { return float(r.Y) + float(r.H) / 2; }

TEST(DeckArea, BandOrOverThePicture) {
  // want lists x, y, width, height and ok. In a band the area keeps 2 pixels free at both edges,
  // so 40 leaves 36; over the picture it starts 8 pixels from the window's edge.
  struct Case {
    const char* name;
    i64 top, bottom;
    int place, kind;
    DeckArea want;
  };
  // Pictures are top + 192 + bottom lines tall, 320 wide.
  const Case cases[] = {
      {"small in a 40-pixel band", 40, 40, kDeckTop, kCassetteSmall, {0, 2, 320, 36, true}},
      {"hidden in a 40-pixel band", 40, 40, kDeckTop, kCassetteHidden, {0, 2, 320, 36, true}},
      {"small under a 39-pixel band", 39, 40, kDeckTop, kCassetteSmall, {0, 8, 320, 65, true}},  // 24 % of 271
      {"big in a 150-pixel band", 150, 40, kDeckTop, kCassetteBig, {0, 2, 320, 146, true}},
      // 62 % of 381 lines is 236.
      {"big under a 149-pixel band", 149, 40, kDeckTop, kCassetteBig, {0, 8, 320, 236, true}},
      {"big over a short picture", 40, 40, kDeckTop, kCassetteBig, {0, 8, 320, 168, true}},
      {"small at the bottom", 40, 48, kDeckBottom, kCassetteSmall, {0, 40 + 192 + 2, 320, 44, true}},
      {"chip at the bottom, over", 40, 30, kDeckBottom, 2, {0, 262 - 56 - 8, 320, 56, true}},
      {"off", 64, 64, kDeckOff, kCassetteSmall, {}},
  };
  for (const Case& c : cases) {
    // The bands are set when a Rig is built, so each case needs its own.
    Rig r(c.top, c.bottom);
    const DeckArea a = r.dm->deckArea(c.place, c.kind);
    EXPECT_EQ(a.ok, c.want.ok) << c.name;
    EXPECT_EQ((std::array{a.x, a.y, a.w, a.h}), (std::array{c.want.x, c.want.y, c.want.w, c.want.h})) << c.name;
  }
}

TEST(DeckArea, TiledAnimatingOrBorderless) {
  Rig r(64, 64);
  r.dm->isAnimating = true;
  EXPECT_FALSE(r.dm->deckPictureBands().ok);
  r.dm->isAnimating = false;
  r.dm->showBorder = false;
  // The bands count as 0 with the border off, although the rig still has 64 in both fields, so the
  // small deck goes over the picture.
  const DeckBands b = r.dm->deckPictureBands();
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.bottom, 0);
  EXPECT_EQ(r.dm->deckArea(kDeckTop, kCassetteSmall).y, 8);  // over the picture
  // Having a function here is enough to leave no area for the deck; it need not do anything.
  r.dm->tiles = [] {};
  EXPECT_FALSE(r.dm->deckArea(kDeckTop, kCassetteSmall).ok);
}

TEST(TapeDeckUI, OffOrFastNeverShowsAndTakesNoInput) {
  for (const bool fast : {false, true}) {
    Rig r;
    if (fast)
      r.tape.st.Mode = kTapeFast;
    else
      r.place = kDeckOff;
    test::LogCapture log;
    r.settle();
    EXPECT_FALSE(r.ui.drawable());
    EXPECT_TRUE(r.ui.shown.empty());
    // Two heights in the top band and one over the picture, the places where a deck at the top
    // could be.
    for (float y : {10.0f, 30.0f, 100.0f}) r.click(160, y);
    r.wheel(-1, 160, 30);
    EXPECT_EQ(log.text(), "");
    EXPECT_FALSE(r.tape.st.Playing);
    EXPECT_EQ(r.saves, 0);
    EXPECT_EQ(r.size, kCassetteBig);
  }
  // The counterpart: a tape mode other than fast that still shows the deck.
  Rig turbo;
  turbo.tape.st.Mode = kTapeTurbo;
  turbo.size = kCassetteSmall;
  turbo.settle();
  EXPECT_TRUE(turbo.ui.drawable());
  EXPECT_EQ(turbo.ui.shown.Y, 2);  // in the 64-pixel top band
}

TEST(TapeDeckUI, SmallDeckSitsInTheTopBand) {
  Rig r;
  r.size = kCassetteSmall;
  r.settle();
  ASSERT_TRUE(r.ui.drawable());
  EXPECT_GE(r.ui.shown.Y, 2);
  EXPECT_LE(r.ui.shown.Y + r.ui.shown.H, 64 - 2);
  EXPECT_FALSE(r.ui.layout.Cassette.empty());
  // The big deck does not fit the band and goes over the picture.
  r.size = kCassetteBig;
  r.settle();
  EXPECT_GE(r.ui.shown.Y, 8);
  EXPECT_GT(r.ui.shown.Y + r.ui.shown.H, 64);
}

TEST(TapeDeckUI, DragBelowTheMiddleMovesTheDeckToTheBottom) {
  Rig r;
  r.size = kCassetteSmall;
  r.settle();
  const deckRect c = r.ui.layout.Cassette;
  const float x = midX(c), y = midY(c);
  r.press(x, y);
  // The first step of 10 pixels is already more than the 6 that start a drag.
  for (float yy = y; yy < 260; yy += 10) r.frame(x, yy);
  EXPECT_TRUE(r.ui.dragged);
  EXPECT_GT(r.ui.shown.Y, 150);  // the deck follows the pointer
  r.release(x, 260);
  r.settle();
  EXPECT_EQ(r.place, kDeckBottom);
  // One save for the whole drag: the moves and the morph after the drop report no change.
  EXPECT_EQ(r.saves, 1);
  EXPECT_GT(r.ui.shown.Y, 64 + 192);  // in the bottom band now

  // A drag let go above the middle on a deck at the top changes nothing.
  Rig t;
  t.size = kCassetteSmall;
  t.settle();
  const deckRect d = t.ui.layout.Cassette;
  t.press(midX(d), midY(d));
  for (int i = 1; i <= 6; i++) t.frame(midX(d), midY(d) + 10.0f * float(i));
  EXPECT_TRUE(t.ui.dragged);
  t.release(midX(d), midY(d) + 60);
  t.settle();
  EXPECT_EQ(t.place, kDeckTop);
  EXPECT_EQ(t.saves, 0);
  // The place did not change, yet the deck must return from where it was let go to exactly its old
  // rectangle.
  EXPECT_EQ(t.ui.layout.Cassette, d);  // back at rest
}

TEST(TapeDeckUI, ShortMovesAreClicks) {
  Rig r;
  r.size = kCassetteSmall;
  r.settle();
  const deckRect c = r.ui.layout.Cassette;
  // A click on the full deck's panel does nothing.
  r.press(midX(c), midY(c));
  // Exactly 6 pixels, the longest move that is still a click, since a drag needs more than that.
  r.frame(midX(c), midY(c) + 6);
  r.release(midX(c), midY(c) + 6);
  r.settle();
  EXPECT_FALSE(r.ui.dragged);
  EXPECT_EQ(r.ui.deck.mode, kDeckFull);
  EXPECT_EQ(r.ui.layout.Cassette, c);

  // On the chip it brings back the full deck.
  r.ui.deck.mode = kDeckChip;
  r.settle();
  ASSERT_TRUE(r.ui.chipStyle);
  const deckRect cc = r.ui.chip.Cassette;
  r.press(midX(cc), midY(cc));
  r.frame(midX(cc), midY(cc) - 5);
  r.release(midX(cc), midY(cc) - 5);
  // The mode changes in the frame of the release, but the chip's look goes only with the morph,
  // hence the settle before the next check.
  EXPECT_EQ(r.ui.deck.mode, kDeckFull);
  r.settle();
  EXPECT_FALSE(r.ui.chipStyle);
  EXPECT_EQ(r.saves, 0);
}

TEST(TapeDeckUI, TransportButtons) {
  Rig r;
  r.size = kCassetteSmall;
  r.settle();
  test::LogCapture log;
  const deckRect play = r.ui.layout.Buttons[kTapeButtonPlay];
  ASSERT_FALSE(play.empty());
  // Pressed, moved off and let go: nothing.
  r.press(midX(play), midY(play));
  EXPECT_EQ(r.ui.down, kTapeButtonPlay);
  // Moves below the button while it is held. The release there must not count, as the pointer is
  // no longer on the button pressed.
  r.frame(midX(play), float(play.Y + play.H + 30));
  r.release(midX(play), float(play.Y + play.H + 30));
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(r.tape.st.Playing);

  r.click(midX(play), midY(play));
  EXPECT_EQ(log.text(), "Tape: Play\n");
  EXPECT_TRUE(r.tape.st.Playing);
  EXPECT_TRUE(r.ui.wantHand);

  const deckRect pause = r.ui.layout.Buttons[kTapeButtonPause];
  r.click(midX(pause), midY(pause));
  // The capture keeps gathering, so the text holds both clicks. The released press before them
  // left no line.
  EXPECT_EQ(log.text(), "Tape: Play\nTape: Pause\n");
  EXPECT_TRUE(r.tape.st.Paused);
}

TEST(TapeDeckUI, BusyPointerLightsNothing) {
  Rig r;
  r.size = kCassetteSmall;
  r.settle();
  const deckRect play = r.ui.layout.Buttons[kTapeButtonPlay];
  r.frame(midX(play), midY(play), true);
  EXPECT_EQ(r.ui.hover, -1);
  // A notch turned while busy must be dropped, not kept for later. The 20 free frames that follow,
  // about 0.31 s, would bring out a delayed step.
  r.in.wheel = -1;
  r.frame(midX(play), midY(play), true);
  r.frames(20, midX(play), midY(play));
  EXPECT_EQ(r.size, kCassetteSmall);
  EXPECT_EQ(r.ui.hover, kTapeButtonPlay);
}

TEST(TapeDeckUI, WheelStepsThroughTheSizes) {
  Rig r(160, 40);  // a band tall enough for the big deck
  r.settle();
  ASSERT_EQ(r.ui.shown.Y, 2);
  // Read anew after each settle, because every step changes the deck's size and so its middle.
  const auto over = [&r] { return std::pair{midX(r.ui.shown), midY(r.ui.shown)}; };
  auto [x, y] = over();
  r.wheel(-1, x, y);
  EXPECT_EQ(r.size, kCassetteSmall);
  EXPECT_EQ(r.saves, 1);
  // During the morph the wheel does nothing.
  r.frames(2, x, y);
  ASSERT_TRUE(r.ui.morphing);
  r.wheel(-1, x, y);
  // Zero shows that the notch was not even gathered, so it cannot step once the morph ends.
  EXPECT_EQ(r.ui.deck.wheel, 0);
  r.settle();
  std::tie(x, y) = over();
  r.wheel(-1, x, y);
  EXPECT_EQ(r.size, kCassetteHidden);
  EXPECT_EQ(r.saves, 2);
  r.settle();
  std::tie(x, y) = over();
  r.wheel(-1, x, y);
  EXPECT_EQ(r.ui.deck.mode, kDeckChip);
  // The step down from hidden changes only the deck's mode, so the size that the step up returns
  // to is still there.
  EXPECT_EQ(r.size, kCassetteHidden);
  EXPECT_EQ(r.saves, 2);  // the chip is not saved
  r.settle();
  ASSERT_TRUE(r.ui.chipStyle);
  std::tie(x, y) = over();
  r.wheel(1, x, y);
  EXPECT_EQ(r.ui.deck.mode, kDeckFull);
  r.settle();
  EXPECT_FALSE(r.ui.chipStyle);
  EXPECT_EQ(r.size, kCassetteHidden);
}

TEST(TapeDeckUI, WheelRepeatDelayGathers) {
  Rig r(160, 40);
  r.settle();
  const float x = midX(r.ui.shown), y = midY(r.ui.shown);
  // The step changes no size but still starts the delay that the rest of the test runs in.
  r.wheel(1, x, y);  // already big: a step that changes nothing
  EXPECT_EQ(r.size, kCassetteBig);
  EXPECT_DOUBLE_EQ(r.ui.deck.wheelCool, 0.12);
  // These two frames and the two half notches use four frames, 0.0625 s, which leaves 0.0575 s of
  // the delay.
  r.frames(2, x, y);
  r.wheel(-0.5f, x, y);
  r.wheel(-0.5f, x, y);  // a whole notch, inside the delay
  EXPECT_EQ(r.size, kCassetteBig);
  EXPECT_DOUBLE_EQ(r.ui.deck.wheel, -1);
  // Four more frames take 0.0625 s, so the delay runs out on the last of them and the gathered -1
  // steps from big to small.
  r.frames(4, x, y);  // the delay ends: the gathered notch steps
  EXPECT_EQ(r.size, kCassetteSmall);
  EXPECT_EQ(r.saves, 1);
}

TEST(TapeDeckUI, ChipButtonPlaysAndPausesInPlace) {
  Rig r;
  r.size = kCassetteSmall;
  r.settle();
  r.ui.deck.mode = kDeckChip;
  r.settle();
  ASSERT_TRUE(r.ui.chipStyle);
  EXPECT_EQ(chipIconName(r.ui.view), "play");
  test::LogCapture log;
  const deckRect play = r.ui.chip.Play;
  r.click(midX(play), midY(play));
  EXPECT_TRUE(r.tape.st.Playing);
  // Update fills view before it handles the pointer, so the icon follows a click only from the
  // next frame on.
  r.frames(3, midX(play), midY(play));
  EXPECT_EQ(chipIconName(r.ui.view), "pause");
  EXPECT_TRUE(r.ui.chipStyle);
  r.click(midX(play), midY(play));
  EXPECT_TRUE(r.tape.st.Paused);
  r.frames(3, midX(play), midY(play));
  // Paused shows "play" again, as the icon depends on view.Playing alone.
  EXPECT_EQ(chipIconName(r.ui.view), "play");
  EXPECT_EQ(r.ui.deck.mode, kDeckChip);
  EXPECT_EQ(log.text(), "");  // the chip's button prints nothing
  // Its close glyph closes the deck.
  const deckRect close = r.ui.chip.Close;
  r.click(midX(close), midY(close));
  EXPECT_EQ(r.ui.deck.mode, kDeckClosed);
}

TEST(TapeDeckUI, MinimiseAndCloseGlyphs) {
  // The band is 160 pixels high and the big deck needs 150, so it sits in the band.
  Rig r(160, 40);  // the big deck in the band has both glyphs
  r.settle();
  const deckRect mini = r.ui.layout.Minimise;
  ASSERT_FALSE(mini.empty());
  r.frame(midX(mini), midY(mini));
  EXPECT_TRUE(r.ui.wantHand);
  r.click(midX(mini), midY(mini));
  EXPECT_EQ(r.ui.deck.mode, kDeckChip);
  // Sets the mode directly to get the full deck back, so that the close glyph can be tried on the
  // same rig.
  r.ui.deck.mode = kDeckFull;
  r.settle();
  const deckRect close = r.ui.layout.Close;
  r.click(midX(close), midY(close));
  EXPECT_EQ(r.ui.deck.mode, kDeckClosed);
  // The mode is closed at once, but the deck may still be on its way out, so drawable() is checked
  // after settling.
  r.settle();
  EXPECT_FALSE(r.ui.drawable());
}

TEST(TapeDeckUI, NoFontNoDeck) {
  Rig r;
  r.size = kCassetteSmall;
  // Takes away the font that Rig installed, before the first frame runs.
  kovuisdl::SetUITextHook({});
  r.settle();
  EXPECT_FALSE(r.ui.drawable());
}

TEST(TapeDeckUI, IconsNeedAllFour) {
  std::map<std::string, icon> sprites;
  icon ic{};
  ic[3] = {0x0F00, 0x0F00};
  // Three of the four names, so that pause alone is missing. The icon's contents do not matter,
  // only that they come back unchanged below.
  for (std::string_view n : {"play", "rewind", "stop"}) sprites[std::string(n)] = ic;
  EXPECT_FALSE(newTapeDeckUI(sprites).iconOK);
  sprites["pause"] = ic;
  const tapeDeckUI ui = newTapeDeckUI(sprites);
  EXPECT_TRUE(ui.iconOK);
  EXPECT_EQ(ui.icons[kTapeButtonPause], ic);
  EXPECT_EQ(ui.hover, -1);
  EXPECT_EQ(ui.down, -1);
}

TEST(DeckText, FitText) {
  kovuisdl::BDFText font{*fonts::Sinclair()};  // 8-pixel cells
  struct Case {
    std::string_view text;
    int scale;
    i64 width;
    std::string want;
  };
  // "JET SET" is 7 cells, so it needs 56 pixels. At 55, "JET ..." is just as wide and fails, and
  // "JET..." with 48 is taken. At scale 2 a cell is 16 pixels, so 80 hold 5 cells: "JE...". Below
  // 24 not even the dots fit.
  const Case cases[] = {
      {"JET SET", 1, 56, "JET SET"}, {"JET SET", 1, 55, "JET..."}, {"JET SET", 2, 80, "JE..."},
      {"JET SET", 1, 24, "..."},     {"JET SET", 1, 23, ""},       {"", 1, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fitText(font, c.text, c.scale, c.width), c.want) << c.width;
}

TEST(DeckText, TimeText) {
  struct Case {
    double elapsed, length;
    i64 width;
    int scale;
    std::string want;
  };
  // The widths lie on the limits: 11 cells of 8 need 88 pixels, so 87 leaves only the elapsed
  // part, which needs 32. At scale 2 the same text needs 176, one more than 175, and the 13 cells
  // of "10:00 / 60:00" need exactly 208. 64.5 and 64.49 fall on either side of the rounding.
  const Case cases[] = {
      {65, 270, 88, 1, "1:05 / 4:30"},  {64.5, 269.4, 88, 1, "1:05 / 4:29"},
      {64.49, 0, 88, 1, "1:04 / 0:00"}, {65, 270, 87, 1, "1:05"},
      {65, 270, 32, 1, "1:05"},         {65, 270, 31, 1, ""},
      {65, 270, 175, 2, "1:05"},        {600, 3599.5, 208, 2, "10:00 / 60:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(deckTimeText(c.elapsed, c.length, c.width, c.scale, 8), c.want) << c.width;
}

TEST(DeckText, LabelScale) {
  // A label 64 pixels high holds 8 cells of 8.
  EXPECT_EQ(labelScale({0, 0, 400, 64}, 8, 8, 6, 1, true), 8);   // 6 x 64 = 384 fits
  // Scale 7 would need 6 x 56 = 336 pixels, still more than 300.
  EXPECT_EQ(labelScale({0, 0, 300, 64}, 8, 8, 6, 1, true), 6);   // 6 x 48 = 288
  EXPECT_EQ(labelScale({0, 0, 400, 64}, 8, 8, 6, 1, false), 1);  // limited to the deck's scale
  EXPECT_EQ(labelScale({0, 0, 400, 64}, 8, 8, 6, 2, false), 2);
  // 4 / 8 is 0 and is raised to 1, and the loop does not go lower although 60 characters are far
  // too wide.
  EXPECT_EQ(labelScale({0, 0, 10, 4}, 8, 8, 60, 1, true), 1);     // never below 1
  // The height alone would allow 200 / 8 = 25.
  EXPECT_EQ(labelScale({0, 0, 4000, 200}, 8, 8, 2, 1, true), 8);  // never above 8
}

}  // namespace
}  // namespace tarvo
