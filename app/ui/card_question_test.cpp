/*
 * Checks the size text, the rename rules and the rename itself, the last two against real files in
 * a temporary folder.
 */
#include "app/ui/card_question.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

TEST(CardQuestion, HumanBytes) {
  struct Case {
    i64 size;
    std::string_view text;
  };
  // The sizes sit on both sides of each unit's edge. The shifts cut the fraction off, so the last
  // byte below 1 MB still reads 1023 KB.
  for (const Case c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1 KB"}, Case{368640, "360 KB"},
                       Case{1048575, "1023 KB"}, Case{1048576, "1 MB"}})
    EXPECT_EQ(humanBytes(c.size), c.text) << c.size;
}

TEST(CardQuestion, RenameTargets) {
  test::TempDir dir("ask");
  const std::string old = dir.Write("game.tap", "x");
  dir.Write("other.tap", "y");
  struct Case {
    std::string_view typed, path, why;
  };
  // 120 letters are over the limit of 100 even before the extension goes on.
  const std::string d = dir.Path() + "/", longName(120, 'n');
  for (const Case c : {Case{"new", "new.tap", ""}, Case{"new.TAP", "new.TAP", ""}, Case{"", "", "Type a name."},
                       Case{".tap", "", "Type a name."}, Case{"a/b", "", "A name has no slashes in it."},
                       Case{"a?b", "", "A name may not hold < > : \" | ? or *."},
                       Case{".hidden", "", "A name does not begin with a dot."},
                       Case{longName, "", "That name is too long."},
                       Case{"game", "", "That is its name already."},
                       Case{"other", "", "A file called other.tap is there already."}}) {
    const auto [path, why] = renameTargetExt(old, c.typed, ".tap");
    EXPECT_EQ(why, c.why) << c.typed;
    // A case with an empty path expects a refusal; the others must land in the old file's folder.
    EXPECT_EQ(path, c.path.empty() ? "" : d + std::string(c.path)) << c.typed;
  }
}

TEST(CardQuestion, RenameFileRefusesATakenName) {
  test::TempDir dir("ask");
  const std::string a = dir.Write("a.tap", "a"), b = dir.Write("b.tap", "b");
  const auto refused = renameFile(a, b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "a file called b.tap is there already");
  ASSERT_TRUE(renameFile(a, dir / "c.tap"));
  EXPECT_TRUE(std::filesystem::exists(dir / "c.tap"));
  EXPECT_FALSE(std::filesystem::exists(a));
  // a has moved to c.tap by now, so the rename itself fails and not the check for a taken name.
  // The wrapped error names the path, and plainError must leave it out.
  const auto gone = renameFile(a, dir / "d.tap");
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Message().find(a), std::string::npos);
  EXPECT_EQ(plainError(gone.error()).find(a), std::string::npos);
}

}  // namespace
}  // namespace tarvo
