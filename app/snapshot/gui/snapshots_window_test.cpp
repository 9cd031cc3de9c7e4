/*
 * Drives the window without a screen: each test writes files into a temporary folder, opens a
 * window on it and looks at the texts drawn, the lines printed and the state left behind. The
 * fixture supplies the folder, a recording renderer and a temporary output file. Some tests go
 * through frame, which runs Update and then Draw, while the ones on renaming, deleting and copying
 * mostly call act and answer directly and so need no layout. As open lists the folder, files must
 * be written before it.
 */
#include "app/snapshot/gui/snapshots_window.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

bool has(const std::vector<std::string>& texts, std::string_view s) {
  // Compares whole texts, so a sentence that was wrapped into several is not found; joined serves
  // for those.
  return std::ranges::find(texts, s) != texts.end();
}
// The texts drawn joined by spaces, so that a wrapped sentence reads whole.
std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + " ";
  return all;
}

class SnapshotsWindowTest : public ::testing::Test {
 protected:
  test::TempDir dir{"snaps"};
  kovui::RecordingRenderer r;
  kovui::Theme theme = kovui::DarkTheme();
  int W = 800, H = 600;
  // Takes the place of stdout in the window, so that printed can read back the rename and delete
  // lines.
  std::FILE* out = std::tmpfile();

  ~SnapshotsWindowTest() override { std::fclose(out); }

  std::unique_ptr<snapshotsWindow> open() {
    auto w = newSnapshotsWindow(dir.Path());
    w->out = out;
    return w;
  }
  // One frame: input, then drawing; gives Update's result.
  int frame(snapshotsWindow& w, kovui::Input in = {}) {
    const int res = w.Update(r, W, H, in);
    // Drops what the renderer recorded during Update, so Texts holds only what Draw put out.
    r.Reset();
    w.Draw(r, W, H, theme);
    return res;
  }
  std::string printed() {
    // A stream opened for update needs a flush or a seek between writing and reading, and the
    // rewind also returns to the first line. At most 4096 bytes are read.
    std::fflush(out);
    std::rewind(out);
    std::string s(4096, '\0');
    s.resize(std::fread(s.data(), 1, s.size(), out));
    return s;
  }
  std::vector<std::string> names(const snapshotsWindow& w) {
    std::vector<std::string> n;
    for (const snapshotFile& f : w.all) n.push_back(f.Name);
    return n;
  }
};

TEST_F(SnapshotsWindowTest, AnEmptyFolderOffersOnlyClose) {
  auto w = open();
  // Enter asks for a load, but with no file selected that action is disabled, so the window stays
  // open.
  EXPECT_EQ(frame(*w, {.Keys = {kovui::Key::Enter}}), 0);
  EXPECT_TRUE(has(r.Texts(), "No snapshots yet: Snapshot > Save Timestamped makes one."));
  EXPECT_TRUE(has(r.Texts(), "0 snapshots. Load puts the chosen one in the front machine."));
  for (const kovui::BarButton& b : w->buttons.Buttons) EXPECT_EQ(b.Disabled, b.ID != "close") << b.ID;
  EXPECT_EQ(frame(*w, {.Keys = {kovui::Key::Escape}}), 1);
}

TEST_F(SnapshotsWindowTest, RowsCutLongNamesAndEnterLoadsTheChosenFile) {
  const std::string longName = std::string(36, 'a') + ".tvs";  // 40 characters
  const std::string p = dir.Write(longName, std::string(2048, 'x'));
  auto w = open();
  ASSERT_EQ(w->all.size(), 1u);
  const std::string row = snapshotListRow(w->all[0]);
  // The 40 characters are cut to 29 and "~", which fill the 30 of the column; the blank at index
  // 30 comes from the row's format, and the size column starts at 31.
  EXPECT_EQ(row.substr(0, 31), std::string(29, 'a') + "~ ");
  // The size stands right-aligned in 8 characters, and two blanks part it from the time.
  EXPECT_EQ(row.substr(31, 10), "    2 KB  ");
  // 30 for the name and a blank, 8 for the size, 2 blanks, and 16 for a time such as 2024-03-20
  // 10:15: 57 in all.
  EXPECT_EQ(row.size(), 31u + 8 + 2 + 16);
  (void)frame(*w);
  EXPECT_TRUE(has(r.Texts(), "1 snapshot. Load puts the chosen one in the front machine."));
  EXPECT_EQ(frame(*w, {.Keys = {kovui::Key::Enter}}), 2);
  EXPECT_EQ(w->loadPath, p);
}

