#include "app/capture/gui/screenshot_menu.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/capture/gif.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

const ShotTime kNow = std::chrono::system_clock::from_time_t(1700000000);

class ScreenshotMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m->OnNotice = [this](std::string_view text) { notices.emplace_back(text); };
    host.dir = dir.Path() + "/shots";
    host.openScreenshots = [this] { opened++; };
    host.now = [] { return kNow; };
  }

  // The rows as "label" with "-" for a disabled row and "|" for a separator.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const shotMenuEntry& e : screenshotSpec(*m, host))
      out.push_back(e.sep ? "|" : (e.disabled ? "-" : "") + e.label);
    return out;
  }

  // Picks the row labelled label.
  void pick(std::string_view label) {
    for (const shotMenuEntry& e : screenshotSpec(*m, host)) {
      if (e.label == label) {
        ASSERT_TRUE(e.run) << label;
        e.run(*m);
        return;
      }
    }
    FAIL() << "no row " << label;
  }

  RomFolder roms;
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "48k");
  test::TempDir dir{"menu"};
  ScreenshotMenuHost host;
  std::vector<std::string> notices;
  int opened = 0;
};

TEST_F(ScreenshotMenuTest, RowsFollowTheMachine) {
  EXPECT_EQ(shown(), (std::vector<std::string>{"PNG", "SCR", "-Hi-Res SCR", "-Hi-Colour SCR", "-Layer 2", "-LoRes",
                                               "GIF", "|", "Manage Screenshots..."}));
  m->stopped = true;
  EXPECT_EQ(shown(), (std::vector<std::string>{"-PNG", "-SCR", "-Hi-Res SCR", "-Hi-Colour SCR", "-Layer 2", "-LoRes",
                                               "-GIF", "|", "Manage Screenshots..."}));
  pick("Manage Screenshots...");
  EXPECT_EQ(opened, 1);
  host.openScreenshots = nullptr;  // before the window exists the row does nothing
  pick("Manage Screenshots...");
  EXPECT_TRUE(notices.empty());
}

TEST_F(ScreenshotMenuTest, AShotIsSavedOrExplained) {
  // The menu runs inside the frame loop's turn, which holds the machine's lock.
  std::lock_guard held(m->mu);
  pick("SCR");
  const std::string name = screenshotName(ShotMachineName(*m), kNow, "scr");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Saved " + name);
  EXPECT_EQ(std::filesystem::file_size(host.dir + "/" + name), 6912u);

  (void)dir.Write("file", std::string_view("x"));
  host.dir = dir.Path() + "/file";
  pick("PNG");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "The screenshot could not be saved: mkdir " + host.dir + ": not a directory");
}

TEST_F(ScreenshotMenuTest, TheGIFRow) {
  m->paused = true;
  pick("GIF");
  pick("GIF");
  machineShots(*m).rec.reset();
  m->paused = false;
  pick("GIF");
  EXPECT_EQ(notices, (std::vector<std::string>{"The machine is paused: the GIF is recorded when it plays",
                                               "A GIF is being recorded already", "Recording the next two seconds"}));
  ASSERT_NE(machineShots(*m).rec, nullptr);
  EXPECT_EQ(machineShots(*m).rec->dir, host.dir);
  EXPECT_EQ(machineShots(*m).rec->started, kNow);
  EXPECT_FALSE(machineShots(*m).rec->border) << "the machine has no window display";

  // A window display that shows the border: the recording takes it too.
  DisplayManager dm(&m->screen);
  dm.tiles = [] {};  // a tiled layout always shows the border
  m->SetDisplay(&dm);
  machineShots(*m).rec.reset();
  pick("GIF");
  ASSERT_NE(machineShots(*m).rec, nullptr);
  EXPECT_TRUE(machineShots(*m).rec->border);
  machineShots(*m).rec.reset();
  m->SetDisplay(nullptr);
}

}  // namespace
}  // namespace tarvo
