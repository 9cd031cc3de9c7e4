#include "kovui/menubar.hpp"

#include <gtest/gtest.h>

#include "kovui/rainbow.hpp"
#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::Input;
using kovui::MenuChoice;
using kovui::Rect;

// 8x8 cells: over a 640-wide screen and a 24-high bar at y 0, "File" is
// {12, 0, 48, 24} and "View" {60, 0, 48, 24}; the labels end at 108.
constexpr int kW = 640, kBarH = 24;

struct MenuBarTest : ::testing::Test {
  void SetUp() override {
    kovui::RainbowStripeWidth = 16, kovui::RainbowRows = 24;
    bar = kovui::NewMenuBar({{{"File", {{.Label = "Open"}, {.Label = "Quit"}}},
                              {"View", {{.Label = "Grid", .Checked = &grid, .Toggle = true}, {.Label = "Zoom"}}}},
                             0,
                             1});
    bar->logoRandom = [](int) { return 0; };
  }
  void draw(const kovui::Theme& th = kovui::DarkTheme()) {
    r.Reset();
    bar->Draw(r, kW, 480, 0, kBarH, th);
  }
  static Input mouse(int x, int y, bool press = false) {
    Input in;
    in.MouseX = x, in.MouseY = y, in.LeftPressed = press, in.LeftDown = press;
    return in;
  }

  bool grid = false;
  std::unique_ptr<kovui::MenuBar> bar;
  kovui::RecordingRenderer r;
};

TEST_F(MenuBarTest, HoverOpensAndSwitchesMenus) {
  EXPECT_EQ(bar->Update(mouse(20, 10)), MenuChoice{});  // nothing drawn yet: no labels to hover
  EXPECT_FALSE(bar->Active());
  draw();
  EXPECT_EQ(bar->labelRects, (std::vector<Rect>{{12, 0, 48, 24}, {60, 0, 48, 24}}));
  EXPECT_EQ(bar->LabelsEndX(), 108);
  bar->Update(mouse(20, 10));
  EXPECT_TRUE(bar->Active());
  EXPECT_EQ(bar->openIndex, 0);
  bar->Update(mouse(70, 10));
  EXPECT_EQ(bar->openIndex, 1);
  draw();
  EXPECT_EQ(bar->menu->bounds.X, 60);  // below its label
  EXPECT_EQ(bar->menu->bounds.Y, 24);
  // The open label is lit.
  const kovui::Theme th = kovui::DarkTheme();
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::FillRect({60, 0, 48, 24}, th.BarSelFill)), 1);
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::DrawText("View", 68, 8, 1, th.BarSelText)), 1);
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::DrawText("File", 20, 8, 1, th.SideText)), 1);
  bar->Close();
  EXPECT_FALSE(bar->Active());
  EXPECT_EQ(bar->openIndex, -1);
}

// A menu opened at an anchor of the owner's hangs from it, its label unlit;
// its choices report the label as usual, and resting on a label takes the
// menu back under that label.
TEST_F(MenuBarTest, OpenHangsALabelsMenuFromAnotherAnchor) {
  draw();
  bar->Open(5, {0, 0, 10, 10});  // no such label
  EXPECT_FALSE(bar->Active());
  bar->Open(1, {600, 0, 0, 24});
  ASSERT_TRUE(bar->Active());
  EXPECT_EQ(bar->openIndex, 1);
  draw();
  // 80 wide, right-aligned with the anchor, which it would overrun.
  EXPECT_EQ(bar->menu->bounds, (Rect{520, 24, 80, 24 + kovui::DarkTheme().DropdownBottomPadding}));
  const kovui::Theme th = kovui::DarkTheme();
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::FillRect({60, 0, 48, 24}, th.BarSelFill)), 0);
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::DrawText("View", 68, 8, 1, th.SideText)), 1);
  EXPECT_EQ(bar->Update(mouse(530, 40, true)), (MenuChoice{1, 1, -1, true}));
  EXPECT_FALSE(bar->Active());

  bar->Open(1, {600, 0, 0, 24});
  draw();
  bar->Update(mouse(70, 10));
  draw();
  EXPECT_EQ(bar->openIndex, 1);
  EXPECT_EQ(bar->menu->bounds.X, 60);
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::FillRect({60, 0, 48, 24}, th.BarSelFill)), 1);
}

