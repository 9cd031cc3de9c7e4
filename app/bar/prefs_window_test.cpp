// The Preferences window over rows of its own: tabs and keys, the layout, one
// change per frame, the footer, and the tips.
#include "app/bar/prefs_window.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {
namespace {

using kovui::Key;

// The rows work on plain fields, so a test can change a value behind the window's back or read
// what a click did. The setters of the first tab also write to the log, which shows their order
// relative to save.
struct PrefsWindowTest : ::testing::Test {
  // Tab "One": two check boxes and a radio row; tab "Two": one stepper; tab "Three": a radio row.
  bool a = false, b = true;
  int choice = 0, number = 5, other = 0;
  int saves = 0;
  std::vector<std::string> log;
  std::string offReason;
  kovui::RecordingRenderer r{8, 8};
  int W = 960, H = 720;

  std::vector<prefSection> sections() {
    return {
        {"One",
         "First",
         {{.label = "Alpha",
           .get = [this] { return a ? 1 : 0; },
           .set = [this](int v) { a = v == 1, log.push_back("set a"); },
           .hint = "Alpha's hint."},
          {.label = "Beta",
           .get = [this] { return b ? 1 : 0; },
           .set = [this](int v) { b = v == 1, log.push_back("set b"); }},
          {.label = "Pick",
           .options = {"Red", "Green", "Blue"},
           .get = [this] { return choice; },
           .set = [this](int v) { choice = v, log.push_back("set pick"); },
           .off = [this] { return offReason; },
           .hint = "Pick's hint."}}},
        {"Two",
         "Second",
         {{.label = "Count",
           .get = [this] { return number; },
           .set = [this](int v) { number = v; },
           .step = prefStep{.min = 1, .max = 100, .big = 10, .unit = "M"},
           .hint = "Count's hint."}}},
        {"Three",
         "Third",
         {{.label = "Other",
           .options = {"X", "Y"},
           .get = [this] { return other; },
           .set = [this](int v) { other = v; }}}},
    };
  }
  // Building the window calls no getter; the widgets take the fields' values at the first layout.
  // The callbacks hold this, so the window must not outlive the fixture.
  prefsWindow win = newPrefsWindow(sections(), "/home/u/.tarvo/settings.json", [this] {
    ++saves;
    log.push_back("save");
  });

