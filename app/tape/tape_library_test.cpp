/*
 * Checks which paths count as tapes, how recent tapes and a folder's tape files merge into one
 * list, and how the recent list grows. The listing tests build real files in a temporary directory
 * and compare the paths in order. The tests of path endings and of additions pass plain strings
 * and create no files.
 */
#include "app/tape/tape_library.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/path.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> paths(const std::vector<tapeFile>& all) {
  std::vector<std::string> out;
  for (const tapeFile& f : all) out.push_back(f.Path);
  return out;
}

TEST(TapeLibrary, TapePaths) {
  struct Case {
    std::string_view path;
    bool tape;
  };
  for (const Case c :
       {Case{"GAME.TZX", true}, Case{"c:\\tapes\\x.tap", true}, Case{"/a/b.Tap", true}, Case{"x.tap.bak", false},
        Case{"game.", false}, Case{"tap", false}, Case{"dir.tap/x", false}, Case{"", false}})
    EXPECT_EQ(isTapePath(c.path), c.tape) << c.path;
}

TEST(TapeLibrary, RecentFirstThenFolderByLowerCaseName) {
  test::TempDir dir("lib");
  const std::string folder = dir.Path() + "/tapes";
  // Makes the tapes folder and, inside it, a directory with a tape's extension, which must stay
  // out of the list because it is no regular file.
  fs::create_directories(folder + "/old.tap");
  for (std::string_view n : {"b.tap", "a.tap", "A.TAP", "notes.txt", "in.tzx"})
    dir.Write("tapes/" + std::string(n), "abc");
  dir.Write("elsewhere.tzx", "abcde");
  const std::string far = dir.Path() + "/elsewhere.tzx", inside = folder + "/in.tzx";
  // The link leads to a file that is already a recent tape, so the expected list has no entry for
  // it.
  fs::create_symlink(far, folder + "/link.tap");

  // The second inside, the missing gone.tap and the text file must drop out. A.TAP and a.tap tie
  // once lower-cased, so the test needs a file system that tells case apart.
  const auto all = tapeLibrary(folder, {inside, far, inside, dir.Path() + "/gone.tap", dir.Path() + "/x.txt"});
  EXPECT_EQ(paths(all),
            (std::vector<std::string>{inside, far, folder + "/A.TAP", folder + "/a.tap", folder + "/b.tap"}));
  // Stops the test before all[1] is read from a list that is too short.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[1].Name, "elsewhere.tzx");
  EXPECT_EQ(all[1].Ext, "tzx");
  EXPECT_EQ(all[1].Size, 5);
}

TEST(TapeLibrary, MissingFolderLeavesTheRecentTapes) {
  test::TempDir dir("lib");
  dir.Write("x.tap", "a");
  const std::string x = dir.Path() + "/x.tap";
  EXPECT_EQ(paths(tapeLibrary(dir.Path() + "/none", {x})), std::vector<std::string>{x});
}

TEST(TapeLibrary, AddRecentTape) {
  const std::vector<std::string> three = {"/t/a.tap", "/t/b.tap", "/t/c.tzx"};
  EXPECT_EQ(addRecentTape(three, "/t/c.tzx"), (std::vector<std::string>{"/t/c.tzx", "/t/a.tap", "/t/b.tap"}));
  EXPECT_EQ(addRecentTape(three, "/t/readme.txt"), three);
  EXPECT_EQ(addRecentTape(three, ""), three);
  EXPECT_EQ(addRecentTape({}, "rel/game.tap"), std::vector<std::string>{AbsPath("rel/game.tap")});

  std::vector<std::string> list;
  // Adds 0 to 60, one more than the limit, so the oldest entry, 0.tap, falls off the end.
  for (int i = 0; i < 61; i++) list = addRecentTape(list, "/t/" + std::to_string(i) + ".tap");
  ASSERT_EQ(list.size(), kMaxRecentTapes);
  EXPECT_EQ(list.front(), "/t/60.tap");
  EXPECT_EQ(list.back(), "/t/1.tap");
}

}  // namespace
}  // namespace tarvo
