/*
 * Drives a menu bar frame by frame with a simulated clock and pointer, then checks its state, the
 * recorded drawing, the cursor calls and the settings file. One fixture starts with the toolbar on
 * and covers layout, overflow, clicks, tooltips and the slide; a second builds on it with the
 * toolbar off and picks rows of the Help and Tools menu directly. Time moves only through the
 * fixture's frame helper, so delays are exact. Menu rows are fixed when the menu opens, so a test
 * that changes a hook or a service opens the menu again before looking.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/disk/fdc.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/devices.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "base/version.hpp"
#include "gfx/input.hpp"

namespace tarvo {
namespace {

std::vector<std::string> tipsOf(const std::vector<toolbarItem>& items) {
  std::vector<std::string> out;
  for (const toolbarItem& it : items) out.push_back(it.tip);
  return out;
}

// The settings file without blanks.
std::string compact(const std::string& path) {
  // Removing blanks lets a test search for "toolbar":true however the file is laid out. A file
  // that cannot be read gives an empty string, which is why the tests also check for non-empty
  // text.
  std::string out;
  for (u8 c : ReadFile(path, 1 << 20).value_or(std::vector<u8>{}))
    if (c != ' ' && c != '\n') out += char(c);
  return out;
}

struct ToolbarTest : test::BarFixture {
  test::TempDir dir{"toolbar"};
  std::string settingsFile = dir.Path() + "/settings.json";
  double now = 0;
  std::vector<int> cursors;  // every cursor the bar set

  // Sets the host hooks on the bar that makeBar has just made. Tests that need the other mode call
  // this again, and the new bar needs its hooks too.
  void makeToolbarBar(bool on) {
    makeBar({.FontZoom = 2, .Toolbar = on}, settingsFile);
    bar->host.windowReady = [] { return true; };
    bar->host.setMouseCursor = [this](int c) { cursors.push_back(c); };
    bar->host.time = [this] { return now; };
  }
  void SetUp() override { makeToolbarBar(true); }

  int S() const { return bar->stripFor(std::max(1, bar->barK)); }
  // The gap worked out apart from the bar's own metrics: a strip of 24 gives 4, one of 48 gives 8,
  // and anything smaller than 24 stays at 4.
  int G() const { return std::max(4, S() * 4 / 24); }
  // A frame with a click at (x, y) when click.
  void at(int x, int y, bool click = false, int ms = 20) {
    // Set on each call, so a press lasts for one frame and the next plain call releases it. The
    // clock moves before the frame, so the frame sees the new time.
    in.LeftPressed = click;
    now += ms / 1000.0;
    frame(x, y, ms);
  }
  std::vector<toolbarSlot> slots() const { return bar->toolbarLayout(W); }
  kovui::Rect slotOf(std::string_view tip) const {
    for (const toolbarSlot& s : slots())
      if (s.item.tip == tip) return s.rect;
    // Marks the test as failed but lets it go on with an empty rectangle.
    ADD_FAILURE() << "no slot " << tip;
    return {};
  }
  bool drewText(std::string_view t) const {
    const auto texts = rec->Texts();
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
};

TEST_F(ToolbarTest, StartsWithTheToolbarShownAtOnce) {
  EXPECT_EQ(bar->toolbarT, 1.0f);
  reveal();
  // No Disks and no SD Cards: the fixture's machine meets neither condition.
  EXPECT_EQ(tipsOf(bar->toolbarCur),
            (std::vector<std::string>{"Reset", "Play", "Pause", "Stop", "Tapes", "Snapshots", "Screenshots"}));
  EXPECT_TRUE(bar->toolbarCur[4].gapBefore);
  // The pointer at (-1, -1) is over nothing, so 2 comes from the mode and not from hovering.
  EXPECT_EQ(bar->toggleButtonState(-1, -1), 2);
}

TEST_F(ToolbarTest, NarrowWindowsMoveButtonsIntoTheOverflowMenu) {
  reveal();
  bar->barK = 1;
  const int s = S(), g = G(), bw = s - 2, x0 = g + bw + g;
  // The exact width at which seven buttons fit, so one pixel less must overflow. With s = 24 and g
  // = 4: x0 = 30, the buttons take 154, the gap before Tapes 8, and the help button with a gap on
  // both sides 32, which makes 224.
  const int fitsAll = x0 + 7 * bw + 2 * g + 2 * g + s;  // the last right edge at help.x - g
  // A decoration inside this width would lower the layout's limit and upset the sums below.
  ASSERT_FALSE(bar->widget->DecorationX() > 0 && bar->widget->DecorationX() < fitsAll);

  EXPECT_EQ(bar->toolbarLayout(fitsAll).size(), 7u);

  bar->state = kBarShown;
  m->paused = true;  // Play enabled, Pause disabled
  // toolbarLayout reads toolbarCur, and no frame runs here to refresh it, so the row is built by
  // hand.
  bar->toolbarCur = bar->toolbarItems(*m);
  const auto tight = bar->toolbarLayout(fitsAll - 1);
  ASSERT_EQ(tight.size(), 6u);
  const toolbarSlot& more = tight.back();
  EXPECT_EQ(more.item.icon, "more");
  EXPECT_EQ(more.item.tip, "More");
  EXPECT_EQ(more.rect, (kovui::Rect{x0 + 5 * bw + 2 * g, 0, bw, s}));  // where Snapshots stood
  EXPECT_EQ(tipsOf(more.item.more), (std::vector<std::string>{"Snapshots", "Screenshots"}));

  bar->toolbarCur = {{.tip = "Reset"}, {.tip = "Play", .disabled = true}};
  // One pixel too narrow for two buttons. Keeping one leaves no room for the overflow button
  // beside it either, so both move into the menu and the overflow button stands alone at x0.
  const auto two = bar->toolbarLayout(x0 + bw + 2 * g + s + bw - 1);
  ASSERT_EQ(two.size(), 1u);
  bar->openOverflow(two[0]);
  ASSERT_TRUE(bar->logoMenu);
  EXPECT_TRUE(bar->overflowOpen);
  ASSERT_EQ(bar->logoSpec.size(), 2u);
  EXPECT_EQ(bar->logoSpec[0].label, "Reset");
  EXPECT_FALSE(bar->logoSpec[0].disabled);
  EXPECT_EQ(bar->logoSpec[1].label, "Play");
  EXPECT_TRUE(bar->logoSpec[1].disabled);

  EXPECT_TRUE(bar->toolbarLayout(x0 + bw - 1 + 2 * g + s).empty()) << "not even the overflow button fits";
  EXPECT_EQ(bar->toggleButton(), (kovui::Rect{g, 0, bw, bw}));  // the end buttons stay
}

TEST_F(ToolbarTest, ButtonsFollowTheMachine) {
  RomFolder roms;
  // Asks toolbarItems directly, so the row the bar has kept for its own machine plays no part.
  const auto has = [&](Tarvo& t, std::string_view tip) {
    const auto tips = tipsOf(bar->toolbarItems(t));
    return std::find(tips.begin(), tips.end(), tip) != tips.end();
  };
  auto plus3 = ModelMachine(roms, "plus3");
  InstallDrive(*plus3);
  plus3->io.EnableFDC();
  EXPECT_TRUE(has(*plus3, "Disks"));
  EXPECT_FALSE(has(*m, "Disks"));

  auto classic = ModelMachine(roms, "next");
  AttachNext(*classic);
  // Attaching the Next hardware is not enough: without a boot chain the button stays away.
  EXPECT_FALSE(has(*classic, "SD Cards"));

  test::TempDir files{"toolbar-next"};
  test::writeBootFiles(files.Path());
  auto next = ModelMachine(roms, "next");
  AttachNext(*next);
  ASSERT_TRUE(attachNextBootChain(*next, nextcard::In(files.Path()), false, false));
  EXPECT_TRUE(has(*next, "SD Cards"));
}

TEST_F(ToolbarTest, ADisabledButtonSwallowsTheClickButKeepsItsTip) {
  reveal();
  const kovui::Rect play = slotOf("Play");  // a running machine: Play is disabled
  const int x = play.X + 2, y = play.Y + 4;
  // Drops cursor calls made while the bar was revealed, so the check below sees only this button.
  cursors.clear();
  at(x, y, true);
  EXPECT_FALSE(bar->widget->Active());
  EXPECT_FALSE(bar->logoMenu);
  EXPECT_FALSE(m->paused || m->stopped);
  EXPECT_TRUE(cursors.empty()) << "the default cursor stays";
  // The click's frame started the delay. This frame is 0.3 s after it, below 0.5, and the next is
  // 0.6 s after it, so the tip appears between the two.
  at(x, y, false, 300);
  EXPECT_FALSE(drewText("Play"));
  at(x, y, false, 300);
  EXPECT_TRUE(drewText("Play"));

  const kovui::Rect pause = slotOf("Pause");
  at(pause.X + 2, y);
  EXPECT_EQ(cursors, (std::vector<int>{kCursorHand}));
  at(pause.X + 2, y, false, 300);
  EXPECT_FALSE(drewText("Pause")) << "a new button starts the delay again";
  at(pause.X + 2, y, false, 300);
  EXPECT_TRUE(drewText("Pause"));
  at(pause.X + 2, y, true);
  EXPECT_TRUE(m->paused);
}

TEST_F(ToolbarTest, TheToggleFlipsTheModeOnlyAtRest) {
  reveal();
  const kovui::Rect t = bar->toggleHotZone();
  for (int i = 0; i < 3; ++i) at(t.X + 2, 4, false, 300);
  EXPECT_TRUE(drewText("Menus"));
  at(t.X + 2, 4, true);
  EXPECT_FALSE(bar->toolbarOn);
  EXPECT_NE(compact(settingsFile), "");
  EXPECT_EQ(compact(settingsFile).find("\"toolbar\":true"), std::string::npos);
  EXPECT_GT(bar->toolbarT, 0.0f);
  // The slide has run for one 20 ms frame, so buttonsLive is false and this click must not flip
  // the mode back.
  at(t.X + 2, 4, true);  // during the slide
  EXPECT_FALSE(bar->toolbarOn);
  // Fifteen frames of 20 ms make 0.3 s, longer than the 0.22 s slide, so toolbarT must have
  // reached exactly 0.
  for (int i = 0; i < 15; ++i) at(t.X + 2, 4);
  EXPECT_EQ(bar->toolbarT, 0.0f);
  for (int i = 0; i < 3; ++i) at(t.X + 2, 4, false, 300);
  EXPECT_TRUE(drewText("Toolbar"));
  at(t.X + 2, 4, true);
  EXPECT_TRUE(bar->toolbarOn);
  EXPECT_NE(compact(settingsFile).find("\"toolbar\":true"), std::string::npos);
}

// A pointer that is not over the window (the window system has not said
// where it is, or it left) rests on no edge and no button: the bar does not
// slide in for it, however long it stays away. Resting on the Toolbar button
// shows the button's tip; gone from the window, the pointer takes it away.
TEST_F(ToolbarTest, APointerAwayFromTheWindowRevealsNoBarAndShowsNoTip) {
  makeToolbarBar(false);
  for (int i = 0; i < 10; ++i) at(kMouseAway, kMouseAway, false, 300);
  EXPECT_EQ(bar->state, kBarHidden);
  EXPECT_FALSE(drewText("Toolbar"));
  const kovui::Rect t = bar->toggleHotZone();
  // These 1.8 s have to cover both the bar sliding in and the tip's delay, which starts only once
  // the bar is fully shown.
  for (int i = 0; i < 6; ++i) at(t.X + 2, 4, false, 300);
  EXPECT_EQ(bar->state, kBarShown);
  EXPECT_TRUE(drewText("Toolbar"));
  for (int i = 0; i < 3; ++i) at(kMouseAway, kMouseAway, false, 300);
  EXPECT_FALSE(drewText("Toolbar"));
}

TEST_F(ToolbarTest, HelpButtonOpensTheMenuAfterAnyOtherPopup) {
  reveal();
  const kovui::Rect help = bar->helpHotZone(W);
  const int hx = help.X + help.W / 2;
  // The overflow menu takes the first click and closes; the second opens this menu.
  bar->openOverflow({.item = {.icon = "more", .more = {{.tip = "Reset"}}}, .rect = {100, 0, 22, 24}});
  at(hx, 4, true);
  EXPECT_FALSE(bar->logoMenu);
  at(hx, 4, true);
  ASSERT_TRUE(bar->logoMenu);
  EXPECT_FALSE(bar->overflowOpen);
  EXPECT_EQ(bar->logoSpec.size(), 9u);
  // Pressed because its menu is open; the pointer passed here is over nothing.
  EXPECT_EQ(bar->helpButtonState(W, -1, -1), 2);
}

TEST_F(ToolbarTest, HelpButtonClosesAnOpenBarMenu) {
  makeToolbarBar(false);
  reveal();
  // Resting on the label is enough to open the menu; there is no click.
  at(label(kMenuFile).X + 2, 5);
  ASSERT_TRUE(bar->widget->Active());
  const kovui::Rect help = bar->helpHotZone(W);
  at(help.X + help.W / 2, 4, true);
  EXPECT_FALSE(bar->widget->Active());
  EXPECT_TRUE(bar->logoMenu);
}

TEST_F(ToolbarTest, HandCursorOnlyOnTransitions) {
  barHost host;
  int calls = 0;
  host.setMouseCursor = [&](int) { ++calls; };
  bool flag = false;
  // The flag starts false, so only the changes to true, back to false and to true again reach the
  // host: three calls for seven requests.
  for (bool want : {false, true, true, true, false, false, true}) setHandCursor(host, flag, want);
  EXPECT_EQ(calls, 3);
}

// The Help and Tools menu.
struct HelpMenuTest : ToolbarTest {
  bool serving = false;
  std::string config, clipboard;
  void SetUp() override {
    makeToolbarBar(false);
    bar->dzrpServing = [this] { return serving; };
    // Stands in for the service: the configuration text exists only while it is serving, and the
    // rows that use it are enabled by that.
    bar->toggleDZRP = [this](Tarvo&) {
      serving = !serving;
      config = serving ? "{\"configurations\": []}\n" : "";
    };
    bar->launchConfig = [this] { return DZRPConfig{.text = config}; };
    bar->host.setClipboard = [this](std::string_view t) { clipboard = t; };
  }
  // The rows under the ninth entry of the menu. The reference points into logoSpec, so take it
  // again after each openLogoMenu.
  const menuEntry& developer(std::size_t row) { return bar->logoSpec.at(8).sub.at(row); }
};

TEST_F(HelpMenuTest, RemoteDebugRowsFollowTheService) {
  bar->openLogoMenu(W);
  EXPECT_EQ(developer(5).label, "Start DeZog server");
  for (std::size_t row : {6, 7, 8}) EXPECT_TRUE(developer(row).disabled) << row;
  // A disabled row cannot be picked, and pick reports that with false.
  EXPECT_FALSE(pick(bar->logoSpec, *m, 8, 6));

  EXPECT_TRUE(pick(bar->logoSpec, *m, 8, 5));
  bar->openLogoMenu(W);
  EXPECT_EQ(developer(5).label, "Stop DeZog server");
  for (std::size_t row : {6, 7, 8}) EXPECT_FALSE(developer(row).disabled) << row;

  EXPECT_TRUE(pick(bar->logoSpec, *m, 8, 6));
  EXPECT_EQ(clipboard, config);
  EXPECT_EQ(notices, (std::vector<std::string>{"DeZog configuration copied: paste it into .vscode/launch.json"}));

  EXPECT_TRUE(pick(bar->logoSpec, *m, 8, 7));
  EXPECT_TRUE(bar->diskDialog);
  EXPECT_EQ(bar->dialogKind, kDialogDZRPConfig);
}

TEST_F(HelpMenuTest, ConsoleRowsNeedTheirHooks) {
  bar->openLogoMenu(W);
  EXPECT_TRUE(developer(1).disabled);
  EXPECT_TRUE(developer(2).disabled);
  EXPECT_FALSE(pick(bar->logoSpec, *m, 8, 1));
  EXPECT_FALSE(pick(bar->logoSpec, *m, 8, 2));
  int opened = 0;
  bar->openDebugger = [&](Tarvo&) { ++opened; };
  // Opened again so the row is built with the hook in place.
  bar->openLogoMenu(W);
  EXPECT_FALSE(developer(1).disabled);
  EXPECT_TRUE(pick(bar->logoSpec, *m, 8, 1));
  EXPECT_EQ(opened, 1);
}

TEST_F(HelpMenuTest, AboutFitsItsTextAndHelpScrolls) {
  bar->openLogoMenu(W);
  ASSERT_TRUE(pick(bar->logoSpec, *m, 3, -1));
  ASSERT_TRUE(bar->activeModal);
  EXPECT_EQ(bar->activeModal->Title(), "ABOUT");
  EXPECT_TRUE(bar->activeModal->AutoHeight());
  const auto& lines = bar->activeModal->Lines();
  auto version = std::find(lines.begin(), lines.end(), "## Version");
  ASSERT_NE(version, lines.end());
  while (version + 1 != lines.end() && (version + 1)->empty()) ++version;
  // Blank lines after the heading are skipped; this guards the read below when nothing follows
  // them.
  ASSERT_NE(version + 1, lines.end());
  EXPECT_EQ(*(version + 1), "  " + VersionLine());
  // Drawing works out visible, total and track, so it must come before these checks.
  bar->activeModal->Draw(*rec, W, H, bar->theme);
  EXPECT_EQ(bar->activeModal->visible, bar->activeModal->total);
  EXPECT_EQ(bar->activeModal->track, kovui::Rect{}) << "no scroll bar";

  ASSERT_TRUE(pick(bar->logoSpec, *m, 1, -1));
  EXPECT_EQ(bar->activeModal->Title(), "HELP");
  EXPECT_FALSE(bar->activeModal->AutoHeight());
  bar->activeModal->Draw(*rec, 640, 480, bar->theme);
  EXPECT_LT(bar->activeModal->visible, bar->activeModal->total);
  EXPECT_NE(bar->activeModal->track, kovui::Rect{}) << "a scroll bar";

  ASSERT_TRUE(pick(bar->logoSpec, *m, 4, -1));
  EXPECT_EQ(bar->activeModal->Title(), "ACKNOWLEDGEMENTS");
}

TEST_F(HelpMenuTest, ManualRowsAreNeverDisabled) {
  tarvo::test::TempDir dir("bar-manuals");
  ::setenv("TARVO_MANUALS_DIR", dir.Path().c_str(), 1);
  // Only the link manual is in the folder, so row 4 opens a file and row 3 falls back to the web
  // address.
  std::ofstream(dir.Path() + "/tarvo-0.51.1-link.pdf") << "%PDF-1.4";
  std::vector<std::string> urls, asked;
  bar->openURL = [&](std::string_view u) { urls.emplace_back(u); };
  bar->openLogoMenu(W);
  const menuSpec& manuals = bar->logoSpec.at(2).sub;
  ASSERT_EQ(manuals.size(), 5u);
  EXPECT_EQ(manuals[2].label, "Debugging with Tarvo");
  for (const menuEntry& row : manuals) EXPECT_FALSE(row.disabled) << row.label;

  // Without the run's hooks: the copy in the manuals folder as a file, else the release's address.
  EXPECT_TRUE(pick(bar->logoSpec, *m, 2, 4));
  EXPECT_TRUE(pick(bar->logoSpec, *m, 2, 3));
  EXPECT_EQ(urls, (std::vector<std::string>{
                      gfx::FileURL(dir.Path() + "/tarvo-0.51.1-link.pdf"),
                      "https://github.com/tarvo-project/tarvo/releases/download/v0.51.1/tarvo-0.51.1-scripts.pdf"}));

  // The run's opener, then its downloader, which wins.
  bar->openManual = [&](std::string_view version, std::string_view slug) {
    asked.push_back("open " + std::string(version) + "|" + std::string(slug));
  };
  bar->openLogoMenu(W);
  EXPECT_TRUE(pick(bar->logoSpec, *m, 2, 1));
  // The opener from the step before is still set, so this shows which of the two hooks is
  // preferred.
  bar->openManualDoc = [&](Tarvo&, std::string_view title, std::string_view slug) {
    asked.push_back("doc " + std::string(title) + "|" + std::string(slug));
  };
  bar->openLogoMenu(W);
  EXPECT_TRUE(pick(bar->logoSpec, *m, 2, 4));
  ::unsetenv("TARVO_MANUALS_DIR");
  EXPECT_EQ(asked, (std::vector<std::string>{"open 0.51.1|window", "doc The Link and the Headless Program|link"}));
  // Still the two from before: neither hook went through openURL.
  EXPECT_EQ(urls.size(), 2u);
}

}  // namespace
}  // namespace tarvo