  // No button is down, and 0.02 seconds is far below kTipDelay, so one such frame raises no tip.
  kovui::Input at(int x, int y, float dt = 0.02f) {
    kovui::Input in;
    in.MouseX = x, in.MouseY = y, in.Dt = dt;
    return in;
  }
  kovui::Input click(kovui::Rect rc) {
    // Two pixels inside the corner, clear of the rectangle's edge.
    kovui::Input in = at(rc.X + 2, rc.Y + 2);
    in.LeftPressed = in.LeftDown = true;
    return in;
  }
  bool frame(const kovui::Input& in) { return win.Update(r, W, H, in); }
  bool keys(std::vector<Key> k) {
    // The panel keeps at least its padding from the screen's left edge, so a mouse at 0, 0 touches
    // nothing and the keys act alone.
    kovui::Input in = at(0, 0);
    in.Keys = std::move(k);
    return frame(in);
  }
  bool tipShown() {
    r.Reset();
    win.Draw(r, W, H, kovui::DarkTheme());
    const kovui::Theme th = kovui::DarkTheme();
    for (const kovui::Call& c : r.Draws()) {
      // The tip is told by its colour: drawTip writes its lines in th.Panel, while the title,
      // labels and footer use other theme colours. Draw leaves dwell and hidden as they are, so
      // this can be asked between frames.
      if (c.op == kovui::Op::DrawText && c.c == th.Panel) return true;
    }
    return false;
  }
};

TEST_F(PrefsWindowTest, TabKeysWrapBothWays) {
  struct Case {
    int from;
    std::vector<Key> keys;
    int want;
  };
  // With three tabs, forward from 2 is (2 + 1) % 3 = 0 and back from 0 is (0 + 3 - 1) % 3 = 2. The
  // cases with two keys show that each key of a frame counts: from 1, Tab goes to 2 and then to 0.
  const Case cases[] = {
      {2, {Key::Tab}, 0},
      {0, {Key::Left}, 2},
      {0, {Key::Right}, 1},
      {1, {Key::Tab, Key::Tab}, 0},
      {1, {Key::Left, Key::Left}, 2},
  };
  for (const Case& c : cases) {
    win.tabs.Selected = c.from;
    EXPECT_FALSE(keys(c.keys));
    EXPECT_EQ(win.tabs.Selected, c.want) << "from " << c.from;
  }
  EXPECT_EQ(win.tabNames, (std::vector<std::string>{"One", "Two", "Three"}));
}

TEST_F(PrefsWindowTest, EnterAndEscapeCloseEvenOverAControlAndEndTheFrame) {
  win.layout(r, W, H);
  for (Key k : {Key::Enter, Key::Escape}) {
    kovui::Input in = click(win.areas[0][0]);
    // The first Right moves tab 0 to 1, then the closing key returns before the second Right or
    // the press on Alpha is looked at.
    in.Keys = {Key::Right, k, Key::Right};
    // The pass before left tab 1 selected, so each key starts again from 0.
    win.tabs.Selected = 0;
    EXPECT_TRUE(frame(in));
    EXPECT_EQ(win.tabs.Selected, 1) << "the keys after the closing one are not taken";
    EXPECT_FALSE(a) << "the control under the mouse did not change";
  }
  EXPECT_EQ(saves, 0);
}

TEST_F(PrefsWindowTest, CloseButtonCloses) {
  win.layout(r, W, H);
  EXPECT_FALSE(frame(at(0, 0)));
  // The button is found with the same area, line height and measure that Update uses, so no pixel
  // position is written into the test.
  EXPECT_TRUE(frame(click(win.buttons.Layout(win.barArea, win.lineH, kovui::WidthAt(r, win.scale)).rects.at(0))));
}

TEST_F(PrefsWindowTest, PanelKeepsItsSizeOnEveryTab) {
  std::vector<kovui::Rect> panels;
  for (int t = 0; t < 3; ++t) {
    win.tabs.Selected = t;
    win.layout(r, W, H);
    panels.push_back(win.panel);
  }
  EXPECT_EQ(panels[0], panels[1]);
  EXPECT_EQ(panels[0], panels[2]);
  // The tallest tab decides: a window of only the short tab is lower.
  auto all = sections();
  // Only the section of tab "Two", with its single row, goes in, so contentBottom is lower than
  // with the three rows of tab "One". Without the other tabs nothing else holds the height up; the
  // width does not depend on the rows.
  prefsWindow shortOnly = newPrefsWindow({all[1]}, "", {});
  shortOnly.layout(r, W, H);
  EXPECT_LT(shortOnly.panel.H, panels[0].H);
  EXPECT_EQ(shortOnly.panel.W, panels[0].W);
}

TEST_F(PrefsWindowTest, BodyScaleAndPanelWidthFollowTheScreen) {
  const int P = r.LineHeight(1);
  // The narrowest screen that holds the panel of scale 2 at full width with its padding on both
  // sides. One pixel less must drop the scale to 1.
  const int wide = kovui::TextPanelWidth(r, 2) + 2 * P;
  struct Case {
    int w, scale;
  };
  for (const Case c : {Case{wide, 2}, Case{wide - 1, 1}, Case{600, 1}, Case{300, 1}}) {
    win.layout(r, c.w, H);
    EXPECT_EQ(win.scale, c.scale) << c.w;
    EXPECT_EQ(win.lineH, r.LineHeight(c.scale));
    EXPECT_LE(win.panel.W, c.w - 2 * P) << c.w;
    // The panel takes the smaller of two limits, the screen less its padding and the text's own
    // width, so it shrinks on narrow screens and stops growing on wide ones.
    EXPECT_EQ(win.panel.W, std::min(c.w - 2 * P, kovui::TextPanelWidth(r, c.scale))) << c.w;
  }
}

TEST_F(PrefsWindowTest, AChangeSetsThenSavesAndEndsTheFrame) {
  win.layout(r, W, H);
  // Row 1 is Beta, which starts out true, so the press turns it off.
  EXPECT_FALSE(frame(click(win.areas[0][1])));
  EXPECT_FALSE(b);
  EXPECT_EQ(log, (std::vector<std::string>{"set b", "save"}));
  // A radio option: the press on "Blue".
  const auto opts = win.radios[0][2]->Layout(win.areas[0][2], win.lineH, kovui::WidthAt(r, win.scale)).rects;
  // Pick starts at 0 and goes to 2, the second change and so the second save.
  EXPECT_FALSE(frame(click(opts.at(2))));
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(saves, 2);
  // The same press again: no change, no save.
  EXPECT_FALSE(frame(click(opts.at(2))));
  // The layout at the start of that frame had already synced Selected to 2, so the press changed
  // nothing and neither set nor save ran.
  EXPECT_EQ(saves, 2);
}

TEST_F(PrefsWindowTest, DisabledRowIgnoresClicksAndDrawsItsLabelDisabled) {
  // The row's off function returns this string, so filling it before the layout is enough: sync
  // carries the state into the widget.
  offReason = "Not now.";
  win.layout(r, W, H);
  const auto opts = win.radios[0][2]->Layout(win.areas[0][2], win.lineH, kovui::WidthAt(r, win.scale)).rects;
  EXPECT_FALSE(frame(click(opts.at(1))));
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(saves, 0);
  r.Reset();
  const kovui::Theme th = kovui::DarkTheme();
  win.Draw(r, W, H, th);
  // The expected call repeats Draw's vertical centring of the label in its row, so the two must
  // change together.
  const kovui::Rect l = win.labels[0][2];
  const auto d = r.Draws();
  EXPECT_NE(
      std::ranges::find(d, kovui::Call::DrawText("Pick", l.X, l.Y + (l.H - win.lineH) / 2, win.scale, th.Disabled)),
      d.end());
}

TEST_F(PrefsWindowTest, SyncShowsOutsideChangesAndClampsSteppers) {
  win.tabs.Selected = 1;
  // Both values change without the window being told. One layout must bring them in, with 500 held
  // to the stepper's maximum of 100.
  number = 500;
  choice = 1;
  win.layout(r, W, H);
  EXPECT_EQ(win.steppers[1][0]->Value, 100);
  EXPECT_EQ(win.radios[0][2]->Selected, 1);
  EXPECT_EQ(win.steppers[1][0]->format(20), "20 M");
}

TEST(PrefsFooter, LongPathsKeepTheirEndOnACharacterBoundary) {
  const std::string e = "\xC3\xA9";  // a letter of two bytes
  struct Case {
    std::string path, shown;
  };
  // 50 bytes is the longest path shown whole; 51 already becomes three dots and 47 bytes. In the
  // last case, of 57 bytes, the tail starts at byte 10, the first byte of the letter, so all 47
  // are kept.
  const Case cases[] = {
      {std::string(50, 'a'), std::string(50, 'a')},
      {"b" + std::string(50, 'a'), "..." + std::string(47, 'a')},
      // 78 bytes: the last 47 would start on the second byte of the first
      // letter, so the kept part starts one byte later.
      {std::string(30, 'x') + e + std::string(44, 'z') + e, "..." + std::string(44, 'z') + e},
      {std::string(10, 'x') + e + std::string(45, 'z'), "..." + e + std::string(45, 'z')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prefsFooter(c.path), "Saved in " + c.shown + " as you change them.") << c.path.size();
  }
  EXPECT_EQ(prefsFooter(""), "Not saved: there is no settings file for this run.");
}

TEST_F(PrefsWindowTest, FooterLinesAreDrawnUnderTheRows) {
  const kovui::Theme th = kovui::DarkTheme();
  // An empty path gives the fixed first line, so the test does not depend on how a path is cut or
  // wrapped.
  prefsWindow none = newPrefsWindow(sections(), "", {});
  r.Reset();
  none.Draw(r, W, H, th);
  // contentBottom counts from the panel's top, so the panel's Y is added. The second line is
  // expected one line height lower, which holds while the first fits the inner width without
  // wrapping.
  const int x = none.panel.X + r.LineHeight(1), y = none.panel.Y + none.contentBottom;
  const auto d = r.Draws();
  EXPECT_NE(std::ranges::find(d, kovui::Call::DrawText("Not saved: there is no settings file for this run.", x, y,
                                                       none.scale, th.DimText)),
            d.end());
  EXPECT_NE(
      std::ranges::find(d, kovui::Call::DrawText("Border and the FPS counter are in the View menu, for the session.", x,
                                                 y + none.lineH, none.scale, th.DimText)),
      d.end());
}

// ---- tips ----

TEST_F(PrefsWindowTest, TipShowsAfterTheDelayOnly) {
  win.layout(r, W, H);
  const kovui::Rect row = win.areas[0][0];
  // drawTip holds the tip back only while dwell is below kTipDelay, so exactly kTipDelay must show
  // it and 0.3 must not.
  for (const auto& [dt, shown] : {std::pair{0.3f, false}, std::pair{kTipDelay, true}}) {
    // Drops the time gathered in the case before; the mouse returns to the same row, so its key
    // would otherwise keep it.
    win.tip = {};
    // A frame of no length takes up the target, and the whole dwell then comes from the second
    // frame.
    frame(at(row.X + 2, row.Y + 2, 0));
    frame(at(row.X + 3, row.Y + 2, dt));
    EXPECT_EQ(tipShown(), shown) << dt;
    EXPECT_EQ(win.tip.text, "Alpha's hint.");
  }
}

TEST_F(PrefsWindowTest, LabelToControlKeepsTheTipNextRowRestarts) {
  win.layout(r, W, H);
  const kovui::Rect label = win.labels[0][2];
  const auto opts = win.radios[0][2]->Layout(win.areas[0][2], win.lineH, kovui::WidthAt(r, win.scale)).rects;
  // 0.4 seconds on the label pass the delay. The next frame is on the second option but has the
  // same key, so dwell goes on to 0.41 and the tip stays.
  frame(at(label.X + 1, label.Y + 2, 0.4f));
  EXPECT_EQ(win.tip.key, "r0.2");
  frame(at(opts[1].X + 1, opts[1].Y + 2, 0.01f));
  EXPECT_EQ(win.tip.key, "r0.2");
  EXPECT_TRUE(tipShown());
  const kovui::Rect first = win.areas[0][0];
  // Alpha has another key, so dwell starts over at 0.01.
  frame(at(first.X + 1, first.Y + 2, 0.01f));
  EXPECT_EQ(win.tip.key, "r0.0");
  EXPECT_FALSE(tipShown());
  // A row without a note has no tip.
  const kovui::Rect beta = win.areas[0][1];
  // Beta has neither a reason nor a hint, so even a full second leaves the key empty.
  frame(at(beta.X + 1, beta.Y + 2, 1));
  EXPECT_EQ(win.tip.key, "");
  EXPECT_FALSE(tipShown());
}

TEST_F(PrefsWindowTest, AClickHidesTheTipUntilTheMouseComesBack) {
  win.tabs.Selected = 1;
  win.layout(r, W, H);
  const kovui::Rect label = win.labels[1][0];
  frame(at(label.X + 1, label.Y + 2, 1));
  EXPECT_TRUE(tipShown());
  kovui::Input press = at(label.X + 1, label.Y + 2, 0.1f);
  press.LeftPressed = true;
  // The press sets hidden, although dwell goes on growing past the delay.
  frame(press);
  EXPECT_FALSE(tipShown());
  frame(at(label.X + 2, label.Y + 2, 1));
  EXPECT_FALSE(tipShown()) << "still on the same target";
  // Leaving for empty ground changes the key to empty, which replaces the tip and with it the
  // hidden flag. The return then starts a fresh dwell of 1 second.
  frame(at(0, 0, 0.1f));
  frame(at(label.X + 1, label.Y + 2, 1));
  EXPECT_TRUE(tipShown());
}

TEST_F(PrefsWindowTest, StepperButtonsAreItsHotZone) {
  win.tabs.Selected = 1;
  win.layout(r, W, H);
  const auto m = kovui::WidthAt(r, win.scale);
  auto& st = *win.steppers[1][0];
  // The row's big step is 10, so its outermost buttons are the double arrows, and the zone runs
  // from one to the other.
  const auto big = st.ButtonRect("<<", win.areas[1][0], win.lineH, m);
  const auto last = st.ButtonRect(">>", win.areas[1][0], win.lineH, m);
  ASSERT_TRUE(big.found && last.found);
  const prefsTarget t = win.tipTarget(last.rect.X + 1, last.rect.Y + 1, m);
  EXPECT_EQ(t.key, "r1.0");
  // The mouse is on the last button, yet the anchor reaches left to the label. Its right edge
  // still ends with the button, so a point just past it finds nothing.
  EXPECT_EQ(t.anchor.X, win.labels[1][0].X);
  EXPECT_EQ(t.anchor.X + t.anchor.W, last.rect.X + last.rect.W);
  EXPECT_EQ(win.tipTarget(last.rect.X + last.rect.W + 1, last.rect.Y + 1, m).key, "");
}

TEST_F(PrefsWindowTest, HandCursorOverTheTabs) {
  win.layout(r, W, H);
  frame(at(win.tabArea.X + 2, win.tabArea.Y + 2));
  EXPECT_TRUE(win.handWanted);
  // hover clears the flag before it tests the tabs, so one frame away from them is enough to lower
  // it.
  frame(at(win.panel.X + 2, win.panel.Y + 2));
  EXPECT_FALSE(win.handWanted);
}

TEST_F(PrefsWindowTest, TipBoxStaysOnScreen) {
  win.layout(r, W, H);
  const int L = win.lineH;
  win.tip.text = "A short tip.";
  struct Case {
    kovui::Rect anchor;
    int mouseX;
    bool above;
    int wantX;
  };
  const int boxW = r.TextWidth("A short tip.", win.scale) + 2 * std::max(4, L / 2);
  // The second anchor ends at 712, too near the bottom of 720 for a box below it, so the box goes
  // above. In the third the mouse is at W - 5, and the box is pulled left to keep 4 pixels free.
  const Case cases[] = {
      {{100, 100, 200, 12}, 150, false, 150},
      {{100, H - 20, 200, 12}, 150, true, 150},
      {{100, 100, 200, 12}, W - 5, false, W - boxW - 4},
  };
  for (const Case& c : cases) {
    win.tip.anchor = c.anchor;
    // tipBox works from the stored tip, so the test sets its fields by hand and needs no hover.
    win.tip.x = c.mouseX;
    const prefsTipBox b = win.tipBox(r, W, H);
    EXPECT_EQ(b.box.X, c.wantX);
    EXPECT_EQ(b.box.W, boxW);
    if (c.above)
      EXPECT_EQ(b.box.Y + b.box.H + 4, c.anchor.Y);
    else
      EXPECT_EQ(b.box.Y, c.anchor.Y + c.anchor.H + 4);
  }
  // A screen narrower than the box: never left of 4.
  win.tip.x = 2;
  // The mouse at 2 is already left of the limit of 4, so the box starts at 4 whatever the right
  // limit gives.
  EXPECT_EQ(win.tipBox(r, 40, H).box.X, 4);
}

TEST_F(PrefsWindowTest, AWordWiderThanTheWrapStandsAloneAndWidensTheBox) {
  win.layout(r, W, H);
  const int m = std::max(4, win.lineH / 2);
  // The same formula as in tipBox; a change there has to be made here too.
  const int wrap = std::max(10 * win.lineH, win.panel.W * 3 / 5) - 2 * m;
  const int cell = r.TextWidth("M", win.scale);
  // Five cells more than fit, so the word passes the wrap width even after the division rounds
  // down. This counts on "w" being as wide as "M".
  const std::string longWord(std::size_t(wrap / cell + 5), 'w');
  win.tip.text = "a b " + longWord + " c";
  const prefsTipBox b = win.tipBox(r, W, H);
  EXPECT_EQ(b.lines, (std::vector<std::string>{"a b", longWord, "c"}));
  EXPECT_EQ(b.box.W, r.TextWidth(longWord, win.scale) + 2 * m);
  // The box follows its widest line, not the wrap width, so the long word is not cut off.
  EXPECT_GT(b.box.W, wrap + 2 * m);
}

TEST(PrefsWrap, ParagraphsWordsAndWidths) {
  // One unit per character, so the widths below read as character counts.
  const kovui::TextWidthFn w = [](std::string_view s) { return int(s.size()); };
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> want;
  };
  // "one two" is exactly 7 and stays whole, since only a wider line breaks. Double spaces and tabs
  // become one space, the blank line between paragraphs survives, and empty text gives one empty
  // line.
  const Case cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"one  two\tthree", 100, {"one two three"}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {"", 10, {""}},
      {"abcdefghij k", 4, {"abcdefghij", "k"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapPx(c.text, c.width, w), c.want) << c.text;
}

TEST(PrefsNotes, SectionNoteGathersRowsWithNotes) {
  std::string reason;
  const std::vector<prefRow> rows = {
      {.label = "A", .off = [&reason] { return reason; }, .hint = ""},
      {.label = "B", .hint = "b's hint"},
      {.label = "C"},
  };
  EXPECT_EQ(groupNote(rows), "B: b's hint");
  // The row's off holds reason by reference, so the same rows give a new note without being
  // rebuilt.
  reason = "off now";
  EXPECT_EQ(groupNote(rows), "A: off now\n\nB: b's hint");
  EXPECT_EQ(groupNote({rows[2]}), "");
}

}  // namespace
}  // namespace tarvo
