// The Watches window over a real machine's engine, measured on a recording
// renderer with 8 x 8 cells (lines 16 pixels high, "0" 16 wide at scale 2).
#include "app/debugger/gui/watch_window.hpp"

#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/machine/machine_test_util.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

constexpr int kWatchW = 800, kWatchH = 600;

// Holds one machine, its engine and a window that is already shown. The order of the members
// matters, as m is made from roms and e from m. The tests call update and draw in place of a frame
// loop.
struct Watches : ::testing::Test {
  RomFolder roms;
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "48k");
  debug::Engine& e = Engine(*m);
  kovui::RecordingRenderer r{8, 8};
  kovui::Theme theme = kovui::DefaultTheme();
  watchWindow w;
  // Starts away from the zero time, which watchSeen keeps for "never changed".
  WatchClock::time_point clock = WatchClock::time_point{} + std::chrono::hours(1);

  void SetUp() override {
    w.now = [this] { return clock; };
    w.Show();
  }
  void view(std::string name, u16 addr, debug::ViewKind kind = debug::ViewKind::U8, int len = 0,
            std::string group = "") {
    e.SetView(group, debug::View{.Name = std::move(name), .Addr = addr, .Kind = kind, .Len = len});
  }
  // Earlier calls are cleared, so r.Texts() afterwards speaks of this frame alone.
  std::vector<kovui::Call> draw() {
    r.calls.clear();
    w.Draw(r, &e, kWatchW, kWatchH, theme);
    return r.Draws();
  }
  bool drew(const kovui::Call& c) {
    const auto d = draw();
    return std::ranges::find(d, c) != d.end();
  }
  // A press also counts as down. With neither, the call is a plain move, or the release that ends
  // a drag.
  bool update(int x, int y, bool press = false, bool down = false, float wheel = 0) {
    kovui::Input in;
    in.MouseX = x;
    in.MouseY = y;
    in.LeftPressed = press;
    in.LeftDown = down || press;
    in.Wheel = wheel;
    return w.Update(r, &e, kWatchW, kWatchH, in);
  }
  // The item of the open menu with that label.
  const kovui::Item& item(std::string_view label) {
    for (const kovui::Item& i : w.menu->cfg.Items)
      if (i.Label == label) return i;
    ADD_FAILURE() << label;
    return w.menu->cfg.Items[0];
  }
  // The same index finds the action in menuActs. A label that is not there gives -1, which choose
  // ignores.
  int indexOf(std::string_view label) {
    for (std::size_t i = 0; i < w.menu->cfg.Items.size(); i++)
      if (w.menu->cfg.Items[i].Label == label) return int(i);
    return -1;
  }
};

// The 30 characters are 6 for names, 12 for values, 7 for types and 5 spare, at 16 pixels each;
// the other 12 pixels are the margins.
TEST_F(Watches, EmptyWindowIsThirtyCharactersAndShowsTheHint) {
  w.valueChars = 0;
  const auto d = draw();
  EXPECT_EQ(w.frame.W, 16 * 30 + 12);
  EXPECT_EQ(w.frame.X, kWatchW - w.frame.W - 12);
  EXPECT_EQ(w.frame.Y, 44);
  EXPECT_EQ(w.body, (kovui::Rect{w.frame.X + 6, 44 + 22, w.frame.W - 12, 36}));
  const auto texts = r.Texts();
  EXPECT_EQ(texts, (std::vector<std::string>{"Watches", "No variables yet. In the", "debugger: view ADDR [TYPE]"}));
  EXPECT_TRUE(drew(kovui::Call::DrawText("debugger: view ADDR [TYPE]", w.body.X, w.body.Y + 19, 2, theme.DimText)));
  // Without an engine the same.
  r.calls.clear();
  w.Draw(r, nullptr, kWatchW, kWatchH, theme);
  EXPECT_EQ(r.Texts(), texts);
}

TEST(WatchCut, LongTextsAreCut) {
  EXPECT_EQ(cutText("abcdefghijklmnopqrst", 16), "abcdefghijklmn..");
  EXPECT_EQ(cutText("abcdef", 6), "abcdef");
  EXPECT_EQ(cutText("abcdef", 2), "ab");
  EXPECT_EQ(cutText("abcdef", 0), "");
}

