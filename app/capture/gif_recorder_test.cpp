/*
 * Runs an emulated machine frame by frame, records it as a GIF and reads the file back through
 * giflib. frames() marks each frame with its number, and the recording held by machineShots takes
 * pictures as they run; once it has enough, the slot empties and a background task encodes them. A
 * menu recording reports by a notice, delivered when announceShots is called, and a script
 * recording through the object StartScriptGIF returns. The frame numbers decoded from the pixels
 * show whether the right frames were taken.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/capture/gif.hpp"
#include "app/capture/gif_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/devices.hpp"
#include "base/file.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

const ShotTime kStart = std::chrono::system_clock::from_time_t(1700000000);

// A 48K machine whose picture changes every frame: white paper, and the
// first byte of the screen holds the number of frames run before it.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kScreenAttributeSize; i++) m->memory.Write(static_cast<u16>(0x5800 + i), 0x38);
    m->OnNotice = [this](std::string_view text) { notices.emplace_back(text); };
  }

  // The byte is written before the frame runs, so frame k shows k. The count carries over between
  // calls, and the byte wraps after 255.
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      m->memory.Write(0x4000, static_cast<u8>(shown++));
      m->RunFrame();
    }
  }

  // Announces until n notices have come (the encoder runs in the background).
  void waitForNotices(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The loop calls announceShots itself, since a finished encoding leaves its result waiting
    // until then. The deadline turns a lost result into a failed assertion instead of an endless
    // wait.
    while (notices.size() < n && std::chrono::steady_clock::now() < deadline) {
      announceShots(*m);
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(notices.size(), n);
  }

  // The byte that the first eight pixels of image i show at the given zoom
  // (black ink on white paper).
  static int shownByte(const test::ReadGIF& g, size_t i, int zoom) {
    int v = 0;
    // Samples the left pixel of each zoomed column and shifts it in, high bit first: with pixels 5
    // and 6 black, v ends as 00000110, which is 6.
    for (int x = 0; x < 8; x++) v = v << 1 | (g.colour(i, x * zoom, 0) == 0 ? 1 : 0);
    return v;
  }

  RomFolder roms;
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "48k");
  test::TempDir dir{"gif"};
  std::string shots = dir.Path() + "/shots";
  std::vector<std::string> notices;
  int shown = 0;
};

std::optional<test::ReadGIF> readBack(const std::string& path) {
  auto bytes = ReadFile(path, 64 << 20);
  if (!bytes) return std::nullopt;
  return test::readGIF(*bytes);
}

// The outer optional is empty when 120 seconds pass without a result. The inner one is empty when
// the file was written, and holds the error when it was not.
std::optional<std::optional<Error>> waitDone(GIFDone& done) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto got = done.TryPop()) return got;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

TEST_F(RecorderTest, MenuRecordingAtTheDefaults) {
  ASSERT_TRUE(StartGIF(*m, shots, false, kStart));
  // A picture is taken at every second frame from frame 0 on, so frames 0 to 97 give pictures of
  // 0, 2 and so on up to 96, which is 49.
  frames(98);
  shotState& s = machineShots(*m);
  ASSERT_NE(s.rec, nullptr);
  EXPECT_EQ(s.rec->frames.size(), 49u);
  EXPECT_FALSE(StartGIF(*m, shots, false, kStart)) << "refused while the first collects frames";

  frames(1);  // the 99th frame brings the 50th picture
  EXPECT_EQ(s.rec, nullptr);
  EXPECT_TRUE(StartGIF(*m, shots, false, kStart)) << "accepted once the first has its frames";
  // Empties the slot before another frame runs, so that the second recording adds no file and no
  // notice to the one expected below.
  s.rec.reset();

  waitForNotices(1);
  const std::string name = screenshotName(ShotMachineName(*m), kStart, "gif");
  EXPECT_EQ(notices[0], "Saved " + name);
  auto g = readBack(shots + "/" + name);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 256);
  EXPECT_EQ(g->height, 192);
  EXPECT_TRUE(g->hasGlobalTable);
  EXPECT_EQ(g->loops, 0);
  ASSERT_EQ(g->images.size(), 50u);
  for (size_t i = 0; i < g->images.size(); i++) {
    // Two frames of about 20 ms make 40 ms, which is 4 in the GIF's unit of a hundredth of a
    // second.
    EXPECT_EQ(g->images[i].delay, 4) << i;
    EXPECT_FALSE(g->images[i].localTable) << i;
    EXPECT_EQ(shownByte(*g, i, 1), static_cast<int>(2 * i)) << "image " << i << " is emulated frame " << 2 * i;
  }
}

// A Next records its own frame, border and all, as it shows it: in Timex
// hi-res 640 x 256, with no second border round it, whether the window shows
// the border or not.
TEST_F(RecorderTest, ANextRecordsItsOwnFrame) {
  m = ModelMachine(roms, "next");
  // The replaced machine has neither the white paper nor the notice callback, so both are set
  // again.
  SetUp();
  AttachNext(*m);
  m->io.WritePort(0x00FF, 0x06);
  for (const bool border : {true, false}) {
    SCOPED_TRACE(border);
    notices.clear();
    const ShotTime at = kStart + std::chrono::seconds(border ? 0 : 10);
    ASSERT_TRUE(StartGIF(*m, shots, border, at));
    frames(99);
    waitForNotices(1);
    const std::string name = screenshotName(ShotMachineName(*m), at, "gif");
    EXPECT_EQ(notices[0], "Saved " + name);
    auto g = readBack(shots + "/" + name);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->width, 640);
    EXPECT_EQ(g->height, 256);
  }
}

TEST_F(RecorderTest, ScriptRecordingWithStepAndZoom) {
  const std::string path = dir.Path() + "/made/on/demand/out.gif";
  // Four pictures, one every three frames, at zoom 2. Each lasts 3 frames of 2 hundredths, hence
  // the delay of 6 below, and 256 x 192 becomes 512 x 384.
  auto done = StartScriptGIF(*m, path, 4, 3, 2);
  ASSERT_TRUE(done.has_value());
  auto again = StartScriptGIF(*m, path, 4, 3, 2);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "a GIF is being recorded already");
  EXPECT_FALSE(StartGIF(*m, shots, false, kStart));

  frames(10);  // frames 0, 3, 6 and 9
  EXPECT_EQ(machineShots(*m).rec, nullptr);
  auto outcome = waitDone(**done);
  ASSERT_TRUE(outcome.has_value());
  // An empty inner optional means success. The message is evaluated only when the check fails, so
  // a missing error is not dereferenced.
  EXPECT_FALSE(outcome->has_value()) << (*outcome)->Message();

  auto g = readBack(path);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 512);
  EXPECT_EQ(g->height, 384);
  EXPECT_EQ(g->loops, 0);
  ASSERT_EQ(g->images.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(g->images[i].delay, 6);
    EXPECT_EQ(shownByte(*g, i, 2), static_cast<int>(3 * i));
    EXPECT_EQ(g->colour(i, 1, 1), g->colour(i, 0, 0)) << "each pixel doubled";
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(RecorderTest, ScriptRecordingReplacesAFileWholeAndReportsWriteErrors) {
  const std::string old = dir.Write("old.gif", std::string_view("an older recording"));
  (void)dir.Write("file", std::string_view("x"));
  struct Case {
    const char* name;
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"over an existing file", old, true},
      {"below a file", dir.Path() + "/file/out.gif", false},
  };
  for (const Case& c : cases) {
    auto done = StartScriptGIF(*m, c.path, 2, 1, 1);
    ASSERT_TRUE(done.has_value()) << c.name;
    frames(2);
    auto outcome = waitDone(**done);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(!outcome->has_value(), c.ok) << c.name;
  }
  auto g = readBack(old);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->images.size(), 2u);
  // Nothing but the replaced file and the blocking file are left.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"file", "old.gif"}));
}

TEST_F(RecorderTest, APausedMachineRecordsNothing) {
  ASSERT_TRUE(StartGIF(*m, shots, false, kStart));
  m->paused = true;
  // Paused frames do not move tick, so the recording begins with the first frame after the pause:
  // of the three frames run then, ticks 0 and 2 give pictures.
  frames(200);
  shotState& s = machineShots(*m);
  ASSERT_NE(s.rec, nullptr);
  EXPECT_EQ(s.rec->tick, 0);
  EXPECT_TRUE(s.rec->frames.empty());
  m->paused = false;
  frames(3);
  EXPECT_EQ(s.rec->tick, 3);
  EXPECT_EQ(s.rec->frames.size(), 2u);
}

TEST_F(RecorderTest, AnEmptiedSlotCapturesAndWritesNothing) {
  const std::string path = dir.Path() + "/never.gif";
  auto done = StartScriptGIF(*m, path, 5, 1, 1);
  ASSERT_TRUE(done.has_value());
  frames(3);
  machineShots(*m).rec.reset();
  // Three of the five pictures were taken before the slot was emptied; the 20 further frames add
  // none, so no encoding starts.
  frames(20);
  EXPECT_FALSE(machineShots(*m).encoding());
  m->shots.reset();  // joins every task
  // After the join no task can still deliver, so an empty TryPop is final and not merely early.
  EXPECT_FALSE((*done)->TryPop().has_value());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RecorderTest, AMenuRecordingThatCannotBeWritten) {
  (void)dir.Write("blocked", std::string_view("a file where the folder should be"));
  ASSERT_TRUE(StartGIF(*m, dir.Path() + "/blocked", false, kStart));
  frames(99);
  waitForNotices(1);
  EXPECT_EQ(notices[0], "The GIF could not be saved: mkdir " + dir.Path() + "/blocked: not a directory");
}

// Frames run by another thread leave their results for the window loop; the
// ninth result not yet announced is dropped.
TEST_F(RecorderTest, ResultsWaitForTheWindowThreadAndEightAreKept) {
  (void)machineShots(*m);  // made on this thread, the window's
  std::thread runner([&] {
    for (int i = 0; i < 9; i++) {
      // The lock covers a whole recording: its 99 frames yield the 50 pictures, which frees the
      // slot for the next StartGIF.
      std::lock_guard lock(m->mu);
      EXPECT_TRUE(StartGIF(*m, shots, false, kStart));
      frames(99);
    }
    // Every task finishes; the frames after that still do not announce.
    while (true) {
      {
        std::lock_guard lock(m->mu);
        if (!machineShots(*m).encoding()) break;
      }
      std::this_thread::sleep_for(2ms);
    }
    std::lock_guard lock(m->mu);
    frames(1);
  });
  runner.join();
  EXPECT_TRUE(notices.empty());
  announceShots(*m);
  ASSERT_EQ(notices.size(), 8u);
  for (const std::string& n : notices) EXPECT_TRUE(n.starts_with("Saved screenshot_")) << n;
  // The dropped result loses its notice but not its file, and the shared start time does not make
  // one recording overwrite another.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shots), {}), 9);
}

}  // namespace
}  // namespace tarvo
