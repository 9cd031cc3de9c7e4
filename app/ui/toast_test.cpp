#include "app/ui/toast.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Widths of an 8 x 8 fixed-pitch face: bytes count as characters here.
i64 measure8(std::string_view s, i64 scale) { return i64(s.size()) * 8 * std::max<i64>(scale, 1); }

std::string lineOf(int n, char c = 'x') { return std::string(std::size_t(n), c); }

std::string linesOf(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? "\n" : "") + std::string("ab");
  return s;
}

TEST(Toast, LayoutIn640By480) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    i64 scale;
  };
  // The block may be 640/2-24 = 296 by 480/2-16 = 224 pixels.
  const Case cases[] = {
      {lineOf(18), {lineOf(18)}, 2},
      {fmt::format("{} {}", lineOf(9), lineOf(9)), {lineOf(9), lineOf(9)}, 2},
      {lineOf(19), {lineOf(19)}, 1},
      {lineOf(40), {lineOf(36), lineOf(4)}, 1},
      {linesOf(14), std::vector<std::string>(14, "ab"), 2},
      {linesOf(15), std::vector<std::string>(15, "ab"), 1},
      {"   ", {""}, 2},
      {"  a\n\n b  \n", {"a", "", " b"}, 2},
  };
  for (const auto& c : cases) {
    auto got = toastLayout(c.text, measure8, 8, 296, 224);
    EXPECT_EQ(got.lines, c.lines) << c.text;
    EXPECT_EQ(got.scale, c.scale) << c.text;
  }
}

TEST(Toast, WrapCutsWordsThatFitNowhere) {
  auto fitsN = [](std::size_t n) { return [n](std::string_view s) { return s.size() <= n; }; };
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"abcdefg hi", 3, {"abc", "def", "g", "hi"}},
      {"abc", 0, {"a", "b", "c"}},
      {" \t ", 5, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapToast(c.text, fitsN(c.width)), c.lines) << c.text;
  // Cuts fall between code points: the pound sign is two bytes.
  EXPECT_EQ(wrapToast("a\xC2\xA3"
                      "b",
                      fitsN(2)),
            (std::vector<std::string>{"a", "\xC2\xA3", "b"}));
}

struct ToastFixture : ::testing::Test {
  kovuisdl::BDFText font{bdf::Font{"", 8, 8}};
  canvas::RecordingDevice device;
  toast t{font, device};
};

TEST_F(ToastFixture, EndsOnThe167thUpdateAt50FramesASecond) {
  int updates = 0;
  t.Update(1, "Tape inserted", 640, 480, 0.02f);
  updates++;
  EXPECT_EQ(t.sparks.size(), 10u);
  while (t.active && updates < 1000) {
    t.Update(1, "Tape inserted", 640, 480, 0.02f);
    updates++;
  }
  EXPECT_EQ(updates, 167);
  EXPECT_TRUE(t.sparks.empty());
  // Sparks lie in the band around the text block.
  t.Update(2, "again", 640, 480, 0.02f);
  for (const auto& s : t.sparks) {
    EXPECT_GE(s.x, -26);
    EXPECT_LE(s.x, float(t.boxW + 26));
    EXPECT_GE(s.y, -26);
    EXPECT_LE(s.y, float(t.boxH + 26));
  }
}

TEST_F(ToastFixture, SequenceNumbers) {
  t.Update(5, "first", 640, 480, 0.5f);
  ASSERT_TRUE(t.active);
  EXPECT_FLOAT_EQ(t.travel, 30);
  t.Update(5, "second", 640, 480, 0.5f);  // same number: no restart
  EXPECT_EQ(t.text, "first");
  EXPECT_FLOAT_EQ(t.travel, 60);
  t.Update(6, "", 640, 480, 0.5f);  // new number, no text: only the number
  EXPECT_EQ(t.seq, 6u);
  EXPECT_EQ(t.text, "first");
  EXPECT_FLOAT_EQ(t.travel, 90);
  t.Update(7, "third", 640, 480, 0.5f);
  EXPECT_EQ(t.text, "third");
  EXPECT_FLOAT_EQ(t.travel, 30);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"third"}));
  EXPECT_EQ(t.boxW, 5 * 8 * 2);
  EXPECT_EQ(t.boxH, 16);
  // A resize lays the message out again.
  t.Update(7, "", 100, 480, 0.1f);
  EXPECT_EQ(t.scale, 1);
  EXPECT_EQ(t.laidFor, 100);
}