// The 48 characters and their two quotes make 50, over the limit of 36. The cut keeps 34, the
// opening quote and 33 letters, and adds the dots.
TEST_F(Watches, LongNamesAndValuesAreCutToTheirColumns) {
  m->memory.Load(0x9000, std::vector<u8>(48, 'A'));
  view("abcdefghijklmnopqrst", 0x9000, debug::ViewKind::Char, 48);
  const auto d = draw();
  EXPECT_EQ(w.nameChars, 16);
  EXPECT_EQ(w.valueChars, 36);
  const auto texts = r.Texts();
  EXPECT_NE(std::ranges::find(texts, "abcdefghijklmn.."), texts.end());
  EXPECT_NE(std::ranges::find(texts, "\"" + std::string(33, 'A') + ".."), texts.end());
}

TEST_F(Watches, TheValueColumnWidensAndIsSetBackOnlyOnPurpose) {
  view("a", 0x9000);
  draw();
  EXPECT_EQ(w.valueChars, 12);
  m->memory.Load(0x9100, std::vector<u8>(18, 'B'));
  // Measures 20 with its quotes, against the least width of 12 that "a" alone gets.
  view("text", 0x9100, debug::ViewKind::Char, 18);
  draw();
  EXPECT_EQ(w.valueChars, 20);
  ASSERT_TRUE(e.RemoveView("text"));
  draw();
  EXPECT_EQ(w.valueChars, 20);  // does not shrink by itself
  w.viewsChanged();
  draw();
  EXPECT_EQ(w.valueChars, 12);
  view("text", 0x9100, debug::ViewKind::Char, 18);
  draw();
  // Folding the group sets it back; the folded group's values are not measured.
  const watchRow header = w.rows[0];
  update(header.rect.X + 40, header.rect.Y + 4, true);
  EXPECT_TRUE(e.ViewGroups()[0].Collapsed);
  EXPECT_EQ(w.valueChars, 0);
  draw();
  EXPECT_EQ(w.valueChars, 12);
  EXPECT_EQ(w.rows.size(), 1u);
  const auto texts = r.Texts();
  EXPECT_NE(std::ranges::find(texts, "Variables (2)"), texts.end());
}

TEST_F(Watches, DragsSnapToEdgesAndStayReachable) {
  draw();
  const int W = w.frame.W, H = w.frame.H;
  struct Case {
    int mouseX, mouseY;
    int wantX, wantY;
  };
  // Each case grabs the title 10 right and 5 down from the window's corner, so the mouse less that
  // is the raw position. In the fourth case x comes to 297 with a width of 492, which ends 11
  // short of 800, so it snaps to 308.
  const Case cases[] = {
      {100 + 10, 100 + 5, 100, 100},                       // free
      {10 + 10, 300 + 5, 0, 300},                          // 10 from the left edge
      {-8 + 10, 300 + 5, 0, 300},                          // 8 past it
      {kWatchW - W - 11 + 10, 300 + 5, kWatchW - W, 300},  // 11 from the right edge
      {200 + 10, 12 + 5, 200, 0},                          // near the top
      {200 + 10, kWatchH - H - 5 + 5, 200, kWatchH - H},   // near the bottom
      {-2000, 300 + 5, 2 * 16 - W + 45, 300},              // far left: some of it stays
      {200 + 10, -300, 200, 0},                            // never above the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mouseX << "," << c.mouseY);
    w.x = 400;
    w.y = 300;
    draw();
    ASSERT_TRUE(update(w.title.X + 10, w.title.Y + 5, true));
    ASSERT_TRUE(w.dragging);
    update(c.mouseX, c.mouseY, false, true);
    // update sets only the raw or snapped position. For the mouse at -2000 that is -2010, which
    // the layout brings back to 2 * 16 - 492 + 45 = -415.
    draw();  // the layout's clamps
    EXPECT_EQ(w.x, c.wantX);
    EXPECT_EQ(w.y, c.wantY);
    update(c.mouseX, c.mouseY);
    EXPECT_FALSE(w.dragging);
  }
}

