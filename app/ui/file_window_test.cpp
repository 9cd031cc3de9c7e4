/*
 * Checks the name clipping, the panel's layout arithmetic, and the notes and output lines of
 * rename and delete. The layout is tested with sizes set by hand, so it needs no renderer. The
 * file tests work on real files in a temporary folder, and each step depends on the one before it.
 */
#include "app/ui/file_window.hpp"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

std::string outText(std::FILE* f) {
  // Moving back to the start is also what allows reading after writing on the same stream.
  std::rewind(f);
  std::string s;
  // An int holds EOF apart from every byte value, 0xFF included.
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

TEST(FileWindow, LongNamesEndInATilde) {
  EXPECT_EQ(clipName("short.img", 26), "short.img");
  EXPECT_EQ(clipName("abcdef", 6), "abcdef");
  EXPECT_EQ(clipName("abcdefg", 6), "abcde~");
}

TEST(FileWindow, APanelShrinksItsListToFit) {
  filePanelSizes s;
  s.d = 10;
  s.g = 20;
  s.lineH = 10;
  s.panelW = 400;
  s.inner = 380;
  s.barH = 30;
  // 20 + 2 heads * 10 + 3 notes * 10 + 5 * 10 + 30 = 150 fixed, 8 below the list.
  filePanelAreas a = placeFilePanel(s, 600, 1000, 2, 100, 28, 3);
  EXPECT_EQ(a.panel.X, 100);
  EXPECT_EQ(a.panel.H, 150 + 100 + 8);
  EXPECT_EQ(a.panel.Y, (1000 - 258) / 2);
  EXPECT_EQ(a.listArea.Y, a.panel.Y + 20 + 20 + 20 + 8);
  EXPECT_EQ(a.listArea.H, 100);
  EXPECT_EQ(a.barArea.Y, a.listArea.Y + 100 + 30 + 20);
  // The full list would need 150 + 100 + 8 + 20 = 278 pixels, more than 250, so it shrinks to 72.
  a = placeFilePanel(s, 600, 250, 2, 100, 28, 3);
  EXPECT_EQ(a.listArea.H, 250 - 150 - 20 - 8);
  // With extra 8 the space left is 100 - 150 - 20 - 16 = -86, so the minimum of 28 holds. The
  // panel is then 194 high and its top is held at 0.
  a = placeFilePanel(s, 600, 100, 2, 100, 28, 3, 8);
  EXPECT_EQ(a.listArea.H, 28);
  EXPECT_EQ(a.panel.Y, 0);
  EXPECT_EQ(a.panel.H, 150 + 28 + 16);
}

TEST(FileWindow, RenameAndDeleteSayWhatHappened) {
  test::TempDir dir{"file_window"};
  const std::string a = dir.Write("a.tap", std::string("a"));
  const std::string b = dir.Write("b.tap", std::string("b"));
  std::FILE* out = std::tmpfile();
  std::string note;
  int relisted = 0;
  // Both files exist, so the rename is refused and the list is not read again.
  EXPECT_FALSE(renameListedFile({note, out, "Tape"}, a, b, [&] { relisted++; }));
  EXPECT_EQ(note, "Not renamed: a file called b.tap is there already");
  EXPECT_EQ(relisted, 0);
  const std::string c = dir.Path() + "/c.tap";
  EXPECT_TRUE(renameListedFile({note, out, "Tape"}, a, c, [&] { relisted++; }));
  EXPECT_EQ(note, "a.tap is now called c.tap.");
  EXPECT_EQ(relisted, 1);

  kovui::List list;
  list.Selected = 1;
  EXPECT_TRUE(removeListedFile({note, out, "Tape"}, list, c, removeFileWhy, [] { return 1; }));
  EXPECT_FALSE(std::filesystem::exists(c));
  EXPECT_EQ(note, "c.tap is deleted.");
  EXPECT_EQ(list.Selected, 0);
  // The file went in the step before. The relist here would give 0 files and a selection of -1, so
  // the row staying at 0 shows that it was not called.
  EXPECT_FALSE(removeListedFile({note, out, "Tape"}, list, c, removeFileWhy, [] { return 0; }));
  EXPECT_EQ(note, "Not deleted: the file is not there");
  EXPECT_EQ(list.Selected, 0);
  // The two failures left a note but no output line.
  EXPECT_EQ(outText(out), "Tape renamed: " + a + " to " + c + "\nTape deleted: " + c + "\n");
  std::fclose(out);
}

}  // namespace
}  // namespace tarvo
