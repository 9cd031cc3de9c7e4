/*
 * Tests the screenshot menu through its rows. shown() turns them into short strings to compare,
 * and pick() runs a row's action; both build the rows afresh, so a change to the machine or the
 * host counts from the next call. Results are looked for in the notices, in the files under a
 * temporary folder and in the recording slot of machineShots. A fixed clock makes the file names
 * predictable.
 */
#include "app/capture/gui/screenshot_menu.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/capture/gif.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/devices.hpp"
#include "base/file.hpp"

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
    // Finds the row by label without regard to disabled, so whether it could be picked in the menu
    // has to be checked with shown().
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
  // Stopping disables the format rows, GIF included, but leaves the last row usable.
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
  // An SCR file is the plain screen memory: 6144 bytes of pixels and 768 of attributes make 6912.
  EXPECT_EQ(std::filesystem::file_size(host.dir + "/" + name), 6912u);

  (void)dir.Write("file", std::string_view("x"));
  host.dir = dir.Path() + "/file";
  pick("PNG");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "The screenshot could not be saved: mkdir " + host.dir + ": not a directory");
}

TEST_F(ScreenshotMenuTest, TheGIFRow) {
  // The first pick fills the slot but, with the machine paused, takes no pictures; the second
  // finds the slot taken. Emptying it by hand lets the third start anew.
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
  // The earlier recording still holds the slot and would make this pick a refusal.
  machineShots(*m).rec.reset();
  pick("GIF");
  ASSERT_NE(machineShots(*m).rec, nullptr);
  EXPECT_TRUE(machineShots(*m).rec->border);
  machineShots(*m).rec.reset();
  // dm is a local and the machine outlives it, so the machine must let go of it here.
  m->SetDisplay(nullptr);
}

// The menu of a Next reads the Next's own picture: the rows follow its
// layers and Timex modes, and each file holds what the Next shows.
TEST_F(ScreenshotMenuTest, ANextIsTakenAsANext) {
  m = ModelMachine(roms, "next");
  SetUp();
  NextDevices& nx = AttachNext(*m);
  std::lock_guard held(m->mu);
  // i * 7 alone repeats after 0x2000 bytes, as 8192 * 7 is a multiple of 256. The i / 253 term
  // sets the two halves apart, with 0 at offset 0 and 32 at 0x2000, so that swapped or doubled
  // halves fail the comparison below.
  for (int i = 0; i < 0x4000; i++) m->memory.ram[5][size_t(i)] = u8(i * 7 + i / 253);
  struct Case {
    std::string_view state;
    std::function<void()> set;
    std::vector<std::string> rows;
    std::string_view pick;
    std::uintmax_t size;
  };
  const std::vector<std::string> tail{"GIF", "|", "Manage Screenshots..."};
  const auto rows = [&tail](std::vector<std::string> r) {
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
  };
  // The states build on each other: the second leaves LoRes on and adds Layer 2, and the third
  // turns both off again. The sizes come to 12800, 49664 and 12289 bytes.
  const Case cases[] = {
      {"LoRes on", [&] { nx.nextRegWriteDirect(0x15, 0x80); },
       rows({"PNG", "-SCR", "-Hi-Res SCR", "-Hi-Colour SCR", "-Layer 2", "LoRes"}), "LoRes", 512 + 2 * 6144},
      {"Layer 2 shown as well", [&] { m->io.WritePort(0x123B, 0x02); },
       rows({"PNG", "-SCR", "-Hi-Res SCR", "-Hi-Colour SCR", "Layer 2", "LoRes"}), "Layer 2", 512 + 6 * 8192},
      {"Timex hi-res, LoRes off, Layer 2 hidden",
       [&] {
         nx.nextRegWriteDirect(0x15, 0x00);
         m->io.WritePort(0x123B, 0x00);
         m->io.WritePort(0x00FF, 0x06);
       },
       rows({"PNG", "-SCR", "Hi-Res SCR", "-Hi-Colour SCR", "-Layer 2", "-LoRes"}), "Hi-Res SCR", 2 * 6144 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.set();
    EXPECT_EQ(shown(), c.rows);
    notices.clear();
    pick(c.pick);
    ASSERT_EQ(notices.size(), 1u);
    ASSERT_TRUE(notices[0].starts_with("Saved ")) << notices[0];
    const std::string path = host.dir + "/" + notices[0].substr(6);
    EXPECT_EQ(std::filesystem::file_size(path), c.size);
    std::filesystem::remove(path);
  }
  // The hi-res file holds bank 5's two halves and the mode, as the Next shows them.
  pick("Hi-Res SCR");
  const auto bytes = ReadFile(host.dir + "/" + notices.back().substr(6), 1 << 20);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), 12289u);
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->begin() + 6144, m->memory.ram[5].begin()));
  // The second half starts at 0x2000 in the bank, so the 2048 bytes that follow the first half are
  // not in the file.
  EXPECT_TRUE(std::equal(bytes->begin() + 6144, bytes->begin() + 12288, m->memory.ram[5].begin() + 0x2000));
  EXPECT_EQ(bytes->back(), 0x06);

  // The PNG is the Next's frame as it is, its border included once.
  const RGBAImage frame = NextPictureOf(*m)->Frame();
  pick("PNG");
  const auto png = ReadFile(host.dir + "/" + notices.back().substr(6), 8 << 20);
  ASSERT_TRUE(png.has_value());
  ASSERT_GE(png->size(), 24u);
  // PNG numbers are big-endian. The width sits at offset 16, after the 8-byte signature and the
  // header chunk's 4-byte length and 4-byte type, and the height follows at 20, which is why at
  // least 24 bytes are required above.
  const auto be32 = [&png](size_t at) {
    return u32((*png)[at]) << 24 | u32((*png)[at + 1]) << 16 | u32((*png)[at + 2]) << 8 | u32((*png)[at + 3]);
  };
  EXPECT_EQ(be32(16), u32(frame.width));
  EXPECT_EQ(be32(20), u32(frame.height));
  EXPECT_EQ(frame.width, 640);
  EXPECT_EQ(frame.height, 256);
}

}  // namespace
}  // namespace tarvo
