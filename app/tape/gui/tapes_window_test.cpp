/*
 * Drives a tapes window frame by frame over a temporary directory of generated TAP files and
 * checks its state, its drawing and the files left on disk. The fixture holds what the window
 * reaches outside itself: the directory, the recent paths, the renames reported back, the printed
 * text and a renderer that records draw calls. A test writes its tapes first and then opens the
 * window. It then calls frame to feed one step of input and draw to record what is shown. Update
 * results seen here are 0 to stay open, 1 after Escape and 2 when a tape is chosen.
 */
#include "app/tape/gui/tapes_window.hpp"

#include <cstdio>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"
#include "kovui/theme.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// For type 0 param1 is the auto-start line, for type 3 the start address.
std::vector<u8> header(u8 type, std::string_view name, u16 length, u16 param1) {
  return tap::headerBlock(type, tap::sinclairName(name), length, param1, 0);
}
// A program and, with screen set, a loading screen in blocks 3 and 4; extra
// code blocks after them.
std::vector<u8> tape(bool screen, int extra = 0) {
  std::vector<u8> t = cat({header(0, "loader", 4, 10), tap::dataBlock(std::vector<u8>{1, 2, 3, 4})});
  // Length 6912 at address 16384 is what makes the summary take this data as the loading screen;
  // the extra blocks below are too short to be one.
  if (screen) t = cat({t, header(3, "screen", 6912, 16384), tap::dataBlock(std::vector<u8>(6912, 0x55))});
  for (int i = 0; i < extra; i++) t = cat({t, header(3, "code", 3, 32768), tap::dataBlock(std::vector<u8>{7, 8, 9})});
  return t;
}

std::string asText(const std::vector<u8>& b) { return std::string(b.begin(), b.end()); }

// Counts what the window makes and frees.
class countingThumbs final : public thumbTextures {
 public:
  // Ids made and not yet freed, so its size is the number of pictures held at once.
  std::set<int> live;
  int made = 0, freed = 0;
  int make(const imaging::Picture&) override {
    // Ids start at 1 and are not reused, so a remade picture gets a new id and raises made.
    live.insert(++made);
    return made;
  }
  void draw(int, float, float, float, float) override {}
  void free(int id) override {
    live.erase(id);
    freed++;
  }
};

constexpr int kW = 1280, kH = 800;

struct TapesWindowTest : ::testing::Test {
  test::TempDir dir{"tapes"};
  kovui::RecordingRenderer rec;
  std::vector<std::string> recent;
  std::vector<std::pair<std::string, std::string>> renames;
  std::string printed;

  // A stand-alone window over the test directory. Both callbacks work on the fixture's recent
  // list, so a test that needs recent tapes must fill it before the window asks for them.
  std::unique_ptr<tapesWindow> open() {
    auto w = newTapesWindow(
        dir.Path(), [this] { return recent; },
        [this](const std::string& a, const std::string& b) {
          renames.emplace_back(a, b);
          // Plays the owner's part in a rename: without it recent would still hold the old path.
          for (auto& p : recent)
            if (p == a) p = b;
        });
    // Replaces the texture maker before the first frame, so that every picture is counted.
    w->thumbs = std::make_unique<countingThumbs>();
    return w;
  }
  std::string put(std::string_view name, const std::vector<u8>& bytes) { return dir.Write(name, asText(bytes)); }

