/*
 * Checks the waiting figure without opening a window: what the program carries, how scripts are
 * read and timed, when they restart, how far pictures are enlarged and what the loader does with
 * bad files. Tables of inputs and expected results drive the timing, parsing and enlargement
 * checks. The loader checks build small folders in memory from the carried pictures' own bytes, so
 * they need those to be present and readable.
 */
#include "app/display/waiting_figure.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The carried pictures and script.
TEST(WaitingFigure, CarriedPicturesAndScript) {
  const auto [pictures, script] = embeddedWaitImages();
  ASSERT_EQ(pictures.size(), 10u);
  for (const RGBAImage& p : pictures) {
    EXPECT_EQ(p.width, 24);
    EXPECT_EQ(p.height, 32);
    EXPECT_EQ(p.At(0, 0).a, 0) << "transparent around the figure";
  }
  EXPECT_EQ(script.intro, (std::vector<waitStep>{{0, 0.25}, {1, 0.25}, {2, 6.0}}));
  ASSERT_EQ(script.loop.size(), 15u);
  // The intro lasts 0.25 + 0.25 + 6.0 = 6.5 s and the loop 22.65 s. So 6.6 is 0.1 s into the loop,
  // and 0.1 s past one full round must show the same picture 3.
  const struct {
    double t;
    i64 picture;
  } cases[] = {
      {-1, 0},
      {0, 0},
      {0.3, 1},
      {0.6, 2},
      {6.6, 3},
      {6.5 + 2.7 + 0.01, 5},
      {6.5 + 22.65 + 0.1, 3},
      {6.5 + 22.65 - 0.01, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(script.at(c.t), c.picture) << "t = " << c.t;
}

TEST(WaitingFigure, ParseScript) {
  const struct {
    std::string_view name;
    std::string_view text;
    bool ok;
    std::vector<waitStep> intro, loop;
  } cases[] = {
      {"no loop line: all repeat", "0 0.5\n1 0.5\n", true, {}, {{0, 0.5}, {1, 0.5}}},
      {"comments and blanks", "# pictures\n\n 2 1.5 # rest\nloop\n  \t\n3 60\n", true, {{2, 1.5}}, {{3, 60}}},
      {"picture out of range", "7 0.5\n", false, {}, {}},
      {"negative picture", "-1 0.5\n", false, {}, {}},
      {"only loop", "loop\n", false, {}, {}},
      {"second loop", "0 1\nloop\n1 1\nloop\n2 1\n", false, {}, {}},
      {"no repeating step", "0 1\nloop\n", false, {}, {}},
      {"zero seconds", "0 0\n", false, {}, {}},
      {"over a minute", "0 60.5\n", false, {}, {}},
      {"not a number", "0 soon\n", false, {}, {}},
      {"three fields", "0 1 2\n", false, {}, {}},
      {"a word", "rest\n", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A count of 5 lets picture 3 through and refuses 7.
    const auto s = parseWaitScript(c.text, 5);
    ASSERT_EQ(s.has_value(), c.ok);
    if (!s) continue;
    EXPECT_EQ(s->intro, c.intro);
    EXPECT_EQ(s->loop, c.loop);
  }
  // Two half-second pictures alternate from the start.
  const auto two = parseWaitScript("0 0.5\n1 0.5\n", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->at(0.25), 0);
  EXPECT_EQ(two->at(0.75), 1);
  EXPECT_EQ(two->at(1.25), 0);
}

// The figure starts its script again after more than a quarter of a second unseen.
TEST(WaitingFigure, RestartsAfterBeingHidden) {
  waitTextures w;
  w.script = *parseWaitScript("0 1\nloop\n1 1\n", 2);
  // The first reading, 10.0, is the script's zero, so 11.05 is past the 1 s intro. From 11.25 to
  // 11.6 is 0.35 s unseen, which brings the intro back. The rows must stay in order, as each call
  // moves the clock.
  const struct {
    double now;
    i64 picture;
  } frames[] = {{10.0, 0}, {10.2, 0}, {10.4, 0}, {10.6, 0}, {10.8, 0}, {11.05, 1}, {11.25, 1}, {11.6, 0}, {11.8, 0}};
  for (const auto& f : frames) EXPECT_EQ(w.frameAt(f.now), f.picture) << "at " << f.now;
}

TEST(WaitingFigure, Enlargement) {
  // For 24 and 512: 488 / 3 = 162, and 162 / 32 = 5. A height of 150 gives 50 / 32 = 1, raised to
  // 2; 1080 gives 360 / 32 = 11, cut to 8.
  const struct { i64 top, h, k; } cases[] = {{24, 512, 5}, {0, 150, 2}, {0, 1080, 8}, {0, 96, 2}};
  for (const auto& c : cases) EXPECT_EQ(waitEnlargement(c.top, c.h, 32), c.k) << c.top << " " << c.h;
}

TEST(WaitingFigure, PicturesThatCannotBeRead) {
  const auto carried = detail::waitSpriteFiles();
  const auto frame = [&](const char* name) { return carried.at(name); };
  const auto bytes = [](std::string_view s) {
    return std::span<const u8>(reinterpret_cast<const u8*>(s.data()), s.size());
  };
  const u8 truncated[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'};
  const u8 notPNG[] = {'h', 'e', 'l', 'l', 'o'};

  EXPECT_FALSE(readSpritePNG(emptyFS{}, "frame00.png"));
  EXPECT_FALSE(readSpritePNG(MemFS({{"a.png", truncated}}), "a.png"));
  EXPECT_FALSE(readSpritePNG(MemFS({{"a.png", notPNG}}), "a.png"));
  EXPECT_FALSE(readSpritePNG(MemFS({{"a.png", std::span<const u8>{}}}), "a.png"));
  // A PNG's signature and header chunk take 33 bytes, so 40 keep a whole header but not the
  // picture data.
  EXPECT_FALSE(readSpritePNG(MemFS({{"a.png", frame("frame00.png").first(40)}}), "a.png"));

  // One bad picture among good ones: no pictures at all.
  EXPECT_TRUE(loadWaitImages(MemFS({{"frame00.png", frame("frame00.png")}, {"frame01.png", truncated}})).first.empty());
  EXPECT_TRUE(loadWaitImages(emptyFS{}).first.empty());

  // Good pictures without a usable script: each in name order for 0.2 s.
  const std::vector<waitStep> fallback = {{0, 0.2}, {1, 0.2}};
  // With two pictures, 7 is out of range, and a lone "loop" leaves nothing to repeat; both scripts
  // are refused.
  for (std::string_view text : {"", "7 1\n", "loop\n"}) {
    // other.png is no picture, yet loading succeeds, because names that do not start with "frame"
    // are passed over.
    std::map<std::string, std::span<const u8>, std::less<>> files = {
        {"frame01.png", frame("frame05.png")}, {"frame00.png", frame("frame00.png")}, {"other.png", notPNG}};
    if (!text.empty()) files.emplace("sequence.txt", bytes(text));
    const auto [pictures, script] = loadWaitImages(MemFS(files));
    ASSERT_EQ(pictures.size(), 2u) << text;
    EXPECT_TRUE(script.intro.empty());
    EXPECT_EQ(script.loop, fallback) << text;
    // Name order: frame01.png holds the raised foot, which differs from frame00's look.
    EXPECT_EQ(pictures[1].pixels, readSpritePNG(MemFS(files), "frame01.png")->pixels);
    // If the two pictures were alike, the check above would also pass with them in the wrong
    // order.
    EXPECT_NE(pictures[0].pixels, pictures[1].pixels);
  }
}

}  // namespace
}  // namespace tarvo
