/*
 * Checks the scan of the custom ROM folder on real temporary folders, and the building of menu
 * rows on lists made in memory. romTree writes the files a scan test needs, while numbered and
 * folderOf make names for the row cases without touching the disk. The row cases share one
 * parameterized test that compares labels and sub row counts; paths and folder names in overflowed
 * groups have a test of their own. The last test ties the highest bank to real machine models.
 */
#include "app/bar/custom_roms.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// A custom ROM folder with the given files (parent folders made as needed).
struct romTree {
  test::TempDir dir{"customroms"};
  // The content is only filler: the scan goes by name, so 16 bytes do for a ROM.
  explicit romTree(std::initializer_list<std::string> files) {
    for (const std::string& f : files) {
      const fs::path p = fs::path(dir.Path()) / f;
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << std::string(16, 'x');
    }
  }
  [[nodiscard]] std::string path() const { return dir.Path(); }
};

using names = std::vector<std::string>;

// Byte order puts "." before capitals and capitals before small letters, hence .x.rom, C.Rom,
// a.ROM. In the same way a.ROM comes before alias.rom, since "." is less than "l".
TEST(ReadROMDir, RomFilesInAnyCaseInByteOrderAndFoldersWithoutDotFolders) {
  romTree t{"b.rom", "a.ROM", "notes.txt", "C.Rom", ".x.rom", "rom", "sub/z.rom", ".hidden/h.rom", "Zed/q.rom"};
  // A link to a folder must be listed with the folders and a link to a file with the ROMs, each
  // under the link's own name.
  fs::create_directory_symlink(t.dir / "sub", t.dir / "linked");
  fs::create_symlink(t.dir / "b.rom", t.dir / "alias.rom");
  const auto [roms, dirs] = readROMDir(t.path());
  EXPECT_EQ(roms, (names{".x.rom", "C.Rom", "a.ROM", "alias.rom", "b.rom"}));
  EXPECT_EQ(dirs, (names{"Zed", "linked", "sub"}));
}

TEST(ReadROMDir, FolderThatCannotBeListedGivesNothing) {
  romTree t{"a.rom"};
  // The second path exists but is a file, which cannot be listed either.
  for (const std::string& p : {t.dir / "missing", t.dir / "a.rom"}) {
    const auto [roms, dirs] = readROMDir(p);
    EXPECT_TRUE(roms.empty() && dirs.empty()) << p;
  }
}

// Each folder stands for one rule: Games has ROMs on both levels and one too deep, Only has none
// at its own level, Deep has its ROM just past the limit, and Empty holds no ROM at all.
TEST(ScanCustomROMs, TwoLevelsGroupedByFirstLevelFolder) {
  romTree t{"top.rom",        "Games/g1.rom",   "Games/Old/g0.rom", "Games/Old/Older/never.rom",
            "Only/Sub/b.rom", "Deep/A/B/c.rom", "Empty/readme.txt"};
  const auto [roms, folders] = scanCustomROMs(t.path());
  EXPECT_EQ(roms, (names{"top.rom"}));
  // Deep and Empty are gone, and Only stays for the sake of its subfolder.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].Name, "Games");
  EXPECT_EQ(folders[0].ROMs, (names{"Games/g1.rom", "Games/Old/g0.rom"}));
  EXPECT_EQ(folders[1].Name, "Only");
  EXPECT_EQ(folders[1].ROMs, (names{"Only/Sub/b.rom"}));
  // The flat list has the same ROMs in the same order, with the top ones first.
  EXPECT_EQ(listCustomROMs(t.path()), (names{"top.rom", "Games/g1.rom", "Games/Old/g0.rom", "Only/Sub/b.rom"}));
}

// The empty result has to pass through all the layers: neither the scan nor the flat list may fail
// on it.
TEST(ScanCustomROMs, MissingFolderIsEmpty) {
  romTree t{};
  const auto [roms, folders] = scanCustomROMs(t.dir / "nowhere");
  EXPECT_TRUE(roms.empty());
  EXPECT_TRUE(folders.empty());
  EXPECT_TRUE(listCustomROMs(t.dir / "nowhere").empty());
}

// Two digits keep byte order and number order the same up to 99: numbered("r", 3) gives r00.rom,
// r01.rom, r02.rom.
names numbered(const std::string& prefix, int n) {
  names out;
  for (int i = 0; i < n; ++i) out.push_back(fmt::format("{}{:02}.rom", prefix, i));
  return out;
}

struct shape {
  std::string label;
  std::size_t subs;  // 0 for a ROM row
};

// One call of buildROMRows and the rows it must give. name becomes part of the test's name, so it
// has to be a plain identifier.
struct rowsCase {
  std::string name;
  names root;
  std::vector<romFolder> folders;
  int max;
  std::vector<shape> want;
};

