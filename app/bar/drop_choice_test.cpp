/*
 * Drives the dialog with made-up input and a recording renderer, so that places, texts and answers
 * can be compared exactly. Most tests use the dialog alone in a 640 x 480 window, where show opens
 * and paints it first because Update needs the rectangles. The last test hands a dialog to the bar
 * and counts what the bar's fader does once it closes.
 */
#include "app/bar/drop_choice.hpp"

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using Paths = std::vector<std::string>;

struct DropChoiceTest : ::testing::Test {
  kovui::RecordingRenderer r{8, 10};  // c = 10, d = 20
  dropChoice dlg;

  // A press at one point, with the button both newly pressed and held, as in the first frame of a
  // click.
  kovui::Input click(int x, int y) {
    kovui::Input in;
    in.MouseX = x;
    in.MouseY = y;
    in.LeftPressed = in.LeftDown = true;
    return in;
  }
  // Opens the dialog and lays it out in a 640 x 480 window, as a frame would.
  void show(bool reset) {
    if (reset)
      dlg.openReset("/games/jet.nex");
    else
      dlg.open({"/games/jet.tap"}, 120);
    dlg.paint(r, 640, 480, kovui::DarkTheme());
  }
};

TEST_F(DropChoiceTest, ThePanelFollowsTheLayout) {
  struct Case {
    int w, h;
    kovui::Rect panel, copy, run;
  };
  // pw = W * 3 / 5, at least 320, at most W - 2c; ph = d + 8c = 100.
  const Case cases[] = {
      {640, 480, {128, 190, 384, 100}, {138, 260, 177, 20}, {325, 260, 177, 20}},
      {400, 300, {40, 100, 320, 100}, {50, 170, 145, 20}, {205, 170, 145, 20}},
      {300, 300, {10, 100, 280, 100}, {20, 170, 125, 20}, {155, 170, 125, 20}},
  };
  // 640 * 3 / 5 = 384 stands. 400 gives 240, raised to 320; 300 gives 180, raised to 320 and then
  // cut to 300 - 20 = 280. Each button takes half of what three gaps of 10 leave: (384 - 30) / 2 =
  // 177.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    dlg.layout(r, c.w, c.h);
    EXPECT_EQ(dlg.panel, c.panel);
    EXPECT_EQ(dlg.copyBtn, c.copy);
    EXPECT_EQ(dlg.runBtn, c.run);
  }
}

TEST_F(DropChoiceTest, TheTwoFormsSayWhatTheyAsk) {
  show(false);
  EXPECT_EQ(r.Texts(), (Paths{"Dropped on the Next", "jet.tap", "Copy it to the SD card, or load and run it?",
                              "Copy to SD Card", "Load and Run"}));
  // Drops the first form's calls, so the list below holds the second painting alone.
  r.Reset();
  show(true);
  EXPECT_EQ(r.Texts(),
            (Paths{"Run on the Next", "jet.nex", "The Next is busy. Reset it and run this from a fresh start?",
                   "Cancel", "Reset and Run"}));
  // The backdrop covers the window at 80 % of the theme's alpha.
  const kovui::Theme th = kovui::DarkTheme();
  ASSERT_FALSE(r.Draws().empty());
  // The backdrop must be the first call, or it would cover the panel. The cast cuts the fraction
  // off the alpha and does not round it.
  EXPECT_EQ(r.Draws()[0], kovui::Call::FillRect({0, 0, 640, 480}, {th.Backdrop.R, th.Backdrop.G, th.Backdrop.B,
                                                                   u8(int(th.Backdrop.A * 0.8))}));
}

TEST_F(DropChoiceTest, TheSecondLineNamesOrCountsTheFiles) {
  const std::pair<Paths, std::string> cases[] = {
      {{}, ""},
      {{"/a/b/jet.tap"}, "jet.tap"},
      {{"C:\\games\\jet.tap"}, "jet.tap"},
      {{"a.sna", "b.sna"}, "two files"},
      {{"a.sna", "b.sna", "c.z80"}, "three files"},
      {Paths(13, "x.tap"), "13 files"},
  };
  for (const auto& [files, want] : cases) {
    dlg.files = files;
    EXPECT_EQ(dlg.message(), want);
  }
}