  static kovui::Input keys(std::initializer_list<kovui::Key> k, std::string_view typed = {}) {
    kovui::Input in;
    in.Keys = k;
    for (char c : typed) in.Chars.push_back(char32_t(c));
    in.Dt = 0.016f;
    return in;
  }
  // dt is the time since the frame before, so on a second click it is the gap between the two
  // clicks.
  static kovui::Input clickAt(int x, int y, float dt) {
    kovui::Input in;
    in.MouseX = x, in.MouseY = y, in.LeftPressed = in.LeftDown = true, in.Dt = dt;
    return in;
  }
  // Runs one Update with the window's output sent to a temporary file, then appends that file to
  // printed. The text of all frames adds up there, so a test compares everything printed since it
  // began.
  int frame(tapesWindow& w, const kovui::Input& in = {}) {
    std::FILE* f = std::tmpfile();
    w.out = f;
    const int res = w.Update(rec, kW, kH, in);
    std::fflush(f);
    std::rewind(f);
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) printed += buf;
    std::fclose(f);
    return res;
  }
  void draw(tapesWindow& w) {
    // Drops the calls of earlier draws, so drew and texts see only the latest one.
    rec.Reset();
    w.Draw(rec, kW, kH, kovui::DarkTheme());
  }
  // Types text into the open question and presses Enter.
  void answer(tapesWindow& w, std::string_view typed) {
    // Replaces the whole text, including whatever the question opened with, as the rename question
    // does with the old name.
    w.ask->text = std::string(typed);
    frame(w, keys({kovui::Key::Enter}));
  }
  static bool disabled(const tapesWindow& w, std::string_view id) {
    for (const auto& b : w.buttons.Buttons)
      if (b.ID == id) return b.Disabled;
    // A mistyped id must fail the test instead of passing for an enabled button.
    ADD_FAILURE() << "no button " << id;
    return false;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : rec.calls)
      if (c.op == kovui::Op::DrawText) out.push_back(c.text);
    return out;
  }
  // Compares whole draw calls: a text that is only part of a longer one does not count.
  bool drew(std::string_view text) const {
    for (const auto& t : texts())
      if (t == text) return true;
    return false;
  }
};

TEST_F(TapesWindowTest, EmptyLibraryDisablesTheFileButtons) {
  auto w = open();
  EXPECT_EQ(frame(*w), 0);
  for (std::string_view id : {"load", "rename", "delete"}) EXPECT_TRUE(disabled(*w, id)) << id;
  EXPECT_FALSE(disabled(*w, "close"));
  EXPECT_EQ(w->list.Selected, -1);
  EXPECT_EQ(frame(*w, keys({kovui::Key::Enter})), 0);
  const kovui::Rect c = w->listArea;
  // Two clicks 0.05 s apart would load a tape if one lay under them; on an empty list they must do
  // nothing, as Enter did above.
  EXPECT_EQ(frame(*w, clickAt(c.X + 10, c.Y + 10, 0.05f)), 0);
  EXPECT_EQ(frame(*w, clickAt(c.X + 10, c.Y + 10, 0.05f)), 0);
  EXPECT_EQ(frame(*w, keys({kovui::Key::Escape})), 1);
}

TEST_F(TapesWindowTest, HeadingCountsTapes) {
  struct Case {
    int n;
    std::string_view line;
  };
  for (const Case c : {Case{0, "0 tapes. Load puts the chosen one in the deck."},
                       Case{1, "1 tape. Load puts the chosen one in the deck."},
                       Case{2, "2 tapes. Load puts the chosen one in the deck."}}) {
    // The cases share one directory, so each starts by emptying it.
    for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove(e.path());
    for (int i = 0; i < c.n; i++) put("t" + std::to_string(i) + ".tap", tape(false));
    auto w = open();
    const auto head = w->headLines();
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head[0], "Folder: " + dir.Path() + "/ (and tapes from elsewhere)");
    EXPECT_EQ(head[1], c.line);
  }
}

TEST_F(TapesWindowTest, DoubleClickLoadsOnlyOnOneItem) {
  put("a.tap", tape(false));
  put("b.tap", tape(false));
  struct Case {
    int first, second;
    float gap;
    int result;
  };
  // On one item 0.2 s and 0.3 s count as a double click and 0.6 s does not. Two quick clicks on
  // different items only move the selection. Each case opens its own window, so no click carries
  // over from the case before.
  for (const Case c : {Case{0, 0, 0.2f, 2}, Case{1, 1, 0.3f, 2}, Case{0, 1, 0.2f, 0}, Case{0, 0, 0.6f, 0}}) {
    auto w = open();
    frame(*w);
    const auto at = [&](int i) { return w->list.ItemRect(i, w->listArea, w->lineH); };
    const kovui::Rect a = at(c.first), b = at(c.second);
    // The first click selects and must not load by itself.
    EXPECT_EQ(frame(*w, clickAt(a.X + a.W / 2, a.Y + a.H / 2, 0.016f)), 0);
    const int res = frame(*w, clickAt(b.X + b.W / 2, b.Y + b.H / 2, c.gap));
    EXPECT_EQ(res, c.result) << c.first << "," << c.second << " after " << c.gap;
    if (res == 2) {
      EXPECT_EQ(w->chosen, w->all[std::size_t(c.first)].Path);
    }
    EXPECT_EQ(w->list.Selected, c.second);
  }
}

