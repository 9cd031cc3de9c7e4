/*
 * Tests the Tape menu from its rows to their effects, along with the folder its dialog starts in
 * and the two icon painters. Rows are read from a spec or chosen by index through dispatch, and
 * the outcome shows in the player's state, the log, the notices and the callbacks that tests put
 * in the bar. The row constants have to match the order in which tapeSpec lists its rows. Painters
 * are judged by the rectangles they fill on a recording renderer.
 */
#include "app/bar/tape_menu.hpp"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/bar/info_reports.hpp"
#include "app/bar/menu_bar_testing.hpp"
#include "app/tape/tape.hpp"
#include "app/tape/tape_files.hpp"
#include "base/log_capture_testing.hpp"
#include "base/path.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::BarFixture;

// Rows of the Tape menu.
constexpr int kLoadTape = 1, kRecent = 2, kManage = 3, kAutoload = 4, kPlay = 7, kStop = 8, kRewind = 9, kAccurate = 12,
              kFast = 13, kInfo = 16;

// The rectangles a painter fills.
std::vector<kovui::Rect> fills(const std::function<void(kovui::Renderer&, kovui::Rect, kovui::Colour)>& paint,
                               kovui::Rect box) {
  kovui::RecordingRenderer r;
  paint(r, box, {1, 2, 3, 255});
  std::vector<kovui::Rect> out;
  for (const auto& c : r.Draws()) {
    // The list keeps just rectangles, so another kind of drawing call has to fail here or it would
    // pass for a fill.
    EXPECT_EQ(c.op, kovui::Op::FillRect);
    out.push_back(c.r);
  }
  return out;
}

// loadTape sets player, which is null until then; a test that replaces m has to call it again to
// get the new machine's player.
struct TapeMenuTest : BarFixture {
  test::TempDir dir{"tapemenu"};
  TapePlayer* player = nullptr;

