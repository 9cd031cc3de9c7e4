/*
 * Drives the Load Binary window through the bar, one frame at a time, with made-up keys,
 * characters and mouse presses. The tests check what is left when the window closes: the bar's
 * pointer is null, and a notice exists only if the load had something to say. The last test closes
 * just the file dialog inside the window and follows its fade on the fixture's clock.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"

namespace tarvo {
namespace {

using BinaryMenuTest = test::BarFixture;

TEST_F(BinaryMenuTest, LoadClosesTheWindowWithANotice) {
  test::TempDir dir("bin");
  const std::string path = dir.Write("code.bin", std::vector<u8>{0x12, 0x34});
  bar->openBinary(*m, 0);
  ASSERT_NE(bar->bin, nullptr);
  frame(300, 300);
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "LOAD BINARY"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Name a file, or choose one with Browse..."), texts.end());

  in.Keys = {kovui::Key::Tab};  // the file field
  frame(300, 300);
  // Going through unsigned char keeps a path byte above 127 from becoming a negative character
  // code.
  for (char c : path) in.Chars.push_back(static_cast<unsigned char>(c));
  frame(300, 300);
  in.Chars.clear();
  in.Keys = {kovui::Key::Enter};
  // Capture starts only for the frame that loads, so the comparison covers that frame's output
  // alone.
  testing::internal::CaptureStdout();
  frame(300, 300);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Binary: code.bin: 2 bytes loaded at 0x8000\n");
  EXPECT_EQ(bar->bin, nullptr);
  EXPECT_EQ(notices, (std::vector<std::string>{"code.bin: 2 bytes loaded at 0x8000"}));
  EXPECT_EQ(m->memory.Read(0x8001), 0x34);
}

// Escape leaves the window's message empty, and the bar's wrapper passes on a message only when
// there is one.
TEST_F(BinaryMenuTest, EscapeClosesWithoutANotice) {
  bar->openBinary(*m, 2);
  frame(300, 300);
  in.Keys = {kovui::Key::Escape};
  frame(300, 300);
  EXPECT_EQ(bar->bin, nullptr);
  EXPECT_TRUE(notices.empty());
}

// A ghost surface that keeps what was drawn into it and each tint it was drawn with.
class KeptGhost final : public ghostSurface {
 public:
  // The reset leaves only the latest capture in into, while made keeps the size of each one and so
  // counts them.
  kovui::Renderer* begin(kovui::Renderer&, int w, int h) override {
    into.Reset();
    made.push_back({w, h});
    return &into;
  }
  void end() override {}
  void draw(float, float, float, float, int tint) override { tints.push_back(tint); }
  void release() override { ++releases; }
  kovui::RecordingRenderer into{8, 8};
  std::vector<std::pair<int, int>> made;
  std::vector<int> tints;
  int releases = 0;
};

TEST_F(BinaryMenuTest, TheBrowseDialogFadesOutOverTheWindowItWasOpenedFrom) {
  KeptGhost ghost;
  bar->fade.ghost = &ghost;
  bar->fade.now = [this] { return clock.Now(); };
  const auto has = [](const std::vector<std::string>& texts, std::string_view t) {
    return std::ranges::find(texts, t) != texts.end();
  };
  bar->openBinary(*m, 0);
  frame(300, 300);
  const auto calls = rec->Draws();
  // The button is found by its drawn text, so the test does not depend on the window's layout.
  const auto browse = std::ranges::find_if(calls, [](const kovui::Call& c) { return c.text == "Browse..."; });
  ASSERT_NE(browse, calls.end());
  in.LeftPressed = in.LeftDown = true;
  frame(browse->x1 + 2, browse->y1 + 2);
  in.LeftDown = false;
  frame(300, 300);
  ASSERT_TRUE(has(rec->Texts(), "OPEN A BINARY"));
  EXPECT_TRUE(ghost.made.empty());

  in.Keys = {kovui::Key::Escape};  // the file dialog closes; the window stays
  frame(300, 300);
  ASSERT_NE(bar->bin, nullptr);
  EXPECT_TRUE(has(rec->Texts(), "LOAD BINARY"));
  EXPECT_FALSE(has(rec->Texts(), "OPEN A BINARY"));
  // The dialog is captured once, at full screen size, in the frame that closes it.
  EXPECT_EQ(ghost.made, (std::vector<std::pair<int, int>>{{W, H}}));
  EXPECT_TRUE(has(ghost.into.Texts(), "OPEN A BINARY"));
  frame(300, 300, 60);
  frame(300, 300, 20);  // 80 ms after the close: half opacity
  frame(300, 300, 80);  // 160 ms: gone
  // The fade lasts 160 ms: 255 at once, 255 * 100 / 160 = 159 after 60 ms and 255 / 2 rounded to
  // 128 after 80. At 160 ms nothing is drawn and the surface is released.
  EXPECT_EQ(ghost.tints, (std::vector<int>{255, 159, 128}));
  EXPECT_EQ(ghost.releases, 1);
  EXPECT_FALSE(bar->fade.have);
  EXPECT_NE(bar->bin, nullptr);
}

}  // namespace
}  // namespace tarvo