// One header and 40 views make 41 rows, 738 pixels, of which 17 rows or 306 pixels fit. Scrolling
// therefore ends at 432, 24 rows down, where v39 is the last row shown and v0 is out of view.
TEST_F(Watches, ManyViewsShowWholeRowsAndTheWheelStopsAtTheLast) {
  for (int i = 0; i < 40; i++) view("v" + std::to_string(i), u16(0x9000 + i));
  draw();
  const int rowH = 18;
  EXPECT_EQ(w.body.H, ((kWatchH * 55 / 100 - 16 - 6) / rowH) * rowH);
  EXPECT_EQ(w.body.H % rowH, 0);
  EXPECT_EQ(w.contentH, 41 * rowH);
  const int inside = w.body.Y + 5;
  EXPECT_TRUE(update(w.body.X + 5, inside, false, false, -1));
  EXPECT_EQ(w.scroll, 2 * rowH);
  update(w.body.X + 5, inside, false, false, 1);
  EXPECT_EQ(w.scroll, 0);
  update(w.body.X + 5, inside, false, false, -100);
  EXPECT_EQ(w.scroll, w.contentH - w.body.H);
  draw();
  const auto texts = r.Texts();
  EXPECT_NE(std::ranges::find(texts, "v39"), texts.end());
  EXPECT_EQ(std::ranges::find(texts, "v0"), texts.end());
}

TEST_F(Watches, AViewWithAStopTakesTwoRowsAndShowsWhenItFired) {
  view("n", 0x9000);
  ASSERT_TRUE(e.SetStop("n", debug::StopOp::Changes, 0, ""));
  draw();
  ASSERT_EQ(w.rows.size(), 3u);
  EXPECT_TRUE(w.rows[2].cond);
  const auto texts = r.Texts();
  EXPECT_NE(std::ranges::find(texts, "stops when it changes"), texts.end());
  // Set by hand, so no program has to run for the stop to fire.
  e.FindView("n")->View->Hit = true;
  const auto d = draw();
  EXPECT_NE(std::ranges::find(d, kovui::Call::FillRect(w.rows[1].rect, theme.SelFill)), d.end());
  const watchRow& cond = w.rows[2];
  // The text starts at the value column, 6 characters for the name and 3 more; the 1 centres a 16
  // pixel line in an 18 pixel row.
  EXPECT_NE(std::ranges::find(d, kovui::Call::DrawText("stopped: it changes", cond.rect.X + (6 + 3) * 16,
                                                       cond.rect.Y + 1, 2, kWatchStopColour)),
            d.end());
}

