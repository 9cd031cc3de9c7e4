// The program's preference rows on a real menu bar: tabs, the rows that do
// more than store a field, saving, and the tips of the "Window" heading.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/bar/prefs_window.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/ports.hpp"
#include "gfx/window.hpp"

namespace tarvo {
namespace {

// The whole file as text. A file that cannot be opened gives an empty string, so a search for a
// saved setting then fails in the test that makes it.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Drives a preferences window of its own, made from the bar's real rows, without going through the
// bar's frames. The save function counts in saves and then really saves, so a test can check that
// a press saved once, or not at all.
struct PrefRowsTest : test::BarFixture {
  std::unique_ptr<DisplayManager> dm;
  int tiling = 0;
  int saves = 0;
  prefsWindow win;
  kovui::RecordingRenderer r{8, 8};

  void SetUp() override {
    BarFixture::SetUp();
    attach();
  }
  // Gives the bar a display and a layout, then opens the window. After makeBar it has to be called
  // again before the window is used, because the old rows refer to the previous bar's fields.
  void attach() {
    dm = NewDisplayManager(&m->screen);
    dm->SetSpectrumIO(&m->io);
    bar->display = dm.get();
    // Reads tiling at each call, so a test can tile the machines without opening the window again.
    bar->layoutState = [this] { return std::pair{tiling, tiling ? 2 : 1}; };
    open();
  }
  // Builds the rows afresh. Display zoom's options are fixed here, so a test that wants another
  // zoom offered sets it first.
  void open() {
    win = newPrefsWindow(bar->prefSections(*m), bar->settingsPath, [this] {
      ++saves;
      bar->saveSettings(*m);
    });
    // The helpers read the rectangles that layout fills in, so it must run before the first press.
    win.layout(r, W, H);
  }
  // Section and row of the row labelled label; its tab is shown.
  std::pair<std::size_t, std::size_t> row(std::string_view label) {
    for (std::size_t s = 0; s < win.sections.size(); ++s) {
      for (std::size_t i = 0; i < win.sections[s].rows.size(); ++i) {
        if (win.sections[s].rows[i].label != label) continue;
        // Tabs are found by name, since several sections share one.
        const auto t = std::ranges::find(win.tabNames, win.sections[s].tab) - win.tabNames.begin();
        win.tabs.Selected = int(t);
        // Laid out again after the tab is chosen, so that the areas read next belong to the tab
        // now shown.
        win.layout(r, W, H);
        return {s, i};
      }
    }
    // Marks the test as failed but lets it go on with the first row, as a function that returns a
    // value cannot use a fatal assertion.
    ADD_FAILURE() << "no row " << label;
    return {0, 0};
  }
  kovui::Input at(int x, int y, float dt = 0.02f) {
    kovui::Input in;
    in.MouseX = x, in.MouseY = y, in.Dt = dt;
    return in;
  }
  // One frame with the button going down 2 pixels inside the corner of rc. Gives Update's result,
  // which is false while the window stays open.
  bool press(kovui::Rect rc) {
    kovui::Input in = at(rc.X + 2, rc.Y + 2);
    in.LeftPressed = in.LeftDown = true;
    return win.Update(r, W, H, in);
  }
  // Presses option i of a radio row.
  void choose(std::string_view label, int i) {
    const auto [s, k] = row(label);
    // The same area, line height and text widths as the window uses, so the rectangles match what
    // it will test the press against.
    const auto rects = win.radios[s][k]->Layout(win.areas[s][k], win.lineH, kovui::WidthAt(r, win.scale)).rects;
    EXPECT_FALSE(press(rects.at(std::size_t(i))));
  }
  // Presses a stepper row's button n times.
  void step(std::string_view label, std::string_view button, int n) {
    const auto [s, k] = row(label);
    for (int j = 0; j < n; ++j) {
      // Looked up again for every press, so that no rectangle is kept from before the value
      // changed.
      const auto b = win.steppers[s][k]->ButtonRect(button, win.areas[s][k], win.lineH, kovui::WidthAt(r, win.scale));
      ASSERT_TRUE(b.found) << button;
      (void)press(b.rect);
    }
  }
  // The option ticked now. The layout done by row reads the live value again, so a field changed
  // by hand shows here without an Update; -1 means that no option is ticked.
  int shown(std::string_view label) {
    const auto [s, k] = row(label);
    return win.radios[s][k]->Selected;
  }
};

TEST_F(PrefRowsTest, FiveTabsInOrderAndTheKeysWrap) {
  EXPECT_EQ(win.tabNames, (std::vector<std::string>{"Appearance", "Machines", "Keyboard", "Files", "Debugger"}));
  std::size_t rows = 0;
  for (const prefSection& s : win.sections) rows += s.rows.size();
  // Both totals follow prefSections: the sections hold 3, 2, 3, 1, 3, 1, 1, 2, 2 and 1 rows. A row
  // added there changes them.
  EXPECT_EQ(win.sections.size(), 10u);
  EXPECT_EQ(rows, 19u);
  // From the last tab, Tab goes round to the first, and Left from the first goes back to the last.
  win.tabs.Selected = 4;
  kovui::Input in = at(0, 0);
  in.Keys = {kovui::Key::Tab};
  EXPECT_FALSE(win.Update(r, W, H, in));
  EXPECT_EQ(win.tabNames[std::size_t(win.tabs.Selected)], "Appearance");
  in.Keys = {kovui::Key::Left};
  EXPECT_FALSE(win.Update(r, W, H, in));
  EXPECT_EQ(win.tabNames[std::size_t(win.tabs.Selected)], "Debugger");
}

// The row shows the zoom in force, and X1 is a change from any other.
TEST_F(PrefRowsTest, DisplayZoomShowsTheZoomInForceAndTakesAFittingZoom) {
  m->screen.multiplier = 2;
  // X2 is option 1, as options count from 0.
  EXPECT_EQ(shown("Display zoom"), 1);
  choose("Display zoom", 0);
  EXPECT_EQ(m->screen.multiplier, 1);
  EXPECT_EQ(saves, 1);
  // Page Up took the window past X3: the row opened now offers and ticks it.
  for (const int zoom : {4, 5}) {
    SCOPED_TRACE(zoom);
    m->screen.multiplier = zoom;
    // Needed because the window already open has only X1 to X3; the new one has the zoom in force
    // as option 3.
    open();
    const auto [s, k] = row("Display zoom");
    EXPECT_EQ(win.radios[s][k]->Options, (std::vector<std::string>{"X1", "X2", "X3", fmt::format("X{}", zoom)}));
    EXPECT_EQ(shown("Display zoom"), 3);
    const int before = saves;
    choose("Display zoom", 0);
    EXPECT_EQ(m->screen.multiplier, 1);
    EXPECT_EQ(saves, before + 1);
    EXPECT_EQ(shown("Display zoom"), 0);
  }
  // A zoom taken while the window is open that the row does not offer (it
  // was opened at X5) ticks none of its options.
  m->screen.multiplier = 4;
  // The list is still 1, 2, 3, 5, and 4 is not in it.
  EXPECT_EQ(shown("Display zoom"), -1);
}

// In a child process with a window of the offscreen driver (SDL keeps some
// memory to the end, so the child does not check for leaks).
TEST_F(PrefRowsTest, DisplayZoomOfAZoomThatDoesNotFitChangesNothingButSaves) {
  // In this style the child runs the test program again from the start, fixture included, so what
  // it does to the display leaves the parent's fixture alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  // The exit code tells where the child stopped: 2 without a window or monitor, 3 when the limit
  // could not be brought to exactly X2, 4 when the outcome was wrong. Success means that X3 was
  // refused, X2 is still ticked, and the press saved once all the same.
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        auto w = gfx::Window::Open({.width = 320, .height = 256, .title = "zoom"});
        if (!w || !*w || (*w)->MonitorHeight() <= 0) std::exit(2);
        // Reserve room at the top until only X2 fits the monitor.
        while (dm->maxMultiplierThatFits() > 2) dm->reservedTopHeight += 8;
        if (dm->maxMultiplierThatFits() != 2) std::exit(3);
        m->screen.multiplier = 2;
        choose("Display zoom", 2);
        std::exit(m->screen.multiplier == 2 && saves == 1 && shown("Display zoom") == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PrefRowsTest, DisplayZoomIsDisabledWhileTiled) {
  tiling = 1;
  m->screen.multiplier = 2;
  const auto [s, k] = row("Display zoom");
  // tiling was set after the window was opened: the layout done by row asks the row's off function
  // again.
  EXPECT_TRUE(win.radios[s][k]->Disabled);
  choose("Display zoom", 0);
  EXPECT_EQ(m->screen.multiplier, 2);
  // A press on a disabled row does not even save, unlike a zoom that is refused for its size.
  EXPECT_EQ(saves, 0);
  const kovui::Rect label = win.labels[s][k];
  const prefsTarget t = win.tipTarget(label.X + 1, label.Y + 1, kovui::WidthAt(r, win.scale));
  EXPECT_EQ(t.text, "Not while the machines are tiled.");
  const kovui::Rect head = win.heads[s];
  // A heading's tip joins those of its rows with a blank line between, each after its label. For a
  // disabled row the reason is given.
  EXPECT_EQ(win.tipTarget(head.X + 1, head.Y + 1, kovui::WidthAt(r, win.scale)).text,
            "Display zoom: Not while the machines are tiled.\n\nFixed menu bar: Keeps the bar on show at the top of "
            "the window.");
  // No layout follows, so the tip itself must ask for the reason. Without one, Display zoom has
  // nothing to say, having no hint, and drops out of the text.
  tiling = 0;
  EXPECT_EQ(win.tipTarget(head.X + 1, head.Y + 1, kovui::WidthAt(r, win.scale)).text,
            "Fixed menu bar: Keeps the bar on show at the top of the window.");
}

TEST_F(PrefRowsTest, ColoursAndTextHeadingShowsOnlyFontZoom) {
  const auto [s, k] = row("Theme");
  const kovui::Rect head = win.heads[s];
  // Theme and Font have no hint and are left out. The key is g and the section's number, here g0.
  const prefsTarget t = win.tipTarget(head.X + 1, head.Y + 1, kovui::WidthAt(r, win.scale));
  EXPECT_EQ(t.key, "g" + std::to_string(s));
  EXPECT_EQ(t.text, "Font zoom: The size of the menus' text.");
  (void)k;
}

TEST_F(PrefRowsTest, EscapeOverrideShownThenReplacedAndSaved) {
  test::TempDir dir("prefs");
  const std::string path = dir.Path() + "/settings.json";
  makeBar({.FontZoom = 2}, path);
  attach();
  // Setting and override differ on purpose: the row must show the override, 2, and not the stored
  // 0.
  bar->escape = 0;
  bar->escapeFlag = 2;
  EXPECT_EQ(win.radios[row("Escape").first][0]->Options.at(std::size_t(shown("Escape"))), "Asks before quitting");
  choose("Escape", 3);
  EXPECT_FALSE(bar->escapeFlag.has_value());
  EXPECT_EQ(bar->escape, 3);
  EXPECT_EQ(m->escape, kEscapeOn);
  EXPECT_EQ(shown("Escape"), 3);
  // The file holds the mode by name, not by number, and was written by the press itself.
  EXPECT_NE(readFile(path).find("\"escape\": \"on\""), std::string::npos);
}

TEST_F(PrefRowsTest, LanguageSwitchReachesThe48KPortAtOnce) {
  bar->microdigitalPT = false;
  // The stored setting says Spanish and the override Portuguese. The shared flag is set by hand
  // because writing the bar's fields does not reach the port.
  bar->microdigitalFlag = true;
  microdigitalPortuguese = true;
  EXPECT_EQ(shown("Language switch"), 1);
  m->io.WritePort(0xFE, 0x10);
  EXPECT_EQ(m->io.ReadPort(0xFE) & 0x80, 0);
  choose("Language switch", 0);
  EXPECT_FALSE(microdigitalPortuguese.load());
  EXPECT_FALSE(bar->microdigitalFlag.has_value());
  // The same port now reads with bit 7 high, with no frame run between the press and the read.
  EXPECT_EQ(m->io.ReadPort(0xFE) & 0x80, 0x80);
  EXPECT_EQ(saves, 1);
}

TEST_F(PrefRowsTest, SteppersKeepTheirRanges) {
  // Starting at start, the button is pressed that many times, and field must then hold want.
  struct Case {
    std::string label, button;
    int start, presses;
    int* field;
    int want;
  };
  // Each limit is met with presses to spare: 1 less 3 stops at 0, 8 and 5 more stops at 10, and 85
  // goes to 95, then 100, and stays there. One case, 20 to 30, is a plain big step.
  const Case cases[] = {
      {"Line spacing", "<", 1, 3, &bar->hudLineGap, 0},     {"Line spacing", ">", 8, 5, &bar->hudLineGap, 10},
      {"Run budget", ">>", 20, 1, &bar->hudRunBudget, 30},  {"Run budget", "<<", 20, 3, &bar->hudRunBudget, 1},
      {"Run budget", ">>", 85, 3, &bar->hudRunBudget, 100},
  };
  for (const Case& c : cases) {
    *c.field = c.start;
    step(c.label, c.button, c.presses);
    EXPECT_EQ(*c.field, c.want) << c.label << " " << c.button;
  }
  const auto [s, k] = row("Line spacing");
  // format takes the value to show, so 3 need not be the current spacing.
  EXPECT_EQ(win.steppers[s][k]->format(3), "3 px");
}

TEST_F(PrefRowsTest, AFontThatCannotLoadKeepsThePreviousAndSavesIt) {
  test::TempDir dir("prefs");
  const std::string path = dir.Path() + "/settings.json";
  makeBar({.Font = "Spleen", .FontZoom = 2}, path);
  // The bar is called directly, since the row can only offer fonts from the list and could not ask
  // for an unknown one.
  EXPECT_FALSE(bar->switchFont(*m, "Nonesuch"));
  bar->saveSettings(*m);
  EXPECT_EQ(bar->fontName, "Spleen");
  EXPECT_NE(printed().find("Warning: could not switch to font Nonesuch: fonts: unknown font name Nonesuch\n"),
            std::string::npos);
  // The failure is told twice, as a printed warning and as one notice with its own wording.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The font Nonesuch could not be used: fonts: unknown font name Nonesuch");
  EXPECT_NE(readFile(path).find("\"font\": \"Spleen\""), std::string::npos);
  // The row itself switches and saves.
  attach();
  choose("Font", 2);
  EXPECT_EQ(bar->fontName, "TomThumb");
  EXPECT_NE(readFile(path).find("\"font\": \"TomThumb\""), std::string::npos);
}

TEST_F(PrefRowsTest, FontZoomSetsTheBarScaleAndTheZoomMark) {
  (void)bar->themeMenu();
  // Option 2 is zoom 3, which the bar, its widget and the theme menu's marks must all follow.
  choose("Font zoom", 2);
  EXPECT_EQ(bar->scale, 3);
  EXPECT_EQ(bar->widget->scale, 3);
  // The marks are looked up by zoom, not by option number. The old mark has to go as the new one
  // comes.
  EXPECT_TRUE(*bar->zoomChecked.at(3));
  EXPECT_FALSE(*bar->zoomChecked.at(2));
  EXPECT_FALSE(*bar->zoomChecked.at(1));
}

TEST_F(PrefRowsTest, UntickingSeveralMachinesSavesAtOnce) {
  test::TempDir dir("prefs");
  const std::string path = dir.Path() + "/settings.json";
  makeBar({.FontZoom = 2}, path);
  attach();
  ASSERT_TRUE(bar->multiOn);
  const auto [s, k] = row("Several machines");
  // A check row has no option rectangles, so the press goes to the row's area.
  EXPECT_FALSE(press(win.areas[s][k]));
  EXPECT_FALSE(bar->multiOn);
  EXPECT_NE(readFile(path).find("\"multi\": false"), std::string::npos);
}

TEST_F(PrefRowsTest, WithoutASettingsFileChangesStillApply) {
  test::TempDir dir("prefs");
  const auto was = std::filesystem::current_path();
  // The current folder becomes an empty one, so that a file saved under a relative name would be
  // found by the last check.
  std::filesystem::current_path(dir.Path());
  choose("Theme", 2);
  choose("Tape deck", 2);
  // Put back before the checks, so that the process does not stay in the temporary folder.
  std::filesystem::current_path(was);
  EXPECT_EQ(bar->themeName, "Spectrum");
  EXPECT_EQ(bar->tapeDeck, 2);
  // The save function is still called for each change, though no file comes of it.
  EXPECT_EQ(saves, 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(PrefRowsTest, OpeningClosesMenusDropsTheBankChoiceAndTheBarRunsTheWindow) {
  // Set by hand to stand for a ROM whose bank has not been chosen yet.
  bar->bankMode = true;
  bar->pendingROM = "custom.rom";
  bar->openPrefs(*m);
  EXPECT_FALSE(bar->bankMode);
  EXPECT_TRUE(bar->pendingROM.empty());
  ASSERT_TRUE(bar->prefs);
  EXPECT_TRUE(bar->Active());
  // From here the bar's own frames run the window: the first draws it, and the one with Escape
  // makes the bar let it go.
  frame(5, 5);
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "PREFERENCES"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Colours and text"), texts.end());
  in.Keys = {kovui::Key::Escape};
  frame(5, 5);
  EXPECT_FALSE(bar->prefs);
}

}  // namespace
}  // namespace tarvo