TEST_F(ToastFixture, BlankTextGivesAnEmptyBlock) {
  t.Update(1, "    ", 640, 480, 0.02f);
  ASSERT_TRUE(t.active);
  EXPECT_EQ(t.lines, (std::vector<std::string>{""}));
  EXPECT_EQ(t.boxW, 0);
}

TEST(Toast, FadesAfterRising100Pixels) {
  const std::pair<float, int> cases[] = {{0, 255}, {100, 255}, {150, 127}, {199, 2}, {200, 0}, {250, 0}};
  for (auto [travel, alpha] : cases) EXPECT_EQ(toastAlpha(travel), alpha) << travel;
}

TEST_F(ToastFixture, BackgroundBoxSitsBehindTheText) {
  t.Update(1, "hello", 640, 480, 0.5f);  // risen 30 pixels, fully opaque
  t.Draw(640, 480);
  ASSERT_FALSE(device.draws.empty());
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  u8 maxA = 0;
  bool topAlpha = false;
  for (const auto& d : device.draws)
    for (const auto& v : d.vertices) {
      minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
      maxA = std::max(maxA, v.color.a);
      topAlpha = topAlpha || (v.color.a >= 113 && v.color.a <= 117);
    }
  // Block 80 x 16 at (560, 450): the box spans x 526-630 and y 440-472.
  EXPECT_NEAR(minX, 526, 1.5);
  EXPECT_NEAR(maxX, 630, 1.5);
  EXPECT_NEAR(minY, 440, 1.5);
  EXPECT_NEAR(maxY, 472, 1.5);
  // The gradient runs from alpha 115 at the top to 204 at the bottom.
  EXPECT_TRUE(topAlpha);
  EXPECT_NEAR(maxA, 204, 2);
  // An inactive toast draws nothing.
  device.draws.clear();
  t.active = false;
  t.Draw(640, 480);
  EXPECT_TRUE(device.draws.empty());
}

TEST_F(ToastFixture, AToastOfSeveralLinesStaysInsideTheWindowAllTheWay) {
  struct Case {
    i64 w, h;
    std::string text;
  };
  // A 48K at 2x, a tiled window of two machines and the smallest window.
  const Case cases[] = {
      {640, 536, "Scale: 2x is the most that fits this display"},
      {960, 368, "Machine 2 (128K) is in front: the keys go to it, and machine 1 runs on behind"},
      {320, 280, "Sound: no audio device could be opened; the machines run silent"},
  };
  for (const Case& c : cases) {
    t.active = false;
    t.Update(u64(&c - cases) + 10, c.text, c.w, c.h, 0);
    ASSERT_GE(t.lines.size(), 3u) << c.text;
    int frames = 0;
    while (t.active && frames++ < 400) {
      device.draws.clear();
      t.Draw(c.w, c.h);
      float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
      for (const auto& d : device.draws)
        for (const auto& v : d.vertices) {
          minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
          minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        }
      ASSERT_FALSE(device.draws.empty());
      // The antialiased edge may reach half a pixel past the box.
      ASSERT_GE(minX, -0.5f) << c.w << "x" << c.h << " travel " << t.travel;
      ASSERT_LE(maxX, float(c.w) + 0.5f) << c.w << "x" << c.h << " travel " << t.travel;
      ASSERT_GE(minY, -0.5f) << c.w << "x" << c.h << " travel " << t.travel;
      ASSERT_LE(maxY, float(c.h) + 0.5f) << c.w << "x" << c.h << " travel " << t.travel;
      // The text block, as tall as its lines, lies inside the box.
      const auto [x0, y0] = t.origin(c.w, c.h);
      EXPECT_EQ(t.boxH, i64(t.lines.size()) * 8 * t.scale);
      EXPECT_LE(y0 + t.boxH, c.h);
      EXPECT_GE(x0 - 22, 0);
      t.Update(u64(&c - cases) + 10, c.text, c.w, c.h, 0.05f);
    }
  }
  // Rising from the bottom edge still: a one-line message starts there and
  // is 100 pixels higher when it begins to fade.
  t.Update(99, "hello", 640, 480, 0);
  EXPECT_EQ(t.origin(640, 480).second, 480 - 16 - 6);
  t.travel = 100;
  EXPECT_EQ(t.origin(640, 480).second, 380);
}

}  // namespace
}  // namespace tarvo
