/*
 * Drives a menu bar one frame at a time with scripted pointer positions, keys and elapsed
 * milliseconds, then checks its state, the recorded draw calls, the notices and the printed text.
 * The bar runs through hidden, showing, shown, hiding and hidden again, and several tests turn on
 * the exact frame in which a step happens. Input is handled before drawing within a frame, so a
 * window that closes on a key can uncover another that is drawn in that same frame. Tests set the
 * bar's fields and callbacks directly. Windows are moved into the bar while the test keeps a plain
 * pointer to read their counters, which is good only while the bar still holds the window.
 */
#include "app/bar/menu_bar.hpp"

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/bar/tape_menu.hpp"
#include "app/ui/transport_sprites.hpp"
#include "kovui/dialog.hpp"

namespace tarvo {
namespace {

using test::BarFixture;
using test::CountingWindow;

using MenuBarTest = BarFixture;

TEST_F(MenuBarTest, BuiltWithTheEightLabelsAndTheRecordsPreferences) {
  ASSERT_EQ(bar->widget->LabelCount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bar->widget->LabelFor(i), kBarLabels[std::size_t(i)]);
  EXPECT_EQ(bar->fontName, "Sinclair");
  EXPECT_EQ(bar->scale, 2);
  EXPECT_EQ(bar->state, kBarHidden);
  EXPECT_TRUE(bar->warnings.empty());
}

// Failure comes back in the result, not as a bar with a substitute font. The message nests two
// layers: the bar's own context first, then the font loader's text, so a change to either wording
// shows up here.
TEST_F(MenuBarTest, FontThatCannotLoadGivesNoBar) {
  settingsconfig::Settings s{.Font = "Nonesuch"};
  auto made = newAppMenuBar(*m, "", "Dark", "48k", &s, "", out);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "loading Nonesuch font for menu bar: fonts: unknown font name Nonesuch");
}

// The x position changes by one pixel per frame, so the pointer is at the top edge throughout but
// no rest period can begin. Position alone must not reveal the bar.
TEST_F(MenuBarTest, MovingMouseAtTheTopNeverReveals) {
  for (int i = 0; i < 50; ++i) frame(100 + i, 5);
  EXPECT_EQ(bar->state, kBarHidden);
  EXPECT_TRUE(rec->Draws().empty());
}

TEST_F(MenuBarTest, RestingMouseRevealsAfter100msThenSlidesIn220ms) {
  // The first frame brings the pointer here, which counts as a move; only a second frame at the
  // same place can start the rest period.
  frame(100, 5);
  frame(100, 5);  // the rest starts here
  // 99 ms of rest is one short of the limit, and the 1 ms frame after it makes exactly 100, so the
  // limit itself is enough to reveal.
  frame(100, 5, 99);
  EXPECT_EQ(bar->state, kBarHidden);
  frame(100, 5, 1);
  EXPECT_EQ(bar->state, kBarShowing);
  struct Step {
    int ms;
    float progress;
  };
  // t = 0.25 gives 4t^3; t = 0.75 gives 1 - (2 - 2t)^3 / 2.
  for (Step s : {Step{55, 0.0625f}, Step{110, 0.9375f}}) {
    // The times add up over the slide: 55 ms of 220 is t = 0.25, giving 4 * 0.015625 = 0.0625.
    // Another 110 ms makes 165, so t = 0.75, giving 1 - 0.125 / 2 = 0.9375.
    frame(100, 5, s.ms);
    EXPECT_EQ(bar->state, kBarShowing);
    EXPECT_NEAR(bar->progress, s.progress, 1e-5);
  }
  // 165 + 55 = 220 ms ends the slide. Progress must be exactly 1 here, not merely close to it.
  frame(100, 5, 55);
  EXPECT_EQ(bar->state, kBarShown);
  EXPECT_EQ(bar->progress, 1.0f);
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "Theme"), texts.end());
}

TEST_F(MenuBarTest, BarDrawnSlidingFromAboveTheWindow) {
  frame(100, 5);
  frame(100, 5);
  frame(100, 5, 100);
  // The strip is offset upwards by the part not yet revealed: (1 - 0.5) * 24 = 12, hence y = -12.
  // Its height stays 24 during the slide.
  frame(100, 5, 110);  // t = 0.5: progress 0.5, strip 24
  ASSERT_FALSE(rec->Draws().empty());
  EXPECT_EQ(rec->Draws()[0].r, (kovui::Rect{0, -12, W, 24}));
}