TEST_F(SnapshotsWindowTest, TheSentenceUnderTheListFollowsTheFilesRole) {
  struct Case {
    std::string name, sentence;
  };
  const Case cases[] = {
      {"quicksave.tvs", "It is the quick save: Quick Load loads it."},
      {"snapshot_20240320_101500.sna", "Save Timestamped made it: Snapshot > Load Timestamped lists it."},
      {"pair.tms", "A multisnapshot: Load closes the machines that are running and starts the ones in it."},
      {"game.z80", "Snapshot > Load Timestamped does not list it: its name is not one Save Timestamped gives."},
  };
  for (const Case& c : cases) {
    const std::string p = dir.Write(c.name, "x");
    auto w = open();
    (void)frame(*w);
    EXPECT_NE(joined(r.Texts()).find(c.sentence), std::string::npos) << c.name;
    // Removed before the next case, so that each file is the only one in its folder and therefore
    // the selected one.
    fs::remove(p);
  }
}

TEST_F(SnapshotsWindowTest, RenamingKeepsTheFormat) {
  const std::string quick = dir.Write("quicksave.tvs", "x");
  struct Case {
    std::string typed, path, why;
  };
  // The last case shows that blanks are trimmed before the extension is checked, and the third
  // that case does not count as a change of format.
  const Case cases[] = {
      {"level1", dir.Path() + "/level1.tvs", ""},
      {"level1.sna", "", "A snapshot stays .tvs: its format does not change with its name."},
      {"Level1.TVS", dir.Path() + "/Level1.TVS", ""},
      {" level1.tms ", "", "A snapshot stays .tvs: its format does not change with its name."},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshotRenameTarget(quick, c.typed), std::make_pair(c.path, c.why)) << c.typed;

  auto w = open();
  ASSERT_EQ(w->act("rename"), 0);
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->text, "quicksave");
  // Three answers follow: a wrong extension keeps the question open with its reason, a good name
  // turns it into a confirmation, and only the third renames the file.
  w->ask->text = "level1.sna";
  w->answer();
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->why, "A snapshot stays .tvs: its format does not change with its name.");
  w->ask->text = "level1";
  w->answer();
  ASSERT_EQ(w->ask->kind, kAskConfirm);
  w->answer();
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(names(*w), std::vector<std::string>{"level1.tvs"});
  EXPECT_EQ(w->list.Selected, 0);
  EXPECT_EQ(w->note, "quicksave.tvs is now called level1.tvs.");
  EXPECT_EQ(printed(), "Snapshot renamed: " + quick + " to " + dir.Path() + "/level1.tvs\n");
}

TEST_F(SnapshotsWindowTest, ACancelledRenameLeavesANoteInPlaceOfTheSentences) {
  dir.Write("quicksave.tvs", "x");
  auto w = open();
  ASSERT_EQ(w->act("rename"), 0);
  (void)frame(*w, {.Keys = {kovui::Key::Escape}});
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(w->note, "Not renamed: quicksave.tvs is as it was.");
  (void)frame(*w);
  // The note takes the line under the list, so the sentence on the quick save must be missing
  // although that file is still selected.
  EXPECT_TRUE(has(r.Texts(), "Not renamed: quicksave.tvs is as it was."));
  EXPECT_FALSE(has(r.Texts(), "It is the quick save: Quick Load loads it."));
}