// The character count can change only in a Char view, between 1 and 64, so the U16 case has both
// items off. The number bases are off for text.
TEST_F(Watches, TheTypeMenuTicksAndDisables) {
  struct Case {
    debug::ViewKind kind;
    int len;
    bool moreOff, fewerOff, hexOff;
  };
  const Case cases[] = {
      {debug::ViewKind::Char, 64, true, false, true},
      {debug::ViewKind::Char, 1, false, true, true},
      {debug::ViewKind::Char, 8, false, false, true},
      {debug::ViewKind::U16, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    e.ClearViews();
    view("v", 0x9000, c.kind, c.len);
    draw();
    // rows[0] is the group's header. The reference is good only until update, which fills rows
    // anew.
    const watchRow& row = w.rows[1];
    ASSERT_TRUE(update(row.typeRect.X + 2, row.typeRect.Y + 2, true));
    ASSERT_TRUE(w.menu);
    EXPECT_EQ(w.menuView, "v");
    EXPECT_EQ(item("One character more").Disabled, c.moreOff);
    EXPECT_EQ(item("One character fewer").Disabled, c.fewerOff);
    EXPECT_EQ(item("Hexadecimal").Disabled, c.hexOff);
    EXPECT_TRUE(item("No stop").Disabled);
    EXPECT_EQ(*item("16 bits").Checked, c.kind == debug::ViewKind::U16);
    EXPECT_EQ(*item("Decimal").Checked, c.kind == debug::ViewKind::U16);
    EXPECT_EQ(w.menuActs.size(), w.menu->cfg.Items.size());
    // An open menu would take the next case's click.
    w.menu.reset();
  }
}

// One menu serves all the choices: choose leaves it in place and finds the view by name each time.
// It does not look at Disabled either, so lines that were disabled when the menu opened on an
// Asciiz view still act here.
TEST_F(Watches, MenuChoicesChangeOrRemoveTheView) {
  view("t", 0x9000, debug::ViewKind::Asciiz);
  e.FindView("t")->View->Base = debug::ViewBase::Hex;
  draw();
  w.openMenu(w.rows[1].typeRect, *w.rows[1].view);
  w.valueChars = 20;
  w.choose(&e, indexOf("8 bits"));
  EXPECT_EQ(e.FindView("t")->View->Kind, debug::ViewKind::U8);
  // The base was kept while the view was text.
  EXPECT_EQ(e.FindView("t")->View->Base, debug::ViewBase::Hex);
  EXPECT_EQ(w.valueChars, 0);
  w.choose(&e, indexOf("Fixed (array of char)"));
  // The helper's default length of 0 becomes 8.
  EXPECT_EQ(e.FindView("t")->View->Len, 8);
  w.choose(&e, indexOf("One character more"));
  EXPECT_EQ(e.FindView("t")->View->Len, 9);
  w.choose(&e, indexOf("Stop when it changes"));
  EXPECT_EQ(e.FindView("t")->View->Stop.Cond.Op, debug::StopOp::Changes);
  w.choose(&e, indexOf("No stop"));
  EXPECT_FALSE(e.FindView("t")->View->Stop.Armed());
  w.choose(&e, indexOf("Remove"));
  EXPECT_FALSE(e.FindView("t"));
  w.choose(&e, indexOf("8 bits"));  // the view has gone: nothing
  w.choose(nullptr, 0);
}

TEST_F(Watches, ButtonsCloseAndMinimise) {
  draw();
  EXPECT_TRUE(update(w.minBtn.X + 1, w.minBtn.Y + 1, true));
  EXPECT_TRUE(w.minimised);
  draw();
  EXPECT_EQ(w.frame.H, 16 + 6);
  EXPECT_EQ(w.body.H, 0);
  EXPECT_FALSE(update(w.frame.X - 5, w.frame.Y));  // outside: not taken
  EXPECT_TRUE(update(w.closeBtn.X + 1, w.closeBtn.Y + 1, true));
  EXPECT_FALSE(w.shown);
  // Once hidden, the window takes no input, even on its old button.
  EXPECT_FALSE(update(w.closeBtn.X + 1, w.closeBtn.Y + 1, true));
  w.Toggle();
  EXPECT_TRUE(w.shown);
  EXPECT_FALSE(w.minimised);
}

// The change at 40 ms is 899 ms old at 939 and still lit; at 940 it is 900 old, which is no longer
// under the limit.
TEST_F(Watches, ChangedValuesAreLitFor900Milliseconds) {
  using std::chrono::milliseconds;
  const auto t = clock;
  EXPECT_FALSE(w.noteValue("a", "1", t));  // seen first: not lit
  EXPECT_FALSE(w.noteValue("a", "1", t + milliseconds(20)));
  EXPECT_TRUE(w.noteValue("a", "2", t + milliseconds(40)));
  EXPECT_TRUE(w.noteValue("a", "2", t + milliseconds(939)));
  EXPECT_FALSE(w.noteValue("a", "2", t + milliseconds(940)));
  // Changing every frame keeps it lit.
  for (int i = 0; i < 100; i++) EXPECT_TRUE(w.noteValue("a", std::to_string(i + 3), t + milliseconds(1000 + 20 * i)));
}

// The first draw notes the old value, so the write counts as a change in the next one. A second
// later the same value is past its 900 ms and drawn in the plain colour.
TEST_F(Watches, ADrawnValueThatChangesIsLitInDirText) {
  view("n", 0x9000);
  draw();
  m->memory.Write(0x9000, 5);
  clock += std::chrono::milliseconds(20);
  EXPECT_TRUE(
      drew(kovui::Call::DrawText("5", w.rows[1].rect.X + (2 + 6 + 1) * 16, w.rows[1].rect.Y + 1, 2, theme.DirText)));
  clock += std::chrono::seconds(1);
  EXPECT_TRUE(
      drew(kovui::Call::DrawText("5", w.rows[1].rect.X + (2 + 6 + 1) * 16, w.rows[1].rect.Y + 1, 2, theme.Text)));
}

}  // namespace
}  // namespace tarvo