TEST_F(MenuBarTest, ChoiceClosesToggleKeepsOpen) {
  draw();
  bar->Update(mouse(70, 10));
  draw();
  // View's entries: Grid {60, 24, 80, 12}, Zoom {60, 36, 80, 12}.
  EXPECT_EQ(bar->Update(mouse(70, 28, true)), (MenuChoice{1, 0, -1, true}));
  EXPECT_TRUE(grid);
  EXPECT_TRUE(bar->Active());
  EXPECT_EQ(bar->Update(mouse(70, 40, true)), (MenuChoice{1, 1, -1, true}));
  EXPECT_FALSE(bar->Active());
  // A click outside dismisses without a choice.
  bar->Update(mouse(20, 10));
  draw();
  EXPECT_EQ(bar->Update(mouse(400, 400, true)), MenuChoice{});
  EXPECT_FALSE(bar->Active());
}

// A menu closed while the pointer rests on its label (Escape, a second click
// on the label, an entry chosen with Enter) stays shut, its label unlit, however the
// pointer moves over the label; once the pointer has left the label, coming
// back opens the menu again. A menu closed with the pointer elsewhere opens
// as soon as the pointer reaches its label.
TEST_F(MenuBarTest, AMenuClosedOverItsLabelStaysShutUntilThePointerLeavesIt) {
  using kovui::Key;
  const auto keys = [](Input in, std::vector<Key> k) {
    in.Keys = std::move(k);
    return in;
  };
  const struct {
    const char* name;
    Input close;
    MenuChoice choice;
    Input away;  // where the pointer goes off the label
    int opensThere;
    bool clickedOpen = false;  // the label clicked once the pointer has opened its menu
  } cases[] = {
      {"Escape, then off the bar", keys(mouse(20, 10), {Key::Escape}), {}, mouse(400, 400), -1},
      {"a second click on the label, then below it", mouse(30, 12, true), {}, mouse(30, 30), -1, true},
      {"Escape after a click, then off the bar", keys(mouse(20, 10), {Key::Escape}), {}, mouse(400, 400), -1, true},
      {"Enter on Open, then onto View",
       keys(mouse(20, 10), {Key::Down, Key::Enter}),
       {0, 0, -1, true},
       mouse(70, 10),
       1},
  };
  const kovui::Theme th = kovui::DarkTheme();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bar->Close();
    bar->Update(mouse(400, 400));
    draw();
    bar->Update(mouse(20, 10));
    ASSERT_TRUE(bar->Active());
    draw();
    if (c.clickedOpen) {
      EXPECT_EQ(bar->Update(mouse(25, 10, true)), MenuChoice{});
      ASSERT_TRUE(bar->Active());
      bar->Update(mouse(25, 10));
    }
    EXPECT_EQ(bar->Update(c.close), c.choice);
    EXPECT_FALSE(bar->Active());
    for (const Input& on : {mouse(20, 10), mouse(12, 0), mouse(59, 23), mouse(40, 5)}) {
      EXPECT_EQ(bar->Update(on), MenuChoice{});
      EXPECT_FALSE(bar->Active()) << "at " << on.MouseX << "," << on.MouseY;
    }
    draw();
    EXPECT_EQ(std::ranges::count(r.Draws(), Call::FillRect({12, 0, 48, 24}, th.BarSelFill)), 0);
    bar->Update(c.away);
    EXPECT_EQ(bar->Active() ? bar->openIndex : -1, c.opensThere);
    draw();
    bar->Update(mouse(20, 10));
    EXPECT_TRUE(bar->Active());
    EXPECT_EQ(bar->openIndex, 0);
  }
  // Closed with the pointer elsewhere (over its first row), the menu opens
  // as soon as the pointer reaches the label.
  draw();
  EXPECT_EQ(bar->Update(keys(mouse(30, 30), {Key::Escape})), MenuChoice{});
  EXPECT_FALSE(bar->Active());
  bar->Update(mouse(20, 10));
  EXPECT_TRUE(bar->Active());
}

