/*
 * Drives pickStartROM with scripted answers in place of a window, then checks the ROM bytes in the
 * machine, the printed lines and the confirmations. Each added ROM is filled with a byte of its
 * own, so the first byte of a bank tells which file it holds; 0xC3 there means the standard ROM is
 * still in place. The last test calls runGraphicalCustomROMMenu itself, which returns before it
 * needs a window when there are no ROMs.
 */
#include "app/bar/rom_picker.hpp"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/custom_roms.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// The picker over a fake screen that answers each question from a list
// ((index, answered) pairs) and keeps the menus it was shown.
struct PickerFixture : testing::Test {
  RomFolder standard;
  test::TempDir custom{"picker"};
  std::vector<std::pair<int, bool>> answers;
  std::vector<std::vector<std::string>> asked;
  std::vector<std::string> confirmed;
  // A temporary file that is removed when the destructor closes it.
  std::FILE* out = std::tmpfile();

  ~PickerFixture() override { std::fclose(out); }

  romPickerScreen screen() {
    return {.ask =
                [this](std::vector<kovui::Item> items) {
                  std::vector<std::string> labels;
                  for (const auto& i : items) labels.push_back(i.Label);
                  asked.push_back(labels);
                  // The question is recorded first, so the first one reads answers[0]. One
                  // question too many counts as unanswered instead of reading past the end, and
                  // still shows up in asked.
                  if (asked.size() > answers.size()) return std::pair{-1, false};
                  return answers[asked.size() - 1];
                },
            .confirm = [this](std::string_view t) { confirmed.emplace_back(t); }};
  }
  void addROM(const std::string& name, std::size_t size, u8 fill) {
    // The name may contain folders, as in "Set/Sub/b.rom", and these must exist before the write.
    std::filesystem::create_directories(std::filesystem::path(custom / name).parent_path());
    (void)custom.Write(name, std::vector<u8>(size, fill));
  }
  // Reads the stream from its start, so it gives everything printed so far in the test, not just
  // the latest lines.
  std::string printed() {
    std::fflush(out);
    std::rewind(out);
    std::string s;
    // c is an int so that EOF stays distinct from a byte of 0xFF.
    for (int c; (c = std::fgetc(out)) != EOF;) s += char(c);
    return s;
  }
  void pick(Tarvo& m) { pickStartROM(m, custom.Path(), listCustomROMs(custom.Path()), screen(), out); }
};

TEST_F(PickerFixture, On48KTheROMGoesIntoBank0WithoutABankQuestionOrReset) {
  addROM("a.rom", 16384, 0xA1);
  addROM("Set/Sub/b.rom", 16384, 0xB2);
  auto m = ModelMachine(standard, "48k");
  m->cpu.PC = 0x1234;
  // Index 1 is the second label, Set/Sub/b.rom, so bank 0 must start with 0xB2.
  answers = {{1, true}};
  pick(*m);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::vector<std::string>{"a.rom", "Set/Sub/b.rom", "Skip -- keep the standard ROM set"}));
  EXPECT_EQ(m->memory.rom[0][0], 0xB2);
  EXPECT_EQ(m->cpu.PC, 0x1234) << "the machine has not run yet: no reset";
  EXPECT_EQ(printed(), "Loaded Set/Sub/b.rom into ROM bank 0.\n");
  EXPECT_EQ(confirmed, (std::vector<std::string>{"Loaded Set/Sub/b.rom -> bank 0"}));
}

TEST_F(PickerFixture, OnAPlus3TheBankMenuListsFourBanksAndThePickedOneReceives) {
  addROM("a.rom", 16384, 0xA1);
  auto m = ModelMachine(standard, "plus3");
  // The first ROM, then bank 2: only that bank is expected to change to 0xA1, and bank 0 is
  // checked as a neighbour.
  answers = {{0, true}, {2, true}};
  pick(*m);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (std::vector<std::string>{"Bank 0", "Bank 1", "Bank 2", "Bank 3"}));
  EXPECT_EQ(m->memory.rom[2][0], 0xA1);
  EXPECT_EQ(m->memory.rom[0][0], 0xC3);
  EXPECT_EQ(printed(), "Loaded a.rom into ROM bank 2.\n");
  EXPECT_EQ(confirmed, (std::vector<std::string>{"Loaded a.rom -> bank 2"}));
}

TEST_F(PickerFixture, UnansweredOrSkipKeepsTheStandardROMs) {
  addROM("a.rom", 16384, 0xA1);
  // With one ROM in the folder, index 1 is the Skip entry; the other pair is a menu closed without
  // an answer.
  for (const auto& first : std::vector<std::pair<int, bool>>{{-1, false}, {1, true}}) {
    // The fake screen picks its answer by the length of asked, so a second round needs it empty.
    asked.clear();
    answers = {first};
    auto m = ModelMachine(standard, "48k");
    pick(*m);
    EXPECT_EQ(m->memory.rom[0][0], 0xC3);
    EXPECT_FALSE(m->customROM);
  }
  // Both rounds write to the same stream, hence the line twice.
  EXPECT_EQ(printed(), "Skipped -- keeping the standard ROM set.\nSkipped -- keeping the standard ROM set.\n");
  EXPECT_TRUE(confirmed.empty());
}

TEST_F(PickerFixture, CancelledBankMenuChangesNothing) {
  addROM("a.rom", 16384, 0xA1);
  auto m = ModelMachine(standard, "plus3");
  // The ROM is chosen but the bank is not, so the load must not happen at all.
  answers = {{0, true}, {-1, false}};
  pick(*m);
  EXPECT_EQ(printed(), "Bank selection cancelled -- keeping the standard ROM set.\n");
  for (int b = 0; b < 4; ++b) EXPECT_EQ(m->memory.rom[std::size_t(b)][0], 0xC3) << b;
  EXPECT_TRUE(confirmed.empty());
}

TEST_F(PickerFixture, ROMOfTheWrongSizeIsRefusedWithItsReason) {
  // A bank takes exactly 16384 bytes; with 1000 the load is refused, and neither the bank nor the
  // customROM flag changes.
  addROM("short.rom", 1000, 0xA1);
  auto m = ModelMachine(standard, "48k");
  answers = {{0, true}};
  pick(*m);
  EXPECT_EQ(printed(), "Warning: could not apply short.rom to bank 0: ROM bank must be 16384 bytes, got 1000\n");
  EXPECT_EQ(m->memory.rom[0][0], 0xC3);
  EXPECT_FALSE(m->customROM);
  EXPECT_TRUE(confirmed.empty());
}

TEST_F(PickerFixture, EmptyOrMissingFolderHasNothingToSelect) {
  auto m = ModelMachine(standard, "48k");
  runGraphicalCustomROMMenu(*m, custom.Path(), out);
  runGraphicalCustomROMMenu(*m, custom / "missing", out);
  EXPECT_EQ(printed(), fmt::format("No .rom files found in {} -- nothing to select, keeping the standard ROM set.\n"
                                   "No .rom files found in {}/missing -- nothing to select, keeping the standard ROM "
                                   "set.\n",
                                   custom.Path(), custom.Path()));
}

}  // namespace
}  // namespace tarvo
