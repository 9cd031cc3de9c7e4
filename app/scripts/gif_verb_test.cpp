/*
 * Runs gif lines of a script through the scheduler and checks what the barrier reports, how it
 * ends and where the script goes on. One tick is enough to accept or refuse the words; a written
 * file also needs machine frames, on which the recorder captures. Tests that only tick therefore
 * stand for a paused machine. A mark notes its script line and the frame it ran at, which shows
 * how long the script was held.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/capture/gif_testing.hpp"
#include "app/scripts/scripts_testing.hpp"
#include "base/file.hpp"

namespace tarvo {
namespace {

using test::Scripts;

constexpr std::string_view kUsage = "usage: gif <name> [frames=N] [every=N] [zoom=N]";

TEST_F(Scripts, GIFWordsStartTheRecording) {
  struct Case {
    std::string_view words;
    std::string name;
    int frames, every, zoom;
  };
  const Case cases[] = {
      {"demo", "demo.gif", 50, 2, 1},
      {"demo.GIF", "demo.GIF", 50, 2, 1},
      {"frames=5 sub/clip every=3 zoom=2 frames=7", "sub/clip.gif", 7, 3, 2},
      {"x frames=1000 every=50 zoom=1", "x.gif", 1000, 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    out.text.clear();
    // No machine frame runs here, so the previous case's recording would still be in progress and
    // this gif would be refused.
    m->shots.reset();
    load(std::string("gif ") + std::string(c.words) + "\n");
    ticks(1);
    ASSERT_TRUE(s->gifActive) << err.text;
    const std::string desc = fmt::format("{} frames, every {}, zoom={}", c.frames, c.every, c.zoom);
    EXPECT_EQ(out.text, fmt::format("script: frame 0 -> recording {} ({})\n", path(c.name), desc));
    EXPECT_EQ(s->gifPath, path(c.name));
    EXPECT_EQ(s->gifDesc, desc);
    EXPECT_EQ(s->gifTimeout, c.frames * c.every + 250);
    EXPECT_EQ(s->gifLine, 1);
    EXPECT_TRUE(s->scriptWaiting());
    const gifRecorder* rec = machineShots(*m).rec.get();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->path, path(c.name));
    EXPECT_EQ(rec->want, c.frames);
    EXPECT_EQ(rec->every, c.every);
    EXPECT_EQ(rec->zoom, c.zoom);
    // Barrier and recorder share one queue; capturing() compares this pointer to tell the script's
    // own recording from another.
    EXPECT_EQ(rec->done, s->gifDone);
  }
  EXPECT_EQ(err.text, "");
}

// Words are judged left to right, and a value before its key: frames=0 is refused before the
// second name is reached, and speed=x for its number rather than its key.
TEST_F(Scripts, GIFWordsRefused) {
  const RGBAImage pic = m->DecodeDisplay();
  // The last case depends on this size: 1000 pictures of 512 by 384 pixels at 4 bytes each are
  // 786432000 bytes, or 750 MB, over the limit of 512.
  ASSERT_EQ(pic.width, 256);
  ASSERT_EQ(pic.height, 192);
  struct Case {
    std::string_view words;
    std::string error;
  };
  const Case cases[] = {
      {"a b", fmt::format("{}: more than one name", kUsage)},
      {"frames=10", std::string(kUsage)},
      {"", std::string(kUsage)},
      {"demo frames=0", "frames=0: from 1 to 1000"},
      {"demo frames=1001", "frames=1001: from 1 to 1000"},
      {"demo every=x", fmt::format("{}: every=x is not a number", kUsage)},
      {"demo every=51", "every=51: from 1 to 50 machine frames for each frame of the GIF"},
      {"demo zoom=17", "zoom=17: from 1 to 16"},
      {"demo speed=2", fmt::format("{}: \"speed\" is not an option", kUsage)},
      {"demo speed=x", fmt::format("{}: speed=x is not a number", kUsage)},
      {"demo ZOOM=2", fmt::format("{}: \"ZOOM\" is not an option", kUsage)},
      {"frames=0 a b", "frames=0: from 1 to 1000"},
      {"demo frames=1000 zoom=2", "1000 frames at zoom=2 is 750 MB in memory: fewer frames or a smaller zoom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    err.text.clear();
    loadMarked(std::string("gif ") + std::string(c.words) + "\n0 mark\n");
    marks.clear();
    ticks(1);
    EXPECT_EQ(err.text, fmt::format("script warning: line 1: gif: {}\n", c.error));
    EXPECT_FALSE(s->gifActive);
    EXPECT_EQ(s->rebase, 0);
    EXPECT_EQ(marks.size(), 1u) << "the script carries on in the same tick";
    EXPECT_EQ(machineShots(*m).rec, nullptr);
  }
}

TEST(GIFMemory, PicturesOfTheRecordingAtTheirZoom) {
  EXPECT_EQ(gifMemory(1000, 2, 256, 192), 786'432'000u);
  EXPECT_EQ(gifMemory(1000, 1, 256, 192), 196'608'000u);
  EXPECT_EQ(gifMemory(1000, 16, 352, 296), 1000ull * 352 * 16 * 296 * 16 * 4);
}

TEST_F(Scripts, AGIFUnderTheLimitRecords) {
  load("gif demo frames=1000\n");
  ticks(1);
  EXPECT_TRUE(s->gifActive);
  EXPECT_EQ(err.text, "");
}

TEST_F(Scripts, AGIFWhileTheMenuRecordsOneIsRefused) {
  ASSERT_TRUE(StartGIF(*m, dir.Path(), false, std::chrono::system_clock::now()));
  const gifRecorder* menu = machineShots(*m).rec.get();
  loadMarked("gif demo\n0 mark\n");
  ticks(1);
  EXPECT_EQ(err.text, "script warning: line 1: gif: a GIF is being recorded already\n");
  EXPECT_EQ(marks.size(), 1u);
  EXPECT_EQ(machineShots(*m).rec.get(), menu);
}

// The default words give 50 * 2 + 250 = 350 checks. Without machine frames the recorder stays
// capturing, so no tick waits for the encoder. The first tick already makes a check, so the 350th
// ends the barrier at frame 349.
TEST_F(Scripts, APausedMachineCapturesNothingAndTheGIFTimesOut) {
  loadMarked("gif demo\n0 mark\n1 mark\n");
  ticks(349);
  EXPECT_TRUE(s->gifActive);
  EXPECT_EQ(err.text, "");
  ticks(1);
  EXPECT_FALSE(s->gifActive);
  EXPECT_EQ(err.text,
            "script warning: line 1: gif: TIMED OUT after 350 frames, " + path("demo.gif") + " is not written\n");
  EXPECT_EQ(machineShots(*m).rec, nullptr) << "the recording is dropped";
  EXPECT_EQ(s->rebase, 349);
  ticks(1);
  // Counted from 349 the marks are due at 349 and 350, but the barrier's end closes its tick, so
  // both run at 350.
  const std::vector<std::pair<i64, i64>> want{{2, 350}, {3, 350}};
  EXPECT_EQ(marks, want);
  m->RunFrame();
  EXPECT_FALSE(std::filesystem::exists(path("demo.gif")));
}

TEST_F(Scripts, AGIFIsWrittenAndTheScriptGoesOn) {
  loadMarked("gif demo frames=5 every=1\n0 mark\n1 mark\n0 quit\n");
  marks.clear();
  // The machine captures at the end of each of its frames; the tick after
  // the fifth waits for the encoder.
  turns(5);
  EXPECT_TRUE(s->gifActive);
  ticks(1);
  EXPECT_FALSE(s->gifActive);
  EXPECT_EQ(out.text, "script: frame 0 -> recording " + path("demo.gif") +
                          " (5 frames, every 1, zoom=1)\nscript: frame 5 -> " + path("demo.gif") +
                          " (5 frames, every 1, zoom=1)\n");
  EXPECT_EQ(err.text, "");
  ticks(1);
  const std::vector<std::pair<i64, i64>> want{{2, 6}, {3, 6}};
  EXPECT_EQ(marks, want);
  EXPECT_TRUE(s->quit);

  auto bytes = ReadFile(path("demo.gif"), 16 << 20);
  ASSERT_TRUE(bytes);
  const auto gif = test::readGIF(*bytes);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 256);
  EXPECT_EQ(gif->height, 192);
  ASSERT_EQ(gif->images.size(), 5u);
  // GIF delays count hundredths of a second, so 2 is one machine frame of 20 ms.
  for (const auto& im : gif->images) EXPECT_EQ(im.delay, 2);
}

// The recording starts and captures as usual; the failure arrives only through the queue. The
// barrier then warns and ends as it does after a written file, rebasing the script on frame 1.
TEST_F(Scripts, AGIFThatCannotBeWrittenWarns) {
  // A file where the folder should be.
  ASSERT_TRUE(std::ofstream(path("file")).good());
  load("gif file/demo frames=1 every=1\n");
  turns(1);
  ticks(1);
  EXPECT_FALSE(s->gifActive);
  EXPECT_TRUE(err.text.starts_with("script warning: line 1: gif: " + path("file/demo.gif") + " could not be written: "))
      << err.text;
  EXPECT_EQ(s->rebase, 1);
}

}  // namespace
}  // namespace tarvo