TEST_F(DropChoiceTest, AnswersByFormAndPlace) {
  struct Case {
    const char* name;
    bool reset;
    int x, y;
    bool escape;
    int answer;
    bool open;
  };
  const Case cases[] = {
      {"copy", false, 140, 270, false, kDropToCard, false},
      {"load", false, 400, 275, false, kDropLoadRun, false},
      {"cancel in the reset form", true, 140, 270, false, kDropCancelled, false},
      {"reset and run", true, 501, 265, false, kDropLoadRun, false},
      {"beside the buttons", false, 320, 270, false, kDropNothing, true},
      {"above the buttons", false, 200, 200, false, kDropNothing, true},
      {"outside the panel", false, 10, 10, false, kDropCancelled, false},
      {"Escape", false, 140, 270, true, kDropCancelled, false},
  };
  // The copy button spans x 138 to 314 and the run button 325 to 501, so 501 is the last column
  // that answers and 320 falls in the gap. The Escape case also clicks the copy button, which
  // shows that the key goes first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opens the dialog anew for each case, since most answers close it.
    show(c.reset);
    kovui::Input in = click(c.x, c.y);
    if (c.escape) in.Keys = {kovui::Key::Escape};
    EXPECT_EQ(dlg.Update(in), c.answer);
    EXPECT_EQ(dlg.active, c.open);
  }
  // A moving pointer answers nothing, and a closed dialog nothing at all.
  show(false);
  kovui::Input hover;
  hover.MouseX = 140, hover.MouseY = 270;
  EXPECT_EQ(dlg.Update(hover), kDropNothing);
  // The pointer is stored even without an answer, because paint passes it to the buttons.
  EXPECT_EQ(dlg.mouseX, 140);
  dlg.active = false;
  EXPECT_EQ(dlg.Update(click(140, 270)), kDropNothing);
}

TEST_F(DropChoiceTest, TheLastQuestionReplacesTheFirst) {
  // Two files and x = 77 are set first so that anything left over from this question would show
  // below.
  dlg.open({"a.tap", "b.tap"}, 77);
  dlg.openReset("/g/one.nex");
  dlg.openReset("/g/two.nex");
  EXPECT_TRUE(dlg.active);
  EXPECT_TRUE(dlg.reset);
  EXPECT_EQ(dlg.x, -1);
  EXPECT_EQ(dlg.files, Paths{"/g/two.nex"});
  dlg.open({"c.sna"}, 9);
  EXPECT_FALSE(dlg.reset);
  EXPECT_EQ(dlg.x, 9);
  EXPECT_EQ(dlg.files, Paths{"c.sna"});
}

// A ghost surface counting what the bar's fader asks of it.
class CountingGhost final : public ghostSurface {
 public:
  // Hands back the renderer it was given, so whatever is painted for the capture lands in the
  // ordinary recording.
  kovui::Renderer* begin(kovui::Renderer& r, int, int) override {
    ++captures;
    return &r;
  }
  void end() override {}
  void draw(float, float, float, float, int) override { ++draws; }
  void release() override {}
  int captures = 0, draws = 0;
};

struct DropChoiceFade : test::BarFixture {};

TEST_F(DropChoiceFade, TheClosedDialogFadesOutThroughTheBarsFader) {
  CountingGhost ghost;
  bar->fade.ghost = &ghost;
  // The fader runs on the fixture's clock, so turn decides how far a fade has come.
  bar->fade.now = [this] { return clock.Now(); };
  dropChoice dlg;
  dlg.open({"jet.tap"}, 5);
  // One frame of the host: time moves, the dialog is reported, then the bar draws.
  const auto turn = [&](int ms) {
    clock.Advance(std::chrono::milliseconds(ms));
    bar->watchDropChoice(&dlg, W, H);
    bar->Draw(W, H);
  };
  turn(20);
  turn(20);
  EXPECT_EQ(ghost.captures, 0);
  // The first turn after closing captures the panel once and draws it. 100 ms later it is drawn
  // again from that capture, and at 200 ms the fade is over, so the count stays at 2.
  dlg.active = false;
  turn(20);
  EXPECT_EQ(ghost.captures, 1);
  EXPECT_EQ(ghost.draws, 1);
  turn(100);
  EXPECT_EQ(ghost.draws, 2);
  turn(100);
  EXPECT_EQ(ghost.draws, 2);
}

}  // namespace
}  // namespace tarvo