TEST_F(TapesWindowTest, DeleteWantsCapitalsAndKeepsTheSelectionInTheList) {
  const std::string a = put("a.tap", tape(false)), b = put("b.tap", tape(false));
  auto w = open();
  frame(*w);
  // Row 1 is b.tap, the last row, so its deletion leaves the selected index past the end.
  w->list.Selected = 1;
  frame(*w);
  ASSERT_EQ(w->perform("delete"), 0);
  ASSERT_TRUE(w->ask);
  // The wrong case keeps the question open with a reason, and the file stays.
  answer(*w, "delete");
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->why, "That is not DELETE: type it in capitals, exactly.");
  EXPECT_TRUE(fs::exists(b));
  answer(*w, "DELETE");
  EXPECT_FALSE(w->ask);
  EXPECT_FALSE(fs::exists(b));
  // One tape is left, so index 1 has to drop to 0.
  EXPECT_EQ(w->list.Selected, 0);
  EXPECT_EQ(w->note, "b.tap is deleted.");
  EXPECT_EQ(printed, "Tape deleted: " + b + "\n");

  (void)w->perform("delete");
  answer(*w, "DELETE");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(w->all.empty());
  // With no tapes left there is no row to select, and the index returns to -1.
  EXPECT_EQ(w->list.Selected, -1);
}

TEST_F(TapesWindowTest, CancelledQuestionsLeaveTheFile) {
  const std::string a = put("a.tap", tape(false));
  auto w = open();
  frame(*w);
  struct Case {
    std::string_view button, note;
  };
  for (const Case c :
       {Case{"delete", "Not deleted: a.tap is as it was."}, Case{"rename", "Not renamed: a.tap is as it was."}}) {
    (void)w->perform(c.button);
    // Escape gives up the question and leaves a note that says so; the same window then serves the
    // second case.
    frame(*w, keys({kovui::Key::Escape}));
    EXPECT_FALSE(w->ask);
    EXPECT_EQ(w->note, c.note);
    EXPECT_TRUE(fs::exists(a));
  }
}

TEST_F(TapesWindowTest, RenameAddsTheExtensionAndTheRecentTapesFollow) {
  // The upper-case extension shows that a rename keeps the extension as it was written: the
  // question offers only "a", and "game" becomes game.TAP.
  const std::string a = put("a.TAP", tape(false));
  recent = {a};
  auto w = open();
  frame(*w);
  (void)w->perform("rename");
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->text, "a");
  EXPECT_EQ(w->ask->ext, ".TAP");
  // The unchanged name is refused within the same question, so a new name can be typed at once.
  answer(*w, "a");
  EXPECT_EQ(w->ask->why, "That is its name already.");
  EXPECT_EQ(w->ask->kind, kQuestionRename);
  // A usable name does not rename yet: it turns the question into a confirmation, which a bare
  // Enter then accepts.
  answer(*w, "game");
  ASSERT_TRUE(w->ask);
  ASSERT_EQ(w->ask->kind, kQuestionConfirm);
  const std::string to = dir / "game.TAP";
  EXPECT_EQ(w->ask->target, to);
  answer(*w, "");
  EXPECT_FALSE(w->ask);
  EXPECT_TRUE(fs::exists(to));
  EXPECT_EQ(recent, std::vector<std::string>{to});
  // The selection stays on the renamed file, wherever its new name sorts.
  EXPECT_EQ(w->all.at(std::size_t(w->list.Selected)).Path, to);
  EXPECT_EQ(w->note, "a.TAP is now called game.TAP.");
  EXPECT_EQ(printed, "Tape renamed: " + a + " to " + to + "\n");
}

// Six tapes need three frames at two a frame: two summaries are there after the first and four
// after the second. Tapes not yet read are drawn as "...".
TEST_F(TapesWindowTest, ReadsAtMostTwoSummariesAFrame) {
  for (int i = 0; i < 6; i++) put("t" + std::to_string(i) + ".tap", tape(true));
  auto w = open();
  frame(*w);
  draw(*w);
  EXPECT_EQ(w->entries.size(), 2u);
  EXPECT_TRUE(w->entries.contains(entryKey(w->all[0])));
  EXPECT_TRUE(drew("..."));
  frame(*w);
  draw(*w);
  EXPECT_EQ(w->entries.size(), 4u);
}

