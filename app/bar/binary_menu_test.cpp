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
  for (char c : path) in.Chars.push_back(static_cast<unsigned char>(c));
  frame(300, 300);
  in.Chars.clear();
  in.Keys = {kovui::Key::Enter};
  testing::internal::CaptureStdout();
  frame(300, 300);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Binary: code.bin: 2 bytes loaded at 0x8000\n");
  EXPECT_EQ(bar->bin, nullptr);
  EXPECT_EQ(notices, (std::vector<std::string>{"code.bin: 2 bytes loaded at 0x8000"}));
  EXPECT_EQ(m->memory.Read(0x8001), 0x34);
}

TEST_F(BinaryMenuTest, EscapeClosesWithoutANotice) {
  bar->openBinary(*m, 2);
  frame(300, 300);
  in.Keys = {kovui::Key::Escape};
  frame(300, 300);
  EXPECT_EQ(bar->bin, nullptr);
  EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace tarvo