  std::string tapeFile(const std::string& name) {
    // Makes the parent folders, so a name such as "one/game.tap" works.
    fs::create_directories(fs::path(dir / name).parent_path());
    const auto bytes = tap::EncodeProgram("hello", std::vector<u8>{1, 2, 3}, 10);
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  TapePlayer& loadTape(TapeMode mode, bool playing) {
    player = &InstallTape(*m);
    EXPECT_TRUE(player->loadTAP(tap::EncodeProgram("hello", std::vector<u8>{1, 2, 3}, 10)));
    // The state is set by hand after loading, so the test decides mode and playing whatever
    // loadTAP left there.
    player->st.Loaded = true;
    player->st.Mode = mode;
    player->st.Playing = playing;
    return *player;
  }
  menuSpec spec() { return bar->tapeSpec(*m); }
  void choose(int row, int sub = -1) {
    // Brings the bar's actions up to date with the machine first, since dispatch finds a row by
    // its index.
    bar->refreshTapeItems(*m);
    bar->dispatch(*m, {.label = kMenuTape, .entry = row, .sub = sub, .ok = true});
  }
  // Whether the row's radio mark carries its dot.
  bool marked(const menuEntry& e) {
    // A dot adds rectangles to those of the ring, so a marked row fills more than a bare ring in
    // the same box.
    return fills(e.icon, {0, 0, 20, 16}).size() > fills(radioIcon{false}, {0, 0, 20, 16}).size();
  }
};

TEST_F(TapeMenuTest, RowsFollowTheTape) {
  struct Case {
    std::string_view name;
    int state;  // 0 no tape state, 1 a player without a tape, 2 loaded, 3 playing
    TapeMode mode;
    std::set<int> off;
    int mark;  // the marked mode row
  };
  for (const Case& c : {Case{"no tape state", 0, kTapeFast, {kPlay, kStop, kRewind, kAccurate, kFast}, kFast},
                        Case{"nothing loaded", 1, kTapeAccurate, {kPlay, kStop, kRewind, kAccurate, kFast}, kAccurate},
                        Case{"stopped turbo tape", 2, kTapeTurbo, {kStop}, kAccurate},
                        Case{"playing fast tape", 3, kTapeFast, {kPlay}, kFast}}) {
    // A fresh machine for each case, so the one without tape state has no player left from an
    // earlier case.
    m = NewTarvo(kAudioBackendSilent);
    if (c.state > 0) {
      loadTape(c.mode, c.state == 3);
      // loadTape sets Loaded to true; state 1 takes it back to get a player without a tape.
      player->st.Loaded = c.state >= 2;
    }
    const menuSpec s = spec();
    ASSERT_EQ(s.size(), 17u);
    for (int row : {kPlay, kStop, kRewind, kAccurate, kFast})
      EXPECT_EQ(s[std::size_t(row)].disabled, c.off.contains(row)) << c.name << " row " << row;
    EXPECT_EQ(marked(s[kAccurate]), c.mark == kAccurate) << c.name;
    EXPECT_EQ(marked(s[kFast]), c.mark == kFast) << c.name;
  }
}

// Tape > Tape Info opens the tape's report, the one Alt+I opens: file,
// mode, state, size and blocks.
TEST_F(TapeMenuTest, TapeInfoIsTheTapesReport) {
  for (const bool withTape : {false, true}) {
    SCOPED_TRACE(withTape);
    // Starts from a machine without a tape in both passes.
    m = NewTarvo(kAudioBackendSilent);
    if (withTape) {
      ASSERT_TRUE(PlayerTapeFiles().LoadTape(*m, tapeFile("prog.tap")));
    }
    // Closes the window of the pass before, so that the check below proves a new one was opened.
    bar->activeModal.reset();
    choose(kInfo);
    ASSERT_NE(bar->activeModal, nullptr);
    EXPECT_EQ(bar->activeModal->Title(), "TAPE INFO");
    const std::string want = tapeInfoText(*m);
    const auto& lines = bar->activeModal->Lines();
    // A text with n line breaks has n + 1 lines.
    ASSERT_EQ(lines.size(), std::size_t(std::count(want.begin(), want.end(), '\n') + 1));
    EXPECT_EQ(lines.front(), want.substr(0, want.find('\n')));
    if (withTape) {
      EXPECT_NE(want.find("File"), std::string::npos) << want;
      EXPECT_NE(want.find("## Blocks"), std::string::npos) << want;
    }
  }
}

TEST_F(TapeMenuTest, ModeRowsKeepTurboAsAccurate) {
  TapePlayer& t = loadTape(kTapeTurbo, false);
  {
    test::LogCapture log;
    choose(kAccurate);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(t.st.Mode, kTapeTurbo);
  }
  test::LogCapture log;
  choose(kFast);
  EXPECT_EQ(t.st.Mode, kTapeFast);
  // Coming from Fast, the row sets plain Accurate; the Turbo mode from the start does not return.
  choose(kAccurate);
  EXPECT_EQ(t.st.Mode, kTapeAccurate);
  EXPECT_EQ(log.text(), "Tape: Fast mode\nTape: Accurate mode\n");
}

TEST_F(TapeMenuTest, StopStopsAPlayingTape) {
  TapePlayer& t = loadTape(kTapeFast, true);
  test::LogCapture log;
  // Play on a playing tape has to do nothing. If it toggled, the tape would stop here and the Stop
  // below would start it again.
  choose(kPlay);
  EXPECT_TRUE(t.st.Playing);
  choose(kStop);
  EXPECT_FALSE(t.st.Playing);
  EXPECT_EQ(log.text(), "Tape: Stopped\n");
}

TEST_F(TapeMenuTest, RecentTapesSubmenu) {
  std::vector<std::string> recent;
  for (int i = 0; i < 16; i++) recent.push_back(tapeFile(fmt::format("t{:02}.tap", i)));
  // 17 paths, of which this one has no file. It stands third, so finding t02.tap in the third row
  // shows that it was left out; the 16 that exist give 15 rows, a separator and "1 more".
  recent.insert(recent.begin() + 2, dir / "gone.tap");
  bar->recentTapes = recent;
  const menuSpec s = bar->recentTapesSpec();
  ASSERT_EQ(s.size(), 17u);
  EXPECT_EQ(s[0].label, "t00.tap");
  EXPECT_EQ(s[2].label, "t02.tap");
  EXPECT_EQ(s[14].label, "t14.tap");
  EXPECT_TRUE(s[15].sep);
  EXPECT_EQ(s[16].label, "1 more: Manage Tapes...");

  std::vector<std::string> opened;
  bar->openFiles = [&](const std::vector<std::string>& p) { opened = p; };
  // Two tapes share a file name and get their folder in the label, while x.tzx stays as it is. The
  // new list takes effect at once, although the last look is recent, because its key differs.
  bar->recentTapes = {tapeFile("one/game.tap"), tapeFile("two/game.tap"), tapeFile("x.tzx")};
  const menuSpec two = bar->recentTapesSpec();
  std::vector<std::string> labels;
  for (const auto& e : two) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"game.tap (one)", "game.tap (two)", "x.tzx"}));
  ASSERT_TRUE(pick(two, *m, 1, -1));
  EXPECT_EQ(opened, std::vector<std::string>{bar->recentTapes[1]});

  bar->recentTapes = {dir / "gone.tap"};
  const menuSpec none = bar->recentTapesSpec();
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].label, "None");
  EXPECT_TRUE(none[0].disabled);
}