// The first file has 4 blocks, the second 2 plus 3 pairs, which is 8. A plain frame must go on
// showing 4, and only refresh leads to a new reading.
TEST_F(TapesWindowTest, AReplacedFileKeepsItsSummaryUntilListedAgain) {
  const std::string p = put("a.tap", tape(true));
  auto w = open();
  frame(*w);
  ASSERT_EQ(w->blocksOf()->size(), 4u);
  put("a.tap", tape(false, 3));
  // Both writes can fall within one tick of the file clock; five seconds more make the times
  // differ for certain.
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
  frame(*w);
  EXPECT_EQ(w->blocksOf()->size(), 4u);
  w->refresh();
  frame(*w);
  EXPECT_EQ(w->blocksOf()->size(), 8u);
}

TEST_F(TapesWindowTest, DetailSentences) {
  put("a.tap", tape(true));
  put("b.tap", tape(false));
  const std::string bad = put("c.tap", {});
  // With no permissions the file is still listed but cannot be opened by an ordinary user.
  fs::permissions(bad, fs::perms::none);
  auto w = open();
  EXPECT_EQ(w->detail(w->all[0]).second, "Reading the tape...");
  // Fills in every summary at once, without waiting for frames; until then detail can only say
  // that it is reading.
  for (const tapeFile& f : w->all) (void)w->entryFor(true, f);
  EXPECT_EQ(w->detail(w->all[0]).second,
            "TAP, " + humanBytes(i64(tape(true).size())) + ", 4 blocks. The screen shown is in block 4.");
  EXPECT_EQ(w->detail(w->all[1]).second,
            "TAP, " + humanBytes(i64(tape(false).size())) + ", 2 blocks. There is no screen on it.");
  // Root may read a file whatever its permission bits, so the error would not appear.
  if (::geteuid() != 0) {
    EXPECT_EQ(w->detail(w->all[2]).second.rfind("This file cannot be read: ", 0), 0u);
  }
}

TEST_F(TapesWindowTest, LowWindowsShrinkTheListThenTheBlocksPane) {
  auto w = open();
  frame(*w);
  // A height this low pushes the list to its smallest, which the loop below compares against.
  w->layout(rec, kW, 60);
  const int floor = w->listArea.H;
  // Starting bounds that the first, tallest layout must stay within; later each height is held to
  // the one before it.
  int lastList = 1 << 30, lastBlocks = 8;
  for (int h : {1200, 700, 600, 500, 450, 400, 350, 300, 200, 100}) {
    w->layout(rec, kW, h);
    const int L = w->lineH;
    EXPECT_GE(w->panel.Y, 0) << h;
    // In one column the list keeps at least one line and 4 pixels, so 24 when a line is 20 high.
    // In a grid the bound is 0.
    EXPECT_GE(w->listArea.H, std::min(w->list.Columns <= 1 ? L + 4 : 0, 2 * L + 8)) << h;
    EXPECT_LE(w->listArea.H, lastList) << h;
    EXPECT_LE(w->blockLines, lastBlocks) << h;
    EXPECT_GE(w->blockLines, 3) << h;
    // Fewer than seven block lines are allowed only once the list is at its smallest.
    if (w->blockLines < 7) {
      EXPECT_EQ(w->listArea.H, floor) << "the list shrinks first, at " << h;
    }
    lastList = w->listArea.H;
    lastBlocks = w->blockLines;
  }
  EXPECT_EQ(lastBlocks, 3);
}

TEST_F(TapesWindowTest, RowsCutLongNamesAndKeepColumnsAligned) {
  // The 200-letter name has to be cut, and the 40 extra code blocks bring the file to 1149 bytes,
  // enough for a size in KB beside the 29 bytes of the other.
  put(std::string(200, 'n') + ".tap", tape(false, 40));
  put("short.tzx", tape(false));
  auto w = open();
  w->list.Columns = 1;
  frame(*w);
  const auto rows = w->alignedRows(rec);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].find(".."), std::string::npos);
  EXPECT_EQ(rows[0].size(), rows[1].size());
  EXPECT_EQ(rows[0].find("TAP"), rows[1].find("TZX"));
  // The sizes end in one column.
  const auto end = [](const std::string& r, std::string_view unit) { return r.find(unit) + unit.size(); };
  // The units differ in length, so the ends are compared and not the starts.
  EXPECT_EQ(end(rows[0], " KB"), end(rows[1], " B"));
  EXPECT_LE(rec.TextWidth(rows[0], w->scale), w->listArea.W);
}

