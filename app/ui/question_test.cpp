#include "app/ui/question.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

TEST(Question, SizesInWholeUnits) {
  const std::pair<i64, std::string> cases[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {368640, "360 KB"}, {1048575, "1023 KB"}, {1048576, "1 MB"},
      {5 * 1048576 + 1, "5 MB"}};
  for (const auto& [size, want] : cases) EXPECT_EQ(humanBytes(size), want) << size;
}

TEST(Question, PlainErrorDropsTheContext) {
  EXPECT_EQ(plainError(Wrap("renaming /a/b.png", Wrap("opening", Error("permission denied")))), "permission denied");
  EXPECT_EQ(plainError(Error("gone")), "gone");
}

TEST(Question, RenamingRefusesToOverwrite) {
  test::TempDir dir{"question"};
  const std::string a = dir.Write("a.tap", std::string("a"));
  const std::string b = dir.Write("b.tap", std::string("b"));
  auto refused = renameFile(a, b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "a file called b.tap is there already");
  EXPECT_TRUE(renameFile(a, dir.Path() + "/c.tap"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/c.tap"));
  EXPECT_EQ(renameTargetExt(b, "c", ".tap").second, "A file called c.tap is there already.");
  EXPECT_EQ(renameTargetExt(b, "b.TAP", ".tap").second, "");
  EXPECT_EQ(renameTargetExt(b, "b", ".tap").second, "That is its name already.");
  EXPECT_EQ(renameTargetExt(b, ".tap", ".tap").second, "Type a name.");
}

TEST(Question, TheDeleteQuestionShowsItsComplaintInTheHeadingColour) {
  cardQuestion q{.kind = kAskDelete, .path = "/x/game.tap", .size = 2048, .noun = "tape", .sizeText = "2 KB"};
  q.build();
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  q.draw(r, 960, 600, th);
  auto texts = r.Texts();
  EXPECT_NE(std::ranges::find(texts, "DELETE TAPE"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Delete game.tap, 2 KB?"), texts.end());
  q.why = "That is not DELETE: type it in capitals, exactly.";
  q.build();
  r.Reset();
  q.draw(r, 960, 600, th);
  bool dir = false;
  for (const kovui::Call& c : r.Draws()) dir = dir || (c.text.starts_with("That is not DELETE") && c.c == th.DirText);
  EXPECT_TRUE(dir);
  EXPECT_EQ(q.update({.Keys = {kovui::Key::Escape}}), 2);
}

}  // namespace
}  // namespace tarvo
