/*
 * Checks screenshot names in both directions and the writer that stores files under them. Tables
 * cover the machine field, the extension and the names that must not parse; other tests write into
 * temporary folders to see which name is taken and what is left after a failure. Those that need a
 * time share someTime(), which is built from local time so that the expected names hold in any
 * ordinary time zone.
 */
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/capture/capture.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

TEST(ShotNamesTest, MachineField) {
  struct Case {
    std::string text, want;
  };
  const std::string forty(40, 'a');
  const std::string thirtyOne(31, 'b');
  const Case cases[] = {
      {"ZX Spectrum Next", "ZX-Spectrum-Next"},
      {"Spectrum +3", "Spectrum-3"},
      {"Jet Set!", "Jet-Set"},
      {forty, std::string(32, 'a')},
      {thirtyOne + " 7", thirtyOne},  // the dash makes 32: the digit is not written
      {thirtyOne + "7", thirtyOne + "7"},
      {"  --Manic   Miner--  ", "Manic-Miner"},
      {"Ätsch 3D", "Ätsch-3D"},  // letters of any script
      {"日本 語", "日本-語"},    // each counts as one character
      {"a\xFF"
       "b",
       "a-b"},  // a byte that starts no character is dropped
      {"!!!", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shotMachineField(c.text), c.want) << c.text;
  // 32 characters, not 32 bytes.
  std::string wide;
  // In UTF-8 this letter takes two bytes, so the 32 characters kept are 64 bytes.
  for (int i = 0; i < 40; i++) wide += "é";
  std::string want;
  for (int i = 0; i < 32; i++) want += "é";
  EXPECT_EQ(shotMachineField(wide), want);
}

TEST(ShotNamesTest, ExtensionAndStem) {
  struct Case {
    std::string path, ext, stem;
  };
  // Capitals disappear from the extension but stay in the stem, and the last extension wins:
  // a.Hires.Scr.png is a png.
  const Case cases[] = {
      {"shots.d/picture", "", "shots.d/picture"},  // the only dot is in a folder name
      {"picture.", "", "picture."},
      {"A.HICOL.SCR", "hicol.scr", "A"},
      {"a.hires.scr", "hires.scr", "a"},
      {"a.Hires.Scr.png", "png", "a.Hires.Scr"},
      {"a.scr", "scr", "a"},
      {"dir\\name", "", "dir\\name"},
      {".hires.scr", "hires.scr", ""},
      {"noext", "", "noext"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shotExtOf(c.path), c.ext) << c.path;
    EXPECT_EQ(shotStem(c.path), c.stem) << c.path;
  }
}

ShotTime someTime() {
  std::tm tm{};
  tm.tm_year = 2024 - 1900, tm.tm_mon = 0, tm.tm_mday = 2, tm.tm_hour = 3, tm.tm_min = 4, tm.tm_sec = 5;
  tm.tm_isdst = -1;
  // The extra 700 ms have no place in a name, so reading one back must give the whole second.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(700);
}

TEST(ShotNamesTest, NameAndItsReading) {
  const ShotTime t = someTime();
  const std::string name = screenshotName("ZX Spectrum Next", t, "hires.scr");
  EXPECT_EQ(name, "screenshot_ZX-Spectrum-Next_20240102_030405.hires.scr");
  const ParsedShotName p = parseScreenshotName(name);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.machine, "ZX-Spectrum-Next");
  EXPECT_EQ(p.time, std::chrono::floor<std::chrono::seconds>(t));
  EXPECT_EQ(p.ext, "hires.scr");

  // The date 20240230 passes the plain range checks and is refused only because mktime moves it to
  // 1 March.
  const char* refused[] = {
      "Screenshot_ZX-Spectrum-Next_20240102_030405.hires.scr",  // case matters
      "screenshot__20240102_030405.png",                        // empty machine field
      "screenshot_A_20240102_030405.bmp",                       // not an extension written
      "screenshot_A_20240102.png",
      "screenshot_A_B_20240102_030405.png",
      "screenshot_A_20241302_030405.png",  // month 13
      "screenshot_A_20240230_030405.png",  // 30 February
      "screenshot_A_20240102_246000.png",
      "screenshot_A_2024010x_030405.png",
      "screenshot_A_20240102_030405",
  };
  for (const char* r : refused) EXPECT_FALSE(parseScreenshotName(r).ok) << r;
  const ParsedShotName upper = parseScreenshotName("screenshot_A_20240102_030405.PNG");
  ASSERT_TRUE(upper.ok);
  EXPECT_EQ(upper.ext, "png");
}

TEST(ShotNamesTest, FreeNamesRunOneSecondApart) {
  test::TempDir dir("names");
  const ShotTime t = someTime();
  const std::vector<u8> bytes = {1, 2, 3};
  auto first = writeScreenshotFile(dir.Path(), "Jet Set!", t, "png", bytes);
  auto second = writeScreenshotFile(dir.Path(), "Jet Set!", t, "png", bytes);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, dir.Path() + "/screenshot_Jet-Set_20240102_030405.png");
  // The first name is taken, so the second file gets 030406, one second later.
  EXPECT_EQ(*second, dir.Path() + "/screenshot_Jet-Set_20240102_030406.png");
  auto back = ReadFile(*second, 100);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, bytes);
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // Only the owner's read and write bits are compared, because the umask may clear others.
  EXPECT_EQ(st.st_mode & 0600, 0600u);
}

TEST(ShotNamesTest, SixHundredTakenNamesAreTheEnd) {
  test::TempDir dir("full");
  const ShotTime t = someTime();
  // Fills the names for seconds 0 to 599, as many as the writer tries, so it gives up without
  // creating a file.
  for (int i = 0; i < 600; i++) dir.Write(screenshotName("Spectrum 48K", t + std::chrono::seconds(i), "scr"), "x");
  auto r = writeScreenshotFile(dir.Path(), "Spectrum 48K", t, "scr", std::vector<u8>{1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), fmt::format("no free name in {}/ for a screenshot of Spectrum 48K", dir.Path()));
  // One second earlier, the first name is free.
  auto earlier =
      writeScreenshotFile(dir.Path(), "Spectrum 48K", t - std::chrono::seconds(1), "scr", std::vector<u8>{1});
  EXPECT_TRUE(earlier.has_value());
}

TEST(ShotNamesTest, FolderThatCannotBeMade) {
  test::TempDir dir("blocked");
  const std::string file = dir.Write("plain", "not a folder");
  // The parent is a plain file, so mkdir meets an entry that exists but is no folder, and the
  // message names that entry and not the shots folder below it.
  auto r = writeScreenshotFile(file + "/shots", "A", someTime(), "png", std::vector<u8>{1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), fmt::format("mkdir {}: not a directory", file));
}

TEST(ShotNamesTest, FileThatFailsWhileWrittenIsRemoved) {
  test::TempDir dir("partial");
  // Files may grow to one byte: the first write stops short, the next fails.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default the signal sent for passing the limit ends the process; ignored, it leaves write to
  // fail with an error.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again.
  small.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = writeScreenshotFile(dir.Path(), "A", someTime(), "png", std::vector<u8>{1, 2, 3});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // The limit and the handler are back before the result is checked, because a failing ASSERT
  // leaves the test at once.
  ASSERT_FALSE(r.has_value());
  const std::string path = dir.Path() + "/" + screenshotName("A", someTime(), "png");
  EXPECT_EQ(r.error().Message(), fmt::format("write {}: file too large", path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tarvo