TEST_F(TapeMenuTest, AStoppedMachineRunsOnlyTheRowsThatNeedNone) {
  loadTape(kTapeFast, false);
  bar->recentTapes = {tapeFile("a.tap")};
  std::vector<std::string> opened;
  bar->openFiles = [&](const std::vector<std::string>& p) { opened = p; };
  bar->tapesDir = dir / "tapes";
  // With the machine stopped, rows marked needsMachine have to give the notice and do nothing
  // else, as the checks after the loop confirm.
  m->stopped = true;
  for (auto [row, sub] : std::vector<std::pair<int, int>>{
           {kLoadTape, -1}, {kRecent, 0}, {kPlay, -1}, {kRewind, -1}, {kFast, -1}, {kInfo, -1}}) {
    notices.clear();
    choose(row, sub);
    EXPECT_EQ(notices, std::vector<std::string>{"No machine is running"}) << row;
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(bar->diskDialog);
  EXPECT_FALSE(bar->activeModal);
  EXPECT_FALSE(player->st.Playing);

  notices.clear();
  const bool was = bar->tapeAutoload;
  // Builds tapeMenu, whose toggle is changed next. The row points at the bar's own tapeAutoload,
  // so the change outlasts a rebuild of the rows inside choose.
  bar->refreshTapeItems(*m);
  *bar->tapeMenu[kAutoload].checked = !was;  // the kit flips the toggle before the pick
  choose(kAutoload);
  EXPECT_EQ(bar->tapeAutoload, !was);
  choose(kManage);
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(bar->tapes);
  EXPECT_TRUE(fs::is_directory(dir / "tapes"));
}

TEST_F(TapeMenuTest, NotingATapeWritesSettingsOnlyWhenTheListChanges) {
  const std::string settings = dir / "settings.json";
  makeBar({.FontZoom = 2}, settings);
  const std::string a = tapeFile("a.tap"), b = tapeFile("b.tap");
  bar->recentTapes = {a, b};
  // This tape is first already, so the list stays the same and no settings file appears. Noting
  // the second one moves it to the front and writes the file.
  bar->noteRecentTape(*m, a);
  EXPECT_FALSE(fs::exists(settings));
  bar->noteRecentTape(*m, b);
  EXPECT_EQ(bar->recentTapes, (std::vector<std::string>{b, a}));
  EXPECT_TRUE(fs::exists(settings));
}

TEST_F(TapeMenuTest, TheTapesWindowLoadsThroughOpenFiles) {
  bar->tapesDir = dir / "tapes";
  // Lies in the tapes folder itself and is in no recent list, so the window has to find it there.
  const std::string a = tapeFile("tapes/a.tap");
  std::vector<std::string> opened;
  bar->openFiles = [&](const std::vector<std::string>& p) { opened = p; };
  bar->makeThumbs = [] { return std::unique_ptr<thumbTextures>(); };
  bar->openTapes(*m);
  ASSERT_TRUE(bar->tapes);
  kovui::RecordingRenderer r;
  kovui::Input enter;
  enter.Keys = {kovui::Key::Enter};
  // Enter takes the tape, and false reports that the window is done.
  EXPECT_FALSE(bar->tapes->update(enter, r, W, H));
  EXPECT_EQ(opened, std::vector<std::string>{a});

  // A plain file where a parent folder is needed makes the folder impossible to create. The
  // notice's ending comes from the system, so just its start is compared.
  dir.Write("file", "x");
  bar->tapesDir = dir / "file/tapes";
  bar->openTapes(*m);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].rfind("The tapes folder " + bar->tapesDir + " could not be made: ", 0), 0u) << notices[0];
  EXPECT_TRUE(bar->tapes);
}

