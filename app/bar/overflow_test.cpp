// A bar too narrow for its labels: the help button's menu offers the menus
// of the labels it does not draw, and each opens below the button and works
// as it does under its label.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"

namespace tarvo {
namespace {

struct OverflowTest : test::BarFixture {
  // The bar's labels drawn in the last frame, in order.
  std::vector<std::string> drawnLabels() const {
    std::vector<std::string> out;
    for (const std::string& t : rec->Texts())
      if (std::ranges::find(kBarLabels, t) != kBarLabels.end() && std::ranges::find(out, t) == out.end())
        out.push_back(t);
    return out;
  }
  // The rows of the open help menu between its title "Menus" and the first separator.
  std::vector<std::string> offered() const {
    std::vector<std::string> out;
    const std::vector<kovui::Item>& rows = bar->logoMenu->cfg.Items;
    if (rows.empty() || rows[0].Label != "Menus" || !rows[0].Title) return out;
    for (std::size_t i = 1; i < rows.size() && !rows[i].Separator; ++i) out.push_back(rows[i].Label);
    return out;
  }
  // Clicks the centre of r, then lets one more frame pass with the mouse there.
  void clickAt(kovui::Rect r) {
    in.LeftPressed = in.LeftDown = true;
    frame(r.X + r.W / 2, r.Y + r.H / 2);
    in.LeftDown = false;
    frame(r.X + r.W / 2, r.Y + r.H / 2);
  }
  // The bar revealed with the mouse resting at the help button, where no label opens.
  void show() {
    for (int ms : {20, 20, 100, 220}) frame(W - 10, 2, ms);
    ASSERT_EQ(bar->state, kBarShown);
  }
  int rowOf(const kovui::Menu& menu, std::string_view label) const {
    for (std::size_t i = 0; i < menu.cfg.Items.size(); ++i)
      if (menu.cfg.Items[i].Label == label) return int(i);
    return -1;
  }
};

// For each width, every label is either drawn on the bar or offered by the
// help button's menu, in the bar's order, never both.
TEST_F(OverflowTest, EveryLabelIsDrawnOrOffered) {
  // The 8-pixel face at bar scale 1: labels from x 30, each 8 a character
  // and 16 more wide; the help button's gap begins at w - 30.
  const struct {
    int w;
    std::size_t shown;
  } cases[] = {
      {900, 8},  // all fit: at scale 1 they end at 550 (900 is short of 5/4 of scale 2's 940)
      {580, 8},  // Theme ends exactly at the gap
      {579, 7},  // Theme is one pixel too long
      {523, 6},  // View as well
      {300, 3},  // File, Machine, Custom ROM end at 246
      {275, 2},  // the width of five machines stacked: Custom ROM no longer fits
      {120, 1},  // File alone
      {100, 0},  // not even File
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    W = c.w, H = 1024;
    bar->logoMenu.reset();
    show();
    ASSERT_FALSE(bar->widget->Active());
    ASSERT_EQ(bar->barK, 1);
    const std::vector<std::string> drawn = drawnLabels();
    bar->openLogoMenu(W);
    const std::vector<std::string> more = offered();
    EXPECT_EQ(drawn.size(), c.shown);
    std::vector<std::string> all = drawn;
    all.insert(all.end(), more.begin(), more.end());
    EXPECT_EQ(all, std::vector<std::string>(kBarLabels.begin(), kBarLabels.end()));
    // The help menu's own rows follow.
    const std::vector<kovui::Item>& rows = bar->logoMenu->cfg.Items;
    const std::size_t helpAt = more.empty() ? 0 : more.size() + 2;
    ASSERT_GT(rows.size(), helpAt);
    EXPECT_EQ(rows[helpAt].Label, "Help");
    EXPECT_TRUE(rows[helpAt].Title);
  }
}

// In toolbar mode the labels give way to the toolbar's buttons: the help
// menu holds its own rows alone.
TEST_F(OverflowTest, TheToolbarOffersNoMenus) {
  W = 275, H = 1024;
  show();
  bar->toolbarOn = true, bar->toolbarT = 1;
  bar->openLogoMenu(W);
  EXPECT_TRUE(offered().empty());
  EXPECT_EQ(bar->logoMenu->cfg.Items.at(0).Label, "Help");
}

// The user's way in a window of five machines stacked: the help button,
// then View in its menu, opens the View menu below the button, which
// follows the deck and picks a layout as under its label.
TEST_F(OverflowTest, AHiddenMenuOpensFromTheHelpButtonAndPicks) {
  int layout = 2;
  std::vector<int> picked;
  bar->layoutState = [&] { return std::pair{layout, 5}; };
  bar->setLayout = [&](int i) { picked.push_back(i); };
  W = 275, H = 1024;
  show();
  ASSERT_EQ(bar->firstHiddenLabel(W), kMenuCustomROM);

  clickAt(bar->helpButton(W));
  ASSERT_TRUE(bar->logoMenu);
  EXPECT_EQ(bar->helpButtonState(W, 0, 500), 2);
  const int viewRow = rowOf(*bar->logoMenu, "View");
  ASSERT_GT(viewRow, 0);
  clickAt(bar->logoMenu->itemRects.at(std::size_t(viewRow)));
  EXPECT_FALSE(bar->logoMenu);
  ASSERT_TRUE(bar->widget->Active());
  EXPECT_EQ(bar->widget->openIndex, kMenuView);
  EXPECT_TRUE(bar->Active());
  // The help button stays pressed, and the menu hangs from it, inside the window.
  EXPECT_EQ(bar->helpButtonState(W, 0, 500), 2);
  const kovui::Menu& view = *bar->widget->menu;
  EXPECT_EQ(view.bounds.Y, bar->stripFor(1));
  EXPECT_GE(view.bounds.X, 0);
  EXPECT_LE(view.bounds.X + view.bounds.W, W);
  // Its rows were made for the deck: Stacked is ticked.
  const int stacked = rowOf(view, "Stacked"), single = rowOf(view, "One Machine");
  ASSERT_GT(stacked, 0);
  ASSERT_GT(single, 0);
  ASSERT_TRUE(view.cfg.Items[std::size_t(stacked)].Checked);
  EXPECT_TRUE(*view.cfg.Items[std::size_t(stacked)].Checked);

  // The mouse below the bar keeps it while the menu is open.
  frame(view.bounds.X + 4, view.bounds.Y + view.bounds.H + 40);
  ASSERT_TRUE(bar->widget->Active());
  EXPECT_EQ(bar->state, kBarShown);
  const kovui::Rect row = bar->widget->menu->itemRects.at(std::size_t(single));
  clickAt(row);
  EXPECT_EQ(picked, std::vector<int>{0});
  EXPECT_FALSE(bar->widget->Active());
}

// A menu offered this way closes like any other: Escape, or the help button
// which opens its own menu again.
TEST_F(OverflowTest, AnOfferedMenuClosesAsAnyOther) {
  W = 275, H = 1024;
  show();
  bar->openLogoMenu(W);
  const std::vector<std::string> offers = offered();
  const std::set<std::string> more(offers.begin(), offers.end());
  ASSERT_TRUE(more.contains("Theme"));
  ASSERT_TRUE(pick(bar->logoSpec, *m, rowOf(*bar->logoMenu, "Theme"), -1));
  bar->logoMenu.reset();
  ASSERT_TRUE(bar->widget->Active());
  EXPECT_EQ(bar->widget->openIndex, kMenuTheme);
  in.Keys = {kovui::Key::Escape};
  frame(W / 2, 200);
  EXPECT_FALSE(bar->widget->Active());

  bar->openLogoMenu(W);
  ASSERT_TRUE(pick(bar->logoSpec, *m, rowOf(*bar->logoMenu, "Tape"), -1));
  bar->logoMenu.reset();
  ASSERT_EQ(bar->widget->openIndex, kMenuTape);
  clickAt(bar->helpButton(W));
  EXPECT_FALSE(bar->widget->Active());
  EXPECT_TRUE(bar->logoMenu);
}

}  // namespace
}  // namespace tarvo
