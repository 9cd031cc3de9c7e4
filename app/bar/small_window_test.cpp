// The bar's dialogs in the smallest window (a 48K at zoom 1): File > Open,
// Export and Preferences, picked from the File menu, each with every control
// inside the window and nothing drawn past its edges.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/bar/export_ask.hpp"
#include "app/bar/menu_bar_testing.hpp"
#include "app/bar/prefs_window.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::BarFixture;

// The font's cell height: the Sinclair face's 8, and 14 of the tallest face.
struct SmallWindowTest : BarFixture, ::testing::WithParamInterface<int> {
  test::TempDir dir{"small"};
  void SetUp() override {
    W = 320, H = 280;
    BarFixture::SetUp();
    auto r = std::make_unique<kovui::RecordingRenderer>(8, GetParam());
    rec = r.get();
    bar->renderer = std::move(r);
    exportCore core;
    core.programState = [](Tarvo&, const std::string& model) -> Result<exportProgram> {
      return exportProgram{.model = model};
    };
    bar->setExporter(core);
    for (auto& [key, mark] : bar->modelChecked) *mark = false;
    bar->modelChecked["48k"] = std::make_shared<bool>(true);
    // Export opens on a folder whose path is longer than a line of the
    // dialog holds, wherever the tests run.
    const std::filesystem::path deep = std::filesystem::path(dir.Path()) / "builds" / "a-checkout-of-the-project" /
                                       "with-a-long-name" / "build" / "test" / "app" / "bar";
    std::filesystem::create_directories(deep);
    bar->exportDir = deep.string();
  }
  // Picks row of the File menu with the pointer, as a user does.
  void pickFile(int row) {
    reveal();
    const kovui::Rect l = label(kMenuFile);
    frame(l.X + l.W / 2, l.Y + l.H / 2);
    ASSERT_TRUE(bar->widget->menu) << "the File menu did not open";
    const kovui::Rect item = bar->widget->menu->itemRects.at(std::size_t(row));
    frame(item.X + 4, item.Y + item.H / 2);
    in.LeftPressed = in.LeftDown = true;
    frame(item.X + 4, item.Y + item.H / 2);
    in.LeftDown = false;
    frame(item.X + 4, item.Y + item.H / 2);
  }
  [[nodiscard]] bool inside(kovui::Rect r) const {
    return r.W > 0 && r.H > 0 && r.X >= 0 && r.Y >= 0 && r.X + r.W <= W && r.Y + r.H <= H;
  }
  [[nodiscard]] bool drawn(std::string_view text) const {
    for (const kovui::Call& c : rec->Draws())
      if (c.op == kovui::Op::DrawText && c.text == text) return true;
    return false;
  }
};

std::string show(kovui::Rect r) { return fmt::format("{{{},{},{},{}}}", r.X, r.Y, r.W, r.H); }

TEST_P(SmallWindowTest, FileOpensChooserHasEveryControlInside) {
  pickFile(0);
  ASSERT_TRUE(bar->diskDialog);
  const kovui::Dialog& d = *bar->diskDialog;
  EXPECT_TRUE(drawn("OPEN"));
  for (kovui::Rect r : {d.bounds, d.okRect, d.cancRect, d.upRect, d.nameRect, d.filterRect, d.statusRect, d.listRect,
                        d.detailsRect, d.sideRect}) {
    EXPECT_TRUE(inside(r)) << show(r);
  }
  ASSERT_FALSE(d.placeRects.empty());
  for (kovui::Rect r : d.placeRects) {
    EXPECT_TRUE(inside(r)) << show(r);
  }
  EXPECT_EQ(rec->Outside(W, H), std::vector<kovui::Call>{});
}