TEST(TapeStartDir, FirstRecentFolderElseTheTapesFolderMade) {
  test::TempDir dir("startdir");
  const std::string tape = dir.Write("x.tap", "x");
  EXPECT_EQ(tapeStartDir({tape}, dir / "tapes"), dir.Path());
  // The recent tape's folder was enough, so the tapes folder must not have been made along the
  // way.
  EXPECT_FALSE(fs::exists(dir / "tapes"));
  const std::string made = dir / "made/tapes";
  EXPECT_EQ(tapeStartDir({}, made), made);
  EXPECT_TRUE(fs::is_directory(made));
  // The folder of this tape does not exist, so the tapes folder is used as if there were no recent
  // tape.
  EXPECT_EQ(tapeStartDir({dir / "gone/x.tap"}, made), made);
}

TEST(TapeMenuPainters, TransportIconsScaleByWholePixels) {
  icon ic{};
  ic[4] = {.ink = 0x0C00, .mask = 0x0C00};  // columns 4 and 5
  ic[5] = {.ink = 0x0E00, .mask = 0x0E00};  // columns 4 to 6
  const transportIcon t = findTransportIcon({{"play", ic}}, "play");
  ASSERT_TRUE(t.ok);
  // The icon is 3 x 2 pixels: centred in the box at p pixels per icon pixel.
  EXPECT_EQ(fills(t, {10, 20, 16, 16}), (std::vector<kovui::Rect>{{16, 27, 2, 1}, {16, 28, 3, 1}}));
  // px = 32 / 16 = 2, so the icon takes 6 x 4 pixels and starts at 13, 14; its second row is 2
  // pixels lower.
  EXPECT_EQ(fills(t, {0, 0, 32, 32}), (std::vector<kovui::Rect>{{13, 14, 4, 2}, {13, 16, 6, 2}}));
  EXPECT_TRUE(fills(findTransportIcon({{"play", ic}}, "stop"), {0, 0, 16, 16}).empty());
}

TEST(TapeMenuPainters, RadioMarkGeometry) {
  const kovui::Rect box{0, 0, 20, 16};
  const auto ring = fills(radioIcon{false}, box), dotted = fills(radioIcon{true}, box);
  // s = 16: the ring spans 16 x 16 around the box's centre (10, 8).
  int x0 = 100, x1 = -100, y0 = 100, y1 = -100;
  for (const kovui::Rect& r : ring) {
    EXPECT_EQ(r.H, 1);
    // The right and bottom edges are kept as one past the last pixel, so x1 - x0 is the width.
    x0 = std::min(x0, r.X), x1 = std::max(x1, r.X + r.W), y0 = std::min(y0, r.Y), y1 = std::max(y1, r.Y + 1);
  }
  EXPECT_EQ(x0, 2);
  EXPECT_EQ(x1, 18);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 16);
  // Through the centre the ring is 2 pixels thick on each side (r = 8, ri = 6).
  std::vector<kovui::Rect> middle;
  for (const kovui::Rect& r : ring)
    if (r.Y == 7) middle.push_back(r);
  EXPECT_EQ(middle, (std::vector<kovui::Rect>{{2, 7, 2, 1}, {16, 7, 2, 1}}));
  // The dot adds one span a row, 2 x 4.4 wide through the centre.
  ASSERT_GT(dotted.size(), ring.size());
  std::vector<kovui::Rect> dot(dotted.begin(), dotted.end());
  // Takes the ring's spans out of the dotted mark, which leaves the dot alone.
  std::erase_if(dot, [&](const kovui::Rect& r) { return std::ranges::find(ring, r) != ring.end(); });
  int widest = 0;
  for (const kovui::Rect& r : dot) widest = std::max(widest, r.W);
  // In rows 7 and 8 the dot's half width is 4.37, so it runs from 5.63 to 14.37, rounded to 6 and
  // 14.
  EXPECT_EQ(widest, 8);
  EXPECT_EQ(dot.size(), 8u);  // rows 4 to 11: |dy| within 4.4
}

}  // namespace
}  // namespace tarvo