// The names carry the folder in front, as a scan gives them: folderOf("F", 30) holds F/r00.rom to
// F/r29.rom.
romFolder folderOf(const std::string& name, int n) { return {name, numbered(name + "/r", n)}; }

class BuildROMRowsTest : public testing::TestWithParam<rowsCase> {};

TEST_P(BuildROMRowsTest, RowsAndTheirSubmenus) {
  const rowsCase& c = GetParam();
  const std::vector<romRow> rows = buildROMRows(c.root, c.folders, c.max);
  // Stops the test on a wrong count, since the loop below indexes want with the positions of rows.
  ASSERT_EQ(rows.size(), c.want.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Label, c.want[i].label) << i;
    EXPECT_EQ(rows[i].Subs.size(), c.want[i].subs) << i;
    // A row has either a path or sub rows, never both and never neither.
    EXPECT_EQ(rows[i].Path.empty(), c.want[i].subs > 0) << i;
  }
}

// Where the numbers come from: max 3 counts as 8, so t is 6 and seven ROMs are one too many; five
// stay and two move to "More...". A folder of 30 at max 20 makes two rows, far below t = 10, so
// nothing overflows there.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildROMRowsTest,
    testing::Values(
        rowsCase{"FewRootROMsStay", numbered("r", 3), {}, 12, {{"r00.rom", 0}, {"r01.rom", 0}, {"r02.rom", 0}}},
        rowsCase{"FourteenAtTheTopOverflowInTwo",
                 numbered("r", 14),
                 {},
                 12,
                 {{"r00.rom", 0},
                  {"r01.rom", 0},
                  {"r02.rom", 0},
                  {"r03.rom", 0},
                  {"r04.rom", 0},
                  {"More...", 7},
                  {"More... (2)", 2}}},
        rowsCase{"ThirtyInAFolderSplitTwentyAndTen", {}, {folderOf("F", 30)}, 20, {{"F", 20}, {"F (2)", 10}}},
        rowsCase{"SmallMaxCountsAsEight",
                 numbered("r", 7),
                 {},
                 3,
                 {{"r00.rom", 0}, {"r01.rom", 0}, {"r02.rom", 0}, {"r03.rom", 0}, {"r04.rom", 0}, {"More...", 2}}},
        rowsCase{"GroupsBeforeRootROMs",
                 numbered("r", 1),
                 {folderOf("A", 2), folderOf("B", 1)},
                 12,
                 {{"A", 2}, {"B", 1}, {"r00.rom", 0}}}),
    [](const auto& info) { return info.param.name; });

TEST(BuildROMRows, SubRowsReadBelowTheirFolderAndOverflowedGroupsNameIt) {
  // Seven folders at max 12: t = 6, so the sixth and seventh folders move
  // into "More..." with their folder's name in front.
  std::vector<romFolder> folders;
  // The ROM lies in a subfolder, so the labels show which part of the path is removed and which is
  // put back.
  for (char c = 'A'; c <= 'G'; ++c) folders.push_back({std::string(1, c), {std::string(1, c) + "/Sub/x.rom"}});
  const std::vector<romRow> rows = buildROMRows({}, folders, 12);
  // Five folders stay as groups, and the sixth row holds the other two.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].Folder, "A");
  ASSERT_EQ(rows[0].Subs.size(), 1u);
  // Below its own group the label leaves the folder out.
  EXPECT_EQ(rows[0].Subs[0].Label, "Sub/x.rom");
  EXPECT_EQ(rows[0].Subs[0].Path, "A/Sub/x.rom");
  EXPECT_EQ(rows[5].Label, "More...");
  ASSERT_EQ(rows[5].Subs.size(), 2u);
  // Under "More..." nothing else names the folder, so the label has it again and equals the path.
  EXPECT_EQ(rows[5].Subs[0].Label, "F/Sub/x.rom");
  EXPECT_EQ(rows[5].Subs[0].Path, "F/Sub/x.rom");
  EXPECT_EQ(rows[5].Subs[1].Label, "G/Sub/x.rom");
}

// The result is the highest bank number and not a count: 0 means one bank, 3 means four. The menu
// asks for a bank only when it is above 0.
TEST(HighestROMBank, ByModel) {
  RomFolder roms;
  for (const auto& [model, top] :
       std::vector<std::pair<std::string, int>>{{"48k", 0}, {"128k", 1}, {"plus2a", 3}, {"plus3", 3}, {"ts2068", 1}}) {
    auto m = ModelMachine(roms, model);
    EXPECT_EQ(highestROMBank(*m), top) << model;
  }
}

}  // namespace
}  // namespace tarvo