// The pointer's moves within a frame count: moved off a label held shut and
// back onto it between two frames (a quick flick, or a slow frame), the
// pointer has left it, though the frame's position is on it again; moves
// that stay on the label keep it shut. The owner's look-ahead agrees.
TEST_F(MenuBarTest, MovesOffAHeldLabelAndBackWithinAFrameOpenItsMenu) {
  using kovui::Point;
  const struct {
    const char* name;
    std::vector<Point> path;  // the last is the frame's position
    bool opens;
  } cases[] = {
      {"off the bar and back", {{400, 10}, {20, 10}}, true},
      {"onto View and back", {{70, 10}, {25, 12}}, true},
      {"just below the label and back", {{30, 24}, {30, 23}}, true},
      {"just left of the label and back", {{11, 5}, {12, 5}}, true},
      {"along the label", {{12, 0}, {59, 23}, {20, 10}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bar->Close();
    bar->Update(mouse(400, 400));
    draw();
    bar->Update(mouse(20, 10));
    ASSERT_TRUE(bar->Active());
    Input esc = mouse(20, 10);
    esc.Keys = {kovui::Key::Escape};
    bar->Update(esc);
    ASSERT_FALSE(bar->Active());
    ASSERT_EQ(bar->heldShut, 0);
    Input in = mouse(c.path.back().X, c.path.back().Y);
    in.Path = c.path;
    EXPECT_EQ(bar->HeldShutAfter(in), c.opens ? -1 : 0);
    bar->Update(in);
    EXPECT_EQ(bar->Active() ? bar->openIndex : -1, c.opens ? 0 : -1);
  }
}

// The pointer opens a label's menu before a click on the label lands, so
// the click a user means to open it with keeps it open, whether it comes
// frames later or in the frame the pointer arrives; a second click closes
// it, and a click on the label held shut opens it again.
TEST_F(MenuBarTest, AClickOnALabelOpensItsMenuAndTheNextClosesIt) {
  for (const bool sameFrame : {false, true}) {
    SCOPED_TRACE(sameFrame ? "the click in the frame the pointer arrives" : "the click after the pointer opened it");
    bar->Close();
    bar->Update(mouse(400, 400));
    draw();
    if (!sameFrame) {
      bar->Update(mouse(20, 10));
      ASSERT_TRUE(bar->Active());
      draw();
    }
    EXPECT_EQ(bar->Update(mouse(20, 10, true)), MenuChoice{});
    EXPECT_TRUE(bar->Active());
    EXPECT_EQ(bar->openIndex, 0);
    bar->Update(mouse(20, 10));
    draw();
    EXPECT_EQ(bar->Update(mouse(22, 11, true)), MenuChoice{});
    EXPECT_FALSE(bar->Active());
    bar->Update(mouse(22, 11));
    EXPECT_FALSE(bar->Active()) << "the menu opened again under the pointer";
    draw();
    bar->Update(mouse(22, 11, true));
    EXPECT_TRUE(bar->Active()) << "a click on the label held shut";
    // Another label's click while a menu is open opens that one and keeps it.
    bar->Update(mouse(22, 11));
    draw();
    bar->Update(mouse(70, 10, true));
    EXPECT_TRUE(bar->Active());
    EXPECT_EQ(bar->openIndex, 1);
  }
}

TEST_F(MenuBarTest, LabelsAndItems) {
  EXPECT_EQ(bar->LabelCount(), 2);
  EXPECT_EQ(bar->LabelFor(1), "View");
  EXPECT_EQ(bar->LabelFor(2), "");
  EXPECT_EQ(bar->LabelFor(-1), "");
  bar->SetLabel(5, "x");  // ignored
  bar->SetLabel(0, "Files");
  EXPECT_EQ(bar->LabelFor(0), "Files");

  draw();
  bar->Update(mouse(70, 10));
  bar->menu->selected = 1;
  bar->SetItems(1, {{.Label = "A"}, {.Label = "B"}, {.Label = "C"}});
  ASSERT_TRUE(bar->Active());
  EXPECT_EQ(bar->menu->cfg.Items.size(), 3u);
  EXPECT_EQ(bar->menu->selected, 1);
  bar->SetItems(7, {});
  EXPECT_EQ(bar->cfg.Items[1].Items.size(), 3u);
}

// New rows for a menu whose submenu is open reach the submenu: it draws the
// rows a choice in it runs. It closes when its entry is another one now, or
// has no rows.
TEST_F(MenuBarTest, AnOpenSubmenuTakesTheNewRows) {
  const auto file = [](std::string entry, std::vector<std::string> rows) {
    kovui::Item more{.Label = std::move(entry)};
    for (std::string& l : rows) more.SubItems.push_back({.Label = std::move(l)});
    return std::vector<kovui::Item>{{.Label = "Open"}, std::move(more)};
  };
  const auto openRecent = [&] {
    bar->SetItems(0, file("Recent", {"a", "b", "c"}));
    draw();
    bar->Update(mouse(20, 10));
    draw();
    const Rect row = bar->menu->itemRects.at(1);
    bar->Update(mouse(row.X + 4, row.Y + 4));
    ASSERT_NE(bar->menu->subMenu, nullptr);
    draw();
  };
  // The texts the last draw ended with, the open submenu's rows last.
  const auto lastTexts = [&](std::size_t n) {
    const std::vector<std::string> t = r.Texts();
    return std::vector<std::string>(t.end() - long(std::min(n, t.size())), t.end());
  };
  openRecent();
  ASSERT_EQ(lastTexts(3), (std::vector<std::string>{"a", "b", "c"}));
  bar->SetItems(0, file("Recent", {"c", "a", "b"}));
  draw();
  EXPECT_EQ(lastTexts(4), (std::vector<std::string>{">", "c", "a", "b"}));
  const Rect first = bar->menu->subMenu->itemRects.at(0);
  EXPECT_EQ(bar->Update(mouse(first.X + 4, first.Y + 4, true)), (MenuChoice{0, 1, 0, true}));

  const struct {
    const char* name;
    std::vector<kovui::Item> items;
  } closing[] = {
      {"another entry in its place", file("Other", {"x"})},
      {"its entry without rows", file("Recent", {})},
      {"no entry in its place", {{.Label = "Open"}}},
  };
  for (const auto& c : closing) {
    SCOPED_TRACE(c.name);
    openRecent();
    bar->SetItems(0, c.items);
    EXPECT_EQ(bar->menu->subMenu, nullptr);
    EXPECT_EQ(bar->menu->subOpen, -1);
    bar->Close();
  }
}

TEST_F(MenuBarTest, Decorations) {
  const kovui::Theme dark = kovui::DarkTheme(), spectrum = kovui::SpectrumTheme();
  const struct {
    const char* name;
    kovui::Theme th;
    int rightInset, barH;
    int decorX;
  } cases[] = {
      {"logo: 12 units of 4 and 8 pixels from the right", dark, 0, 24, 640 - 48 - 8},
      {"logo just fits beyond the labels", dark, 640 - 164, 24, 108},
      {"no room for the logo", dark, 640 - 163, 24, 640},
      {"cells of 1 pixel: no logo", dark, 0, 5, 640},
      {"rainbow's left edge", spectrum, 0, 24, 640 - 64 - 24 - 7},
      {"rainbow that would reach the labels", spectrum, 640 - 202, 24, 640},
  };
  for (const auto& c : cases) {
    bar->SetInsets(0, c.rightInset);
    r.Reset();
    bar->Draw(r, kW, 480, 0, c.barH, c.th);
    EXPECT_EQ(bar->DecorationX(), c.decorX) << c.name;
  }
  // The logo's cells when drawn, stripe 0 from the bottom row.
  bar->SetInsets(0, 0);
  draw();
  const kovui::Colour grey = kovui::logoPalette[0];
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::FillRect({584, 16, 4, 8}, grey)), 1);
  EXPECT_EQ(r.Draws().back(), Call::StrokeRect({0, 23, 640, 1}, dark.Border, 1));
}

TEST_F(MenuBarTest, LogoClockRunsWithUpdate) {
  draw();  // the first query picks the first quartet
  Input in = mouse(300, 300);
  in.Dt = 0.75f;
  bar->Update(in);
  bar->Update(in);
  EXPECT_EQ(bar->logoElapsed, 1.5);
  EXPECT_EQ(bar->logoSeq, 0);  // steps advance only when drawn
  draw();
  EXPECT_EQ(bar->logoSeq, 1);
}

TEST_F(MenuBarTest, SlidingLabelsAreClipped) {
  bar->SetLabelsOffset(-5);
  draw();
  const kovui::Theme th = kovui::DarkTheme();
  const auto d = r.Draws();
  const auto clip = std::ranges::find(d, Call::Clip({0, 0, kW, kBarH}));
  ASSERT_NE(clip, d.end());
  EXPECT_EQ(*(clip + 1), Call::DrawText("File", 20, 3, 1, th.SideText));
  EXPECT_EQ(bar->labelRects[0], (Rect{12, 0, 48, 24}));  // rectangles stay
}

}  // namespace