// The first tape has 4 blocks and 3 more pairs, 10 in all, which is more than the seven lines
// shown; hence the range and the Tab hint in its title.
TEST_F(TapesWindowTest, BlocksPaneTitleAndScreenRow) {
  put("a.tap", tape(true, 3));
  put("b.tap", tape(false));
  auto w = open();
  w->list.Columns = 1;
  frame(*w);
  rec.Reset();
  draw(*w);
  const auto th = kovui::DarkTheme();
  EXPECT_TRUE(drew("Blocks of a.tap  (1 to 7 of 10)  Tab scrolls"));
  const auto inPane = [&](const kovui::Call& c) {
    return c.op == kovui::Op::DrawText && c.y1 >= w->blockArea.Y && c.y1 < w->blockArea.Y + w->blockArea.H;
  };
  // A set of heights counts a row once, however many texts it is drawn in.
  std::set<int> lit;
  for (const auto& c : rec.calls)
    if (inPane(c) && c.c == th.DirText) lit.insert(c.y1);
  EXPECT_EQ(lit, std::set<int>{w->blockArea.Y + 3 + 3 * w->lineH});  // the screen's data, the fourth row

  // The second tape has two blocks and no screen: its title needs no range, and no row may have
  // the screen's colour.
  w->list.Columns = 3;
  w->list.Selected = 1;
  frame(*w);
  rec.Reset();
  draw(*w);
  EXPECT_TRUE(drew("Blocks of b.tap"));
  EXPECT_TRUE(drew("No screen"));
  for (const auto& c : rec.calls)
    if (inPane(c)) {
      EXPECT_NE(c.c, th.DirText) << c.text;
    }
}

TEST_F(TapesWindowTest, BlockNamesShowOneQuestionMarkForEachCharacterOutsideASCII) {
  // The pound sign (0x60), the copyright sign (0x7F), a control code and a
  // keyword code (0xC2) in header names.
  struct Case {
    std::vector<u8> name;
    std::string shown;
  };
  const Case cases[] = {
      {{'w', 'e', 'i', 'r', 'd', 0x60, 'n'}, "weird?n"},
      {{0x7F, '1', '9', '8', '2'}, "?1982"},
      {{0x10, 0x02, 'i', 'n', 'k'}, "??ink"},
      {{'a', 0xC2, 'b'}, "a?b"},
  };
  std::vector<u8> t;
  for (const auto& c : cases)
    t = cat({t, tap::headerBlock(3, c.name, 3, 32768, 0), tap::dataBlock(std::vector<u8>{7, 8, 9})});
  put("names.tap", t);
  auto w = open();
  w->list.Columns = 1;
  frame(*w);
  draw(*w);
  for (const auto& c : cases) EXPECT_TRUE(drew(c.shown)) << c.shown;
}

TEST_F(TapesWindowTest, ScrollingAGridFreesAndRemakesPictures) {
  for (int i = 0; i < 60; i++) put(fmt::format("t{:02}.tap", i), tape(true));
  auto w = open();
  auto* thumbs = static_cast<countingThumbs*>(w->thumbs.get());
  // Brings tape i into view and gives the window six frames, enough for twelve summaries at two a
  // frame, with a draw after each.
  const auto show = [&](int i) {
    w->list.Selected = i;
    w->list.Reveal(w->listArea, w->lineH);
    for (int k = 0; k < 6; k++) {
      frame(*w);
      draw(*w);
    }
  };
  show(0);
  const int first = thumbs->made;
  EXPECT_GT(first, 0);
  // Steps of three walk the whole grid, so the first tapes go out of view and lose their summaries
  // and pictures.
  for (int i = 0; i < 60; i += 3) show(i);
  EXPECT_GT(thumbs->freed, 0);
  EXPECT_FALSE(w->entries.contains(entryKey(w->all[0])));
  show(0);
  // Up to 48 summaries are kept, and the frame's own two readings may come on top.
  EXPECT_LE(w->entries.size(), 48u + 2u);
  EXPECT_LE(thumbs->live.size(), 48u);
  EXPECT_TRUE(w->entries.contains(entryKey(w->all[0])));
  EXPECT_TRUE(w->entries.at(entryKey(w->all[0])).made);
  // Coming back to the top makes the dropped pictures anew, so the count has to go beyond that of
  // the first showing.
  EXPECT_GT(thumbs->made, first + 1);
}

}  // namespace
}  // namespace tarvo
