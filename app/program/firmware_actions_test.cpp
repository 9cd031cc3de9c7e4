/*
 * Runs the firmware actions on temporary folders and compares the exit code, the text on each
 * stream and the files left behind. The fixture gives each test an empty search, a cache folder
 * and a files folder, which is passed as filesValue in all runs but that of the unknown action.
 * Tests that need boot files write them first, whole or in part, so each reaches a different
 * branch of the report.
 */
#include "app/program/firmware_actions.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "base/memstream_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

using Captured = test::MemStream;

// An empty search with the boot caches in a folder of the test's own.
class Firmware : public ::testing::Test {
 protected:
  // The variable belongs to the whole process; cache_ is already built here, since members are
  // constructed before the constructor's body runs.
  Firmware() { ::setenv("TARVO_NEXT_CACHE", cache_.Path().c_str(), 1); }
  // The body runs before the members are destroyed, so the variable is gone before the folder it
  // names.
  ~Firmware() override { ::unsetenv("TARVO_NEXT_CACHE"); }
  test::EmptySearch search_;
  test::TempDir cache_{"cache"};
  test::TempDir files_{"files"};
  Captured out_, err_;
};

TEST_F(Firmware, ACheckWithNoBootFilesAnywhereFailsAfterNamingTheDownloadFolder) {
  EXPECT_EQ(runNextFirmware("check", files_.Path(), "", "", out_.f(), err_.f()), 1);
  const std::string out = out_.Text();
  EXPECT_TRUE(out.starts_with("Next boot files: nextboot.rom, enNxtmmc.rom and next-card.img\n  " + files_.Path() +
                              ": none of them\n"))
      << out;
  EXPECT_TRUE(out.ends_with("A download would put them in " + files_.Path() + " (-next-firmware setup)\n")) << out;
  EXPECT_EQ(err_.Text(), "Error: no folder holds Next boot files that a Next can start from\n");
}

TEST_F(Firmware, AFolderUsableButNotAsADownloadLeavesItIsTheStartFolder) {
  test::writeBootFiles(files_.Path());
  // A timing other than 0 makes Verify fail while Usable still accepts the card, which is the
  // difference this test is about.
  const std::string config = "timing=3\n";
  ASSERT_TRUE(nextcard::AddTree(
      {}, files_.Path() + "/next-card.img",
      std::vector<nextcard::File>{{"machines/next/config.ini", {config.begin(), config.end()}}}, nullptr));
  EXPECT_EQ(runNextFirmware("check", files_.Path(), "", "", out_.f(), err_.f()), 0);
  const std::string out = out_.Text();
  EXPECT_NE(out.find("  " + files_.Path() + ": all three, usable\n"), std::string::npos) << out;
  EXPECT_NE(out.find("A Next starts from " + files_.Path() + "\n"), std::string::npos) << out;
  EXPECT_TRUE(
      out.ends_with("  not as a download leaves them: config.ini on the card does not say timing=0, so the "
                    "firmware would stop at its video-mode test (a card that has been in use is accepted all "
                    "the same)\n"))
      << out;
  // The failed Verify is part of the report on out, not an error.
  EXPECT_EQ(err_.Text(), "");
}

TEST_F(Firmware, ACheckNamesWhatIsMissingAndTheLeftovers) {
  // With one of three names present the folder is neither empty nor complete, so the missing names
  // are listed in the order of kFirmwareNames.
  test::writeFile(files_.Path() + "/nextboot.rom", std::vector<u8>(8192));
  // 1 << 20 is 1048576 bytes, which the report divides by 1 << 20 and prints as 1.0 MB.
  test::writeFile(files_.Path() + "/distribution.zip", std::vector<u8>(1 << 20));
  EXPECT_EQ(runNextFirmware("check", files_.Path(), "", "", out_.f(), err_.f()), 1);
  const std::string out = out_.Text();
  EXPECT_NE(out.find("  " + files_.Path() + ": missing enNxtmmc.rom, next-card.img\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Left by a download that did not finish, in " + files_.Path() +
                     ": 1 file(s), 1.0 MB (-next-firmware cleanup deletes them)\n"),
            std::string::npos)
      << out;
}

TEST_F(Firmware, CleanupReportsWhatItDeletedOrThatThereWasNothing) {
  EXPECT_EQ(runNextFirmware("cleanup", files_.Path(), "", "", out_.f(), err_.f()), 0);
  EXPECT_EQ(err_.Text(), "Nothing to clean up in " + files_.Path() + "\n");

  // A fresh capture keeps the second run's text apart from the first's.
  Captured err2;
  // 3 << 19 is 1572864 bytes; divided by 1048576 that prints as 1.5 MB.
  test::writeFile(files_.Path() + "/next-card.img.part", std::vector<u8>(3 << 19));
  test::writeFile(files_.Path() + "/nextboot.rom", std::vector<u8>(8192));
  EXPECT_EQ(runNextFirmware("cleanup", files_.Path(), "", "", out_.f(), err2.f()), 0);
  EXPECT_EQ(err2.Text(), "Deleted " + files_.Path() +
                             "/next-card.img.part (1.5 MB)\n"
                             "1 file(s), 1.5 MB freed. The boot ROM, the DivMMC ROM and the card are not touched: the "
                             "card may hold files that were saved on it\n");
  // A boot file beside the leftover has to survive the cleanup.
  EXPECT_TRUE(fs::exists(files_.Path() + "/nextboot.rom"));
  EXPECT_FALSE(fs::exists(files_.Path() + "/next-card.img.part"));
}

TEST_F(Firmware, CleanupLooksInTheFolderBootFilesWereFoundInToo) {
  // The boot files lie in the search's own folder and not in files_, so the found folder differs
  // from the download folder and cleanup visits both.
  test::writeBootFiles(search_.dir().Path() + "/next");
  const NextFilesFound found = locateNextFiles(files_.Path());
  // Asserted, since the expected text below is built from the folder found.
  ASSERT_TRUE(found.found);
  EXPECT_EQ(runNextFirmware("cleanup", files_.Path(), "", "", out_.f(), err_.f()), 0);
  EXPECT_EQ(err_.Text(), "Nothing to clean up in " + files_.Path() + " or " + found.files.Dir + "\n");
}

TEST_F(Firmware, AnUnknownActionIsAnError) {
  EXPECT_EQ(runNextFirmware("fix", "", "", "", out_.f(), err_.f()), 1);
  EXPECT_EQ(err_.Text(), "Error: -next-firmware \"fix\" is not an action\n");
}

TEST_F(Firmware, MissingFirmwareCountsAFolderAsMissing) {
  // A directory bearing a boot file's name must not pass for the file.
  fs::create_directories(files_.Path() + "/next-card.img");
  // An empty file is enough to count as present, so this name is absent from the expected list.
  test::writeFile(files_.Path() + "/enNxtmmc.rom", {});
  EXPECT_EQ(missingFirmware(files_.Path()), (std::vector<std::string>{"nextboot.rom", "next-card.img"}));
}

}  // namespace
}  // namespace tarvo