TEST_F(MenuBarTest, RestingBelowTheTopEdgeNeverReveals) {
  // 30 frames of 50 ms give 1500 ms of rest, far more than the 100 needed, so only the height of
  // the pointer can be keeping the bar hidden. The other tests reveal it at y = 5; 11 is already
  // too low.
  for (int i = 0; i < 30; ++i) frame(100, 11, 50);
  EXPECT_EQ(bar->state, kBarHidden);
}

// While a window or the logo menu is open the reveal logic is skipped altogether, including the
// remembered pointer position. That is why lastMouseY stays at 300, from before the window opened,
// although ten frames put the pointer at y = 2. A rest spent over an open window therefore doesn't
// count once it closes.
TEST_F(MenuBarTest, OpenWindowKeepsTheTopEdgeFromRevealing) {
  frame(100, 300);
  bar->prefs = std::make_unique<CountingWindow>();
  for (int i = 0; i < 10; ++i) frame(100, 2, 50);
  EXPECT_EQ(bar->state, kBarHidden);
  EXPECT_FALSE(bar->idling);
  EXPECT_EQ(bar->lastMouseX, 100);
  EXPECT_EQ(bar->lastMouseY, 300);

  // The window is taken away before the logo menu is set, so the second half shows that the menu
  // blocks the reveal by itself.
  bar->prefs.reset();
  bar->logoMenu = kovui::NewMenu({.Items = {{.Label = "Help"}}});
  for (int i = 0; i < 10; ++i) frame(100, 2, 50);
  EXPECT_EQ(bar->state, kBarHidden);
  EXPECT_EQ(bar->lastMouseY, 300);
}

// The pointer is far below the strip all along, yet the bar must outlast the window. The frame
// that closes the window still leaves the bar shown; hiding starts on the next frame, when nothing
// is open any more.
TEST_F(MenuBarTest, BarShownWhenAWindowOpensIsShownWhenItCloses) {
  reveal();
  auto w = std::make_unique<CountingWindow>();
  CountingWindow* win = w.get();
  bar->tapes = std::move(w);
  frame(300, 400);
  frame(300, 400);
  // Last use of win: the next frame closes the window and empties bar->tapes, after which the
  // pointer must not be read.
  win->closeNow = true;
  frame(300, 400);
  EXPECT_EQ(bar->tapes, nullptr);
  EXPECT_EQ(bar->state, kBarShown);
  frame(300, 400);
  EXPECT_EQ(bar->state, kBarHiding);
}

TEST_F(MenuBarTest, OpenMenuKeepsTheBarUntilItCloses) {
  reveal();
  const kovui::Rect theme = label(kMenuTheme);
  // Merely pointing at a label of the shown bar opens its menu; no click is sent.
  frame(theme.X + 2, 5);
  ASSERT_TRUE(bar->widget->Active());
  frame(300, 600);
  frame(300, 600);
  EXPECT_EQ(bar->state, kBarShown);
  // Escape closes the menu only. The bar is still shown at the end of this frame, begins to hide
  // on the following one, and takes 220 ms to slide away, as long as it took to appear.
  in.Keys = {kovui::Key::Escape};
  frame(300, 600);
  EXPECT_FALSE(bar->widget->Active());
  EXPECT_EQ(bar->state, kBarShown);
  frame(300, 600);
  EXPECT_EQ(bar->state, kBarHiding);
  frame(300, 600, 220);
  EXPECT_EQ(bar->state, kBarHidden);
}

struct StripCase {
  // w and h are the window size; limit is the largest pointer y at which the shown bar stays.
  int w, h, limit;
};
class HideLimitTest : public BarFixture, public ::testing::WithParamInterface<StripCase> {};

TEST_P(HideLimitTest, BarHidesBelowStripPlus14) {
  const StripCase c = GetParam();
  // The size has to be set before reveal(), since the strip's height, and with it the limit,
  // follows from the window size.
  W = c.w, H = c.h;
  reveal();
  frame(300, c.limit);
  EXPECT_EQ(bar->state, kBarShown);
  frame(300, c.limit + 1);
  EXPECT_EQ(bar->state, kBarHiding);
}
// Limits are strip height plus 14: a strip of 24 gives 38 and a strip of 48 gives 62. The second
// size shows that the margin of 14 does not grow with the strip.
INSTANTIATE_TEST_SUITE_P(Scales, HideLimitTest, ::testing::Values(StripCase{960, 720, 38}, StripCase{1800, 800, 62}));