TEST_P(SmallWindowTest, ExportHasEveryControlInside) {
  pickFile(1);
  ASSERT_TRUE(bar->exportAsk);
  const kovui::Modal& m = *bar->exportDialog()->modal;
  EXPECT_TRUE(drawn("EXPORT"));
  EXPECT_TRUE(inside(m.bounds)) << show(m.bounds);
  ASSERT_EQ(m.buttonRects.size(), 3u);
  for (kovui::Rect r : m.buttonRects) {
    EXPECT_TRUE(inside(r)) << show(r);
  }
  for (kovui::Rect r : m.form.fieldRects) {
    EXPECT_TRUE(inside(r)) << show(r);
  }
  EXPECT_EQ(rec->Outside(W, H), std::vector<kovui::Call>{});
  EXPECT_LT(bar->exportDialog()->wrap, exportAsk::kWrap);
  // A complaint's lines fit as well.
  bar->exportDialog()->why = "The folder is not there: Browse... chooses another.";
  bar->exportDialog()->build();
  frame(5, 5);
  const kovui::Modal& again = *bar->exportDialog()->modal;
  EXPECT_TRUE(inside(again.bounds)) << show(again.bounds);
  EXPECT_EQ(rec->Outside(W, H), std::vector<kovui::Call>{});
}

TEST_P(SmallWindowTest, ExportInAWindowThatHoldsItKeepsItsLinesAndScale) {
  pickFile(1);
  ASSERT_TRUE(bar->exportAsk);
  W = 720, H = 560;  // the modal of 44 characters at scale 2 is 720 wide
  frame(5, 5);
  EXPECT_EQ(bar->exportDialog()->wrap, exportAsk::kWrap);
  EXPECT_EQ(bar->exportDialog()->modal->scale, 2);
  EXPECT_TRUE(inside(bar->exportDialog()->modal->bounds)) << show(bar->exportDialog()->modal->bounds);
}

TEST_P(SmallWindowTest, PreferencesReachesEveryRowOfEveryTab) {
  pickFile(2);
  ASSERT_TRUE(bar->prefs);
  EXPECT_TRUE(drawn("PREFERENCES"));
  EXPECT_TRUE(drawn("Close"));
  EXPECT_EQ(rec->Outside(W, H), std::vector<kovui::Call>{});

  // The same rows in a window of their own, to read its layout back: every
  // row of every tab shows whole inside the window, scrolled to with Down
  // where the window is too low for them all.
  prefsWindow win = newPrefsWindow(bar->prefSections(*m), bar->settingsPath, {});
  kovui::RecordingRenderer& r = *rec;
  const auto step = [&](std::vector<kovui::Key> keys) {
    r.Reset();
    ASSERT_FALSE(win.Update(r, W, H, {.MouseX = 5, .MouseY = 5, .Keys = std::move(keys)}));
    win.Draw(r, W, H, kovui::DarkTheme());
  };
  step({});
  EXPECT_TRUE(inside(win.panel)) << show(win.panel);
  EXPECT_TRUE(inside(win.tabArea)) << show(win.tabArea);
  EXPECT_TRUE(inside(win.barArea)) << show(win.barArea);
  int scrolled = 0;
  for (std::size_t t = 0; t < win.tabNames.size(); ++t) {
    for (std::size_t s = 0; s < win.sections.size(); ++s) {
      if (win.sections[s].tab != win.tabNames[t]) continue;
      for (std::size_t i = 0; i < win.sections[s].rows.size(); ++i) {
        const auto shows = [&] {
          const kovui::Rect a = win.areas[s][i];
          const kovui::Rect v = win.body.Scrolls() ? win.body.View : kovui::Rect{0, 0, W, H};
          return a.Y >= v.Y && a.Y + a.H <= v.Y + v.H;
        };
        for (int k = 0; k < 100 && !shows(); ++k, ++scrolled) step({kovui::Key::Down});
        EXPECT_TRUE(shows()) << win.sections[s].rows[i].label;
        EXPECT_TRUE(inside(win.areas[s][i])) << win.sections[s].rows[i].label << " " << show(win.areas[s][i]);
        EXPECT_EQ(r.Outside(W, H), std::vector<kovui::Call>{}) << win.sections[s].rows[i].label;
      }
    }
    step({kovui::Key::Tab});
  }
  // The tall face's rows only fit by scrolling.
  if (GetParam() > 8) {
    EXPECT_GT(scrolled, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Faces, SmallWindowTest, ::testing::Values(8, 14));

}  // namespace
}  // namespace tarvo