TEST_F(SnapshotsWindowTest, DeletingNeedsDeleteInCapitalsAndSelectsTheNeighbour) {
  // Names made in turn get later modification times: c is listed first.
  const std::string a = dir.Write("a.tvs", "x");
  fs::last_write_time(a, fs::file_time_type::clock::now() - std::chrono::hours(2));
  const std::string b = dir.Write("b.tvs", "x");
  fs::last_write_time(b, fs::file_time_type::clock::now() - std::chrono::hours(1));
  dir.Write("c.tvs", "x");
  auto w = open();
  ASSERT_EQ(names(*w), (std::vector<std::string>{"c.tvs", "b.tvs", "a.tvs"}));
  // The last of three rows: once it is gone only rows 0 and 1 exist, so the selection has to move
  // up to 1.
  w->list.Selected = 2;
  ASSERT_EQ(w->act("delete"), 0);
  w->ask->text = "delete";
  w->answer();
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->why, "That is not DELETE: type it in capitals, exactly.");
  w->ask->text = "DELETE";
  w->answer();
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(names(*w), (std::vector<std::string>{"c.tvs", "b.tvs"}));
  EXPECT_EQ(w->list.Selected, 1);
  EXPECT_EQ(w->note, "a.tvs is deleted.");
  EXPECT_EQ(printed(), "Snapshot deleted: " + a + "\n");

  // Two files are left, and deleting row 0 twice empties the folder, which must end with no
  // selection and not with row 0.
  for (int i = 0; i < 2; ++i) {
    w->list.Selected = 0;
    ASSERT_EQ(w->act("delete"), 0);
    w->ask->text = "DELETE";
    w->answer();
  }
  EXPECT_TRUE(w->all.empty());
  EXPECT_EQ(w->list.Selected, -1);
}

TEST_F(SnapshotsWindowTest, DuplicatesTakeTheNextFreeNumber) {
  dir.Write("game.tvs", "x");
  auto w = open();
  ASSERT_EQ(w->act("duplicate"), 0);
  ASSERT_NE(w->selected(), nullptr);
  EXPECT_EQ(w->selected()->Name, "game-2.tvs");
  EXPECT_EQ(w->note, "game-2.tvs is a copy of game.tvs.");
  // The first copy became the selected file, so this one starts from game-2.tvs and the note names
  // that as its source.
  ASSERT_EQ(w->act("duplicate"), 0);
  EXPECT_EQ(w->selected()->Name, "game-3.tvs");
  EXPECT_EQ(w->note, "game-3.tvs is a copy of game-2.tvs.");
  EXPECT_TRUE(fs::exists(dir.Path() + "/game-3.tvs"));
}

TEST_F(SnapshotsWindowTest, AShortScreenShrinksTheListToTwoLinesAtLeast) {
  // Twelve files are more than the ten rows that the list shows at its full height.
  for (int i = 0; i < 12; ++i) dir.Write(fmt::format("s{}.tvs", i), "x");
  auto w = open();
  (void)frame(*w);
  const int rowH = w->list.ItemRect(0, w->listArea, w->lineH).H;
  EXPECT_EQ(w->listArea.H, 10 * rowH + 2);
  for (int h : {300, 120, 40}) {
    H = h;
    (void)frame(*w);
    EXPECT_LT(w->listArea.H, 10 * rowH + 2) << h;
    EXPECT_GE(w->listArea.H, 2 * w->lineH + 8) << h;
  }
  // H is still 40 from the loop, the lowest screen tried, where the list has reached its smallest
  // height.
  EXPECT_EQ(w->listArea.H, 2 * w->lineH + 8);
}

TEST_F(SnapshotsWindowTest, EndAndHomeMoveTheSelection) {
  // With rows 0 to 4, End goes to 4, PageUp two rows back to 2, and Home to 0.
  for (int i = 0; i < 5; ++i) dir.Write(fmt::format("s{}.tvs", i), "x");
  auto w = open();
  (void)frame(*w, {.Keys = {kovui::Key::End}});
  EXPECT_EQ(w->list.Selected, 4);
  (void)frame(*w, {.Keys = {kovui::Key::PageUp}});
  EXPECT_EQ(w->list.Selected, 2);
  (void)frame(*w, {.Keys = {kovui::Key::Home}});
  EXPECT_EQ(w->list.Selected, 0);
}

}  // namespace
}  // namespace tarvo