TEST_F(MenuBarTest, FixedBarRevealsAnywhereNeverHidesAndSavesOnce) {
  test::TempDir dir("bar");
  const std::string path = dir.Path() + "/settings.json";
  makeBar({.FontZoom = 2}, path);
  frame(300, 500);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Setting the flag is enough: the next frame notices the change, starts the reveal with the
  // pointer at y = 500 and writes the settings file.
  bar->fixed = true;
  frame(300, 500);
  EXPECT_EQ(bar->state, kBarShowing);
  ASSERT_TRUE(std::filesystem::exists(path));
  // Deleting the file makes a second save visible. The bar then runs for 20 * 50 = 1000 ms, and
  // the file would reappear if settings were written on every frame instead of once per change.
  std::filesystem::remove(path);
  for (int i = 0; i < 20; ++i) frame(300, 500, 50);
  EXPECT_EQ(bar->state, kBarShown);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The menus are not made again while the pointer is away from the strip; a
// menu opened after the machine changed shows it as it is now.
TEST_F(MenuBarTest, AMenuOpenedAfterAChangeShowsTheMachineAsItIs) {
  bar->fixed = true;
  for (int i = 0; i < 20; ++i) frame(300, 500, 50);
  ASSERT_EQ(bar->state, kBarShown);
  // Returns a copy of the rows as they are at the moment of the call, so each use reads the
  // current state and no reference is left behind when the rows are rebuilt.
  const auto machineRows = [&] { return bar->widget->cfg.Items.at(std::size_t(kMenuMachine)).Items; };
  ASSERT_GE(machineRows().size(), 4u);
  EXPECT_TRUE(machineRows()[2].Disabled) << "Play, while the machine runs";
  // The pause is made behind the bar's back, not through its menu, so the rows can only become
  // right if they are rebuilt when the pointer reaches the strip.
  TogglePause(*m);
  frame(300, 500);
  frame(300, 500);
  const kovui::Rect l = label(kMenuMachine);
  frame(l.X + l.W / 2, l.Y + l.H / 2);
  ASSERT_TRUE(bar->widget->Active());
  EXPECT_FALSE(machineRows()[2].Disabled) << "Play, once paused";
  EXPECT_TRUE(machineRows()[3].Disabled) << "Pause, once paused";
}

// Both display values follow the fixed flag frame by frame: 0, then the strip height of 24, then 0
// again. Clearing the flag has to give the space back, or the picture would stay pushed down under
// a bar that no longer claims it.
TEST_F(MenuBarTest, FixedBarReservesItsStripOnTheDisplay) {
  auto dm = NewDisplayManager(&m->screen);
  dm->targetWidth = 640, dm->targetHeight = 512;
  bar->display = dm.get();
  frame(300, 300);
  EXPECT_EQ(dm->reservedTopHeight, 0);
  EXPECT_EQ(dm->barOverlay, 0);
  bar->fixed = true;
  frame(300, 300);
  EXPECT_EQ(dm->reservedTopHeight, 24);
  EXPECT_EQ(dm->barOverlay, 24);
  bar->fixed = false;
  frame(300, 300);
  EXPECT_EQ(dm->reservedTopHeight, 0);
  EXPECT_EQ(dm->barOverlay, 0);
}

// With the toolbar on, pointing at a label opens nothing, but the bar's widget must still be given
// its time: five frames add 5 * dt to the logo's clock.
TEST_F(MenuBarTest, ToolbarKeepsMenusFromInputAndTheLogoRunning) {
  reveal();
  bar->toolbarOn = true;
  const kovui::Rect theme = label(kMenuTheme);
  const double before = bar->widget->logoElapsed;
  for (int i = 0; i < 5; ++i) frame(theme.X + 2, 5);
  EXPECT_FALSE(bar->widget->Active());
  EXPECT_NEAR(bar->widget->logoElapsed - before, 5 * dt, 1e-6);
}

// Two windows are open in different slots. The one in prefs gets both frames, for input and
// drawing alike, and the one in tapes gets neither.
TEST_F(MenuBarTest, OnlyTheFirstOpenWindowWorksAndIsDrawn) {
  auto a = std::make_unique<CountingWindow>();
  auto b = std::make_unique<CountingWindow>();
  CountingWindow *first = a.get(), *seventh = b.get();
  bar->prefs = std::move(a);
  bar->tapes = std::move(b);
  frame(10, 10);
  frame(10, 10);
  EXPECT_EQ(first->updates, 2);
  EXPECT_EQ(first->draws, 2);
  EXPECT_EQ(seventh->updates, 0);
  EXPECT_EQ(seventh->draws, 0);
  EXPECT_TRUE(bar->Active());
}

TEST_F(MenuBarTest, FileDialogOverTheCardsDialogTakesInputUntilItCloses) {
  auto ask = std::make_unique<CountingWindow>();
  CountingWindow* cards = ask.get();
  bar->askForCards(std::move(ask));
  bar->diskDialog = kovui::NewDialog({});
  bar->dialogKind = kDialogCardsBrowse;
  frame(10, 10);
  EXPECT_EQ(cards->updates, 0);
  EXPECT_EQ(cards->draws, 0);
  EXPECT_FALSE(rec->Draws().empty());
  in.Keys = {kovui::Key::Escape};
  // The dialog closes during input handling, so the cards window is already drawn in this frame
  // but has not been updated. The next frame does both, which is why the counts end at one update
  // and two draws.
  frame(10, 10);
  EXPECT_EQ(bar->diskDialog, nullptr);
  EXPECT_EQ(bar->dialogKind, 0);
  frame(10, 10);
  EXPECT_EQ(cards->updates, 1);
  EXPECT_EQ(cards->draws, 2);
}

TEST_F(MenuBarTest, AcceptedBrowsePathGoesToTheCardsDialog) {
  auto ask = std::make_unique<CountingWindow>();
  CountingWindow* cards = ask.get();
  bar->askForCards(std::move(ask));
  // dialogKind tells acceptDialog where the path goes: to the cards window here, to openFiles for
  // a tape below. It must be set before the call and is 0 again afterwards. newCardSize is given a
  // value so that its reset can be seen as well.
  bar->dialogKind = kDialogCardsBrowse;
  bar->newCardSize = 64;
  bar->acceptDialog(*m, "/cards/a.img");
  EXPECT_EQ(cards->chosen, "/cards/a.img");
  EXPECT_EQ(bar->dialogKind, 0);
  EXPECT_EQ(bar->newCardSize, 0);

  std::vector<std::string> opened;
  bar->openFiles = [&](const std::vector<std::string>& p) { opened = p; };
  bar->dialogKind = kDialogLoadTape;
  bar->acceptDialog(*m, "/tapes/x.tap");
  EXPECT_EQ(opened, std::vector<std::string>{"/tapes/x.tap"});
}

TEST_F(MenuBarTest, StoppedMachineRefusesRowsThatNeedIt) {
  int stops = 0;
  std::vector<std::string> started;
  bar->stopMachine = [&] { ++stops; };
  // Records the requested model and returns no machine, so the test sees the request without
  // anything being started.
  bar->startMachine = [&](std::string_view k) -> Tarvo* {
    started.emplace_back(k);
    return nullptr;
  };
  m->stopped = true;
  struct Case {
    int menu, row;
  };
  for (Case c : {Case{kMenuMachine, 1}, Case{kMenuMachine, 3}, Case{kMenuMachine, 4}, Case{kMenuStorage, 0},
                 Case{kMenuFile, 1}, Case{kMenuTape, 1}, Case{kMenuSnapshot, 6}}) {
    // Cleared for each case, so every row must give the notice exactly once and by itself.
    notices.clear();
    bar->dispatch(*m, {c.menu, c.row, -1, true});
    EXPECT_EQ(notices, std::vector<std::string>{"No machine is running"}) << c.menu << "," << c.row;
  }
  // A refused row must have no side effects either: no stop callback, no pause and nothing
  // printed.
  EXPECT_EQ(stops, 0);
  EXPECT_FALSE(m->paused);
  EXPECT_EQ(printed(), "");

  notices.clear();
  // Play is the exception among the machine rows: with the machine stopped it asks for a new one
  // of the current model, "48k". Theme rows need no machine and work as usual.
  bar->dispatch(*m, {kMenuMachine, 2, -1, true});
  EXPECT_EQ(started, std::vector<std::string>{"48k"});
  bar->dispatch(*m, {kMenuTheme, 2, -1, true});
  EXPECT_EQ(bar->themeName, "Light");
  EXPECT_TRUE(notices.empty());
}

TEST_F(MenuBarTest, HeadRowsOnARunningMachine) {
  int stops = 0;
  bar->stopMachine = [&] { ++stops; };
  bar->dispatch(*m, {kMenuMachine, 1, -1, true});
  EXPECT_EQ(printed(), "Reset\n");
  bar->dispatch(*m, {kMenuMachine, 3, -1, true});
  EXPECT_TRUE(m->paused);
  // Pause is sent twice on purpose. It sets the paused state and doesn't toggle it, so the second
  // one must not resume; only Play does.
  bar->dispatch(*m, {kMenuMachine, 3, -1, true});
  EXPECT_TRUE(m->paused);
  bar->dispatch(*m, {kMenuMachine, 2, -1, true});
  EXPECT_FALSE(m->paused);
  bar->dispatch(*m, {kMenuMachine, 4, -1, true});
  EXPECT_EQ(stops, 1);
}

// The Machine menu's Reset, Play, Pause and Stop show the transport
// pictures recycle, play, pause and stop in the row's text colour, at whole
// pixels per picture pixel; a picture the transport set lacks comes from the
// toolbar's, and a row whose picture neither has shows none.
TEST_F(MenuBarTest, MachineHeadRowsShowTheirTransportIcons) {
  const std::map<std::string, icon> all = parseTransportSprites();
  const kovui::Theme th = kovui::DarkTheme();
  const struct {
    const char* name;
    std::map<std::string, icon> transport, toolbar;
    std::array<bool, 4> drawn;
  } cases[] = {
      {"transport pictures", all, {}, {true, true, true, true}},
      {"stop from the toolbar's", {{"play", all.at("play")}}, {{"stop", all.at("stop")}}, {false, true, false, true}},
      {"none", {}, {}, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new bar, and the pictures are put in before the menu is opened and
    // drawn.
    makeBar({.FontZoom = 2});
    bar->transportSprites = c.transport;
    bar->toolbarSprites = c.toolbar;
    reveal();
    frame(label(kMenuMachine).X + 4, 5);
    ASSERT_TRUE(bar->widget->Active());
    const kovui::Menu& menu = *bar->widget->menu;
    const int lh = 8 * menu.shown;  // the 8-pixel face at the scale the menu is drawn at
    const char* names[] = {"recycle", "play", "pause", "stop"};
    for (int row = 1; row <= 4; ++row) {
      const kovui::Rect rc = menu.itemRects.at(std::size_t(row));
      // The square where the icon belongs, centred vertically in its row. At a scale of 2, lh is
      // 16, so a row 20 high would leave (20 - 16) / 2 = 2 pixels above it.
      const kovui::Rect box{rc.X + menu.padX + menu.iconCellX, rc.Y + (rc.H - lh) / 2, lh, lh};
      const kovui::Colour tc = menu.cfg.Items[std::size_t(row)].Disabled ? th.Disabled : th.Text;
      std::vector<kovui::Call> inBox;
      // Picks fills by their top-left corner, with the right and bottom edges excluded. A wider
      // fill that starts left of the box is not taken for part of the icon.
      for (const kovui::Call& k : rec->Draws())
        if (k.op == kovui::Op::FillRect && k.r.X >= box.X && k.r.X < box.X + box.W && k.r.Y >= box.Y &&
            k.r.Y < box.Y + box.H)
          inBox.push_back(k);
      if (!c.drawn[std::size_t(row - 1)]) {
        EXPECT_TRUE(inBox.empty()) << names[row - 1];
        continue;
      }
      // What the picture paints in that box, and nothing else there.
      kovui::RecordingRenderer want;
      // Paints the expected picture into a separate recorder with the same box and colour, then
      // compares call by call, so order and number count too. The check that it painted something
      // keeps two empty lists from passing as equal.
      findTransportIcon(all, names[row - 1])(want, box, tc);
      ASSERT_FALSE(want.Draws().empty());
      EXPECT_EQ(inBox, want.Draws()) << names[row - 1];
    }
  }
}

TEST_F(MenuBarTest, ThemeRowMarksAtOnceAndClosesTheMenu) {
  reveal();
  frame(label(kMenuTheme).X + 2, 5);
  ASSERT_TRUE(bar->widget->Active());
  const kovui::Rect light = bar->widget->menu->itemRects.at(2);
  // The pointer moves onto the row first and the button is pressed in a second frame, so hovering
  // and clicking are separate steps.
  frame(light.X + 4, light.Y + 2);
  in.LeftPressed = in.LeftDown = true;
  frame(light.X + 4, light.Y + 2);
  in.LeftDown = false;
  EXPECT_EQ(bar->themeName, "Light");
  EXPECT_EQ(bar->theme, kovui::LightTheme());
  // Ticks are reached through pointers kept by theme name. Choosing one theme must set its tick
  // and clear the old one in the same frame.
  EXPECT_TRUE(*bar->themeChecked.at("Light"));
  EXPECT_FALSE(*bar->themeChecked.at("Dark"));
  EXPECT_FALSE(bar->widget->Active());
}

TEST_F(MenuBarTest, ToggleRowKeepsItsMenuOpen) {
  bool grid = false;
  int runs = 0;
  // The Snapshot menu hosts the row: the View and Tape menus are rebuilt every frame.
  bar->snapSpec = {{.label = "Snapshot", .title = true},
                   {.label = "Grid", .checked = &grid, .toggle = true, .run = [&](Tarvo&) { runs += grid ? 1 : 0; }}};
  // The widget shows rows built from the spec, so the new spec has to be converted and handed over
  // before the menu is opened.
  bar->widget->SetItems(kMenuSnapshot, items(bar->snapSpec));
  reveal();
  frame(label(kMenuSnapshot).X + 2, 5);
  const kovui::Rect row = bar->widget->menu->itemRects.at(1);
  frame(row.X + 4, row.Y + 2);
  in.LeftPressed = in.LeftDown = true;
  frame(row.X + 4, row.Y + 2);
  EXPECT_TRUE(grid);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(bar->widget->Active());
}

// A recent file deleted while its menu's recent submenu is open leaves the
// submenu within two seconds, and the row left loads the file it names.
TEST_F(MenuBarTest, AnOpenRecentSubmenuLosesADeletedFile) {
  test::TempDir dir{"recent"};
  std::vector<std::string> loaded;
  const struct {
    int menu;
    // A pointer to member lets both cases fill their own recent list through the same code.
    std::vector<std::string> appMenuBar::*list;
    const char* ext;
  } cases[] = {{kMenuTape, &appMenuBar::recentTapes, ".tap"}, {kMenuSnapshot, &appMenuBar::recentSnaps, ".sna"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    makeBar({.FontZoom = 2});
    // Both load callbacks append to one list, so the final check works for tapes and snapshots
    // whichever route the row takes.
    bar->openFiles = [&](const std::vector<std::string>& p) { loaded.insert(loaded.end(), p.begin(), p.end()); };
    bar->loadDropped = [&](Tarvo&, const std::string& p) {
      loaded.push_back(p);
      return std::string();
    };
    loaded.clear();
    const std::string a = dir.Write(std::string("a") + c.ext, "x"), b = dir.Write(std::string("b") + c.ext, "x");
    (*bar).*c.list = {a, b};
    reveal();
    ASSERT_TRUE(openSubmenu(c.menu, 2));  // Load (a title), Load ..., Recent ...
    ASSERT_EQ(drawnSubRows(), (std::vector<std::string>{"a" + std::string(c.ext), "b" + std::string(c.ext)}));
    std::filesystem::remove(a);
    // Copied before the submenu changes. The pointer rests on the second row, b, during the wait,
    // which keeps the submenu open while a's row disappears.
    const kovui::Rect rest = bar->widget->menu->subMenu->itemRects.at(1);
    int waited = 0;
    // Steps 100 ms at a time and stops as soon as one row is left. If that never happens, waited
    // ends at 2100 and the check below fails; a change seen after exactly 2000 still passes.
    for (; waited <= 2000 && drawnSubRows().size() != 1; waited += 100) frame(rest.X + 4, rest.Y + 2, 100);
    EXPECT_LE(waited, 2000);
    ASSERT_TRUE(clickSubRow("b" + std::string(c.ext)));
    EXPECT_EQ(loaded, std::vector<std::string>{b});
  }
}

TEST_F(MenuBarTest, HiddenLabelOpensNoMenu) {
  W = 579;  // Theme would end past the help button's gap
  reveal();
  const auto texts = rec->Texts();
  EXPECT_EQ(std::ranges::find(texts, "Theme"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "View"), texts.end());
  // label() still gives a rectangle for the label that was not drawn, so the pointer can be put
  // where it would have been. View, which is drawn, then opens as usual and shows that the bar
  // does take input.
  frame(label(kMenuTheme).X + 4, 5);
  frame(label(kMenuTheme).X + 4, 5);
  EXPECT_FALSE(bar->widget->Active());
  frame(label(kMenuView).X + 4, 5);
  EXPECT_TRUE(bar->widget->Active());
}

TEST_F(MenuBarTest, DropDownMenusKeepTheirOwnScale) {
  W = 1200, H = 600;  // bar scale 2
  bar->setZoom(1);
  reveal();
  frame(label(kMenuTheme).X + 4, 5);
  ASSERT_TRUE(bar->widget->Active());
  // Starting from 0 means that a text that was never drawn fails the checks instead of matching by
  // chance.
  int labelScale = 0, rowScale = 0;
  for (const kovui::Call& c : rec->Draws()) {
    if (c.op != kovui::Op::DrawText) continue;
    if (c.text == "File") labelScale = c.scale;
    if (c.text == "Dark") rowScale = c.scale;
  }
  EXPECT_EQ(labelScale, 2);
  EXPECT_EQ(rowScale, 1);
}

TEST_F(MenuBarTest, HandCursorOnlyOnTransitions) {
  std::vector<int> set;
  bar->host.setMouseCursor = [&](int c) { set.push_back(c); };
  bool flag = false;
  // The flag remembers the cursor last set, and the host is called only when the wanted state
  // differs from it. The four calls go false, true, true, false, so only the second and the fourth
  // reach the host.
  setHandCursor(bar->host, flag, false);
  setHandCursor(bar->host, flag, true);
  setHandCursor(bar->host, flag, true);
  setHandCursor(bar->host, flag, false);
  EXPECT_EQ(set, (std::vector<int>{kCursorHand, kCursorDefault}));

  struct HandWindow : CountingWindow {
    bool handWanted() const override { return true; }
  };
  set.clear();
  bar->prefs = std::make_unique<HandWindow>();
  frame(10, 10);
  frame(10, 10);
  // With the window gone nobody asks for the hand, and the next frame must put the default cursor
  // back by itself.
  bar->prefs.reset();
  frame(10, 10);
  EXPECT_EQ(set, (std::vector<int>{kCursorHand, kCursorDefault}));
}

TEST_F(MenuBarTest, MonoRendererKeepsOneFaceUntilTheNameChanges) {
  bar->host.windowReady = [] { return true; };
  ASSERT_TRUE(bar->ApplyFont("TomThumb"));
  const kovuisdl::Renderer first = bar->monoRenderer();
  ASSERT_NE(first.Text, nullptr);
  EXPECT_NE(first.Text, bar->text.get());
  EXPECT_EQ(first.Text->CellH(), 8);
  EXPECT_EQ(bar->monoName, "Spleen");
  // The same pointer shows that the face is made once and kept, not loaded again on each call.
  EXPECT_EQ(bar->monoRenderer().Text, first.Text);

  // Once the bar's own font is the mono one, its text is used directly. The face made earlier is
  // kept, so renderers already given out still point to a live object.
  ASSERT_TRUE(bar->ApplyFont("Spleen"));
  EXPECT_EQ(bar->monoRenderer().Text, bar->text.get());
  EXPECT_EQ(bar->monoText.get(), first.Text);
}

TEST_F(MenuBarTest, InformationEchoDropsEveryHeadingMarkAndTheWindowSizesShortTexts) {
  struct Case {
    int lineFeeds;
    bool autoHeight;
  } cases[] = {{0, true}, {17, true}, {18, false}, {40, false}};
  // The window sizes itself to the text up to 17 line feeds and stops doing so at 18. The zero
  // case uses a text of a single line.
  for (const Case& c : cases) {
    const std::string text =
        "## Head\nrow ## inside" + std::string(std::size_t(c.lineFeeds - 1 < 0 ? 0 : c.lineFeeds - 1), '\n');
    bar->showInfo("T", c.lineFeeds == 0 ? "## one line ## only" : text);
    ASSERT_NE(bar->activeModal, nullptr);
    EXPECT_EQ(bar->activeModal->AutoHeight(), c.autoHeight) << c.lineFeeds;
  }
  EXPECT_EQ(printed().find("## "), std::string::npos) << printed();
  EXPECT_TRUE(printed().starts_with("T\none line only\nT\nHead\nrow inside\n")) << printed();
}

TEST_F(MenuBarTest, DiagnosticsShowTheTickedModel) {
  // With every tick cleared there is no current model: currentModel() gives an empty string, which
  // the report prints as "unknown". Ticking one key makes it the answer at once.
  for (auto& [key, on] : bar->modelChecked) *on = false;
  EXPECT_EQ(bar->currentModel(), "");
  bar->showDiagnostics(*m);
  ASSERT_NE(bar->activeModal, nullptr);
  EXPECT_EQ(bar->activeModal->Title(), "DIAGNOSTICS");
  EXPECT_TRUE(printed().starts_with("DIAGNOSTICS\nMachine\n\n  Model           unknown\n")) << printed();
  *bar->modelChecked.at("plus3") = true;
  EXPECT_EQ(bar->currentModel(), "plus3");
}

// Nothing here says that the window is ready, so no separate face is made and the bar's own text
// serves instead, even though its font is not the mono one.
TEST_F(MenuBarTest, MonoRendererBeforeTheWindowIsTheBarsOwn) {
  ASSERT_TRUE(bar->ApplyFont("TomThumb"));
  EXPECT_EQ(bar->monoRenderer().Text, bar->text.get());
  EXPECT_EQ(bar->monoText, nullptr);
}

TEST_F(MenuBarTest, InformationTextOpensTheTextWindowAndIsEchoed) {
  reveal();
  frame(label(kMenuTheme).X + 2, 5);
  // Called while a menu is open. The text is printed right away, title first and without the
  // heading mark; the menu is closed by the next frame, when the new window takes over.
  bar->showInfo("NOTICES", "## Found while starting\n\n- a\n- b");
  ASSERT_NE(bar->activeModal, nullptr);
  EXPECT_EQ(bar->activeModal->Title(), "NOTICES");
  EXPECT_EQ(printed(), "NOTICES\nFound while starting\n\n- a\n- b\n");
  frame(300, 300);
  EXPECT_FALSE(bar->widget->Active());
  EXPECT_TRUE(bar->Active());
  in.Keys = {kovui::Key::Escape};
  frame(300, 300);
  EXPECT_EQ(bar->activeModal, nullptr);
}

TEST_F(MenuBarTest, CardsAreLookedUpThroughTheDeck) {
  // Without a lookup callback a card counts as unused. Once one is set, its answer is passed on
  // unchanged.
  EXPECT_EQ(bar->whereIs("/a.img"), cardUse{});
  bar->cardUseOf = [](const std::string& p) { return p == "/a.img" ? cardUse{2, 1} : cardUse{}; };
  EXPECT_EQ(bar->whereIs("/a.img"), (cardUse{2, 1}));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST_F(MenuBarTest, OpenMenuPanelCastsTheShadowBelowTheBarOnly) {
  std::vector<kovui::Rect> shadows;
  bar->popupShadow = [&](float x, float y, float w, float h) { shadows.push_back({int(x), int(y), int(w), int(h)}); };
  reveal();
  EXPECT_TRUE(shadows.empty());  // the bar alone casts none
  frame(label(kMenuFile).X + 2, 5);
  ASSERT_TRUE(bar->widget->Active());
  ASSERT_EQ(shadows.size(), 1u);
  // The shadow lies under the menu's panel and is clipped at the bar's bottom edge.
  const kovui::Rect panel = bar->widget->menu->bounds;
  EXPECT_EQ(shadows[0].X, panel.X);
  std::vector<kovui::Call> clips;
  for (const kovui::Call& k : rec->Draws())
    if (k.op == kovui::Op::Clip) clips.push_back(k);
  ASSERT_FALSE(clips.empty());
  // The clip starts at the strip's height, so the part of the shadow that would fall on the bar is
  // cut off.
  EXPECT_EQ(clips[0].r.Y, bar->stripFor(bar->barK));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// A ghost surface counting what the bar's fader asks of it.
class CountingGhost final : public ghostSurface {
 public:
  // Counts the capture but hands back the caller's own renderer, so what is drawn into the ghost
  // still reaches the usual recorder.
  kovui::Renderer* begin(kovui::Renderer& r, int, int) override {
    ++captures;
    return &r;
  }
  void end() override {}
  void draw(float, float, float, float, int) override { ++draws; }
  void release() override {}
  int captures = 0, draws = 0;
};

TEST_F(MenuBarTest, ClosedWindowFadesUnlessAnotherIsShownInThatFrame) {
  CountingGhost ghost;
  bar->fade.ghost = &ghost;
  // The fade runs on the fixture's clock, so the milliseconds given to frame() also move the fade
  // along.
  bar->fade.now = [this] { return clock.Now(); };
  auto win = std::make_unique<test::CountingWindow>();
  test::CountingWindow* w = win.get();
  bar->tapes = std::move(win);
  frame(300, 300);
  EXPECT_EQ(w->draws, 1);
  w->closeNow = true;
  frame(300, 300);  // closed in Update; drawn once more into the ghost
  EXPECT_FALSE(bar->tapes);
  EXPECT_EQ(ghost.captures, 1);
  EXPECT_EQ(ghost.draws, 1);
  // 80 ms after closing, the ghost is still drawn. Another 100 ms brings it to 180, by which time
  // the fade is over and the count stays at 2.
  frame(300, 300, 80);
  EXPECT_EQ(ghost.draws, 2);
  frame(300, 300, 100);
  EXPECT_EQ(ghost.draws, 2);

  // The cards question's file dialog closes and the question shows in that frame.
  bar->askForCards(std::make_unique<test::CountingWindow>());
  bar->diskDialog = kovui::NewDialog({.Title = "Cards"});
  frame(300, 300);
  EXPECT_EQ(static_cast<test::CountingWindow*>(bar->cardsAsk.get())->draws, 0);
  in.Keys = {kovui::Key::Escape};
  frame(300, 300);
  EXPECT_FALSE(bar->diskDialog);
  EXPECT_EQ(static_cast<test::CountingWindow*>(bar->cardsAsk.get())->draws, 1);
  // Still 1: since the question took the dialog's place in the same frame, the dialog was not
  // captured and there is nothing to fade.
  EXPECT_EQ(ghost.captures, 1);
}

}  // namespace
}  // namespace tarvo
