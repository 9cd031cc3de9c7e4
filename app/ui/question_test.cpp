/*
 * Checks the naming, renaming and wording helpers directly and the question itself through its
 * fields, mostly with tables of inputs and wanted results. Renames and free names are tried on
 * real files in a temporary directory, because their rules depend on what the file system holds. A
 * question is used in the order a window uses it: fill the fields, build, then draw or update,
 * with another build after a field changes. What was drawn is read back from a recording renderer
 * by text and colour.
 */
#include "app/ui/question.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

TEST(Question, SizesInWholeUnits) {
  // The values sit on both sides of each unit change: 1048575 bytes are one short of a megabyte
  // and round down to 1023 KB, not up to 1 MB.
  const std::pair<i64, std::string> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},  {1024, "1 KB"},           {368640, "360 KB"},
      {1048575, "1023 KB"}, {1048576, "1 MB"}, {5 * 1048576 + 1, "5 MB"}};
  for (const auto& [size, want] : cases) EXPECT_EQ(humanBytes(size), want) << size;
}

TEST(Question, CountsUpToTwelveInWords) {
  const std::pair<i64, std::string> cases[] = {{0, "zero"}, {1, "one"},   {3, "three"}, {12, "twelve"},
                                               {13, "13"},  {100, "100"}, {-1, "-1"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(countInWords(n), want) << n;
}

TEST(Question, PlainErrorDropsTheContext) {
  // Two layers of context are wrapped here, so dropping only the outermost one would not pass.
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
  // This also proves that the refused rename left a.tap in place, since it is the source once
  // more.
  EXPECT_TRUE(renameFile(a, dir.Path() + "/c.tap"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/c.tap"));
  EXPECT_EQ(renameTargetExt(b, "c", ".tap").second, "A file called c.tap is there already.");
  // The typed name ends in the extension in another case, so none is added. No complaint may come
  // whether the file system tells b.TAP from b.tap or takes them for the same file.
  EXPECT_EQ(renameTargetExt(b, "b.TAP", ".tap").second, "");
  EXPECT_EQ(renameTargetExt(b, "b", ".tap").second, "That is its name already.");
  // Nothing is left before the extension, which counts as no name at all and not as a name that
  // begins with a dot.
  EXPECT_EQ(renameTargetExt(b, ".tap", ".tap").second, "Type a name.");
}

TEST(Question, TheDeleteQuestionShowsItsComplaintInTheHeadingColour) {
  // The size text is given because the default counts in megabytes, too coarse for 2048 bytes.
  cardQuestion q{.kind = kAskDelete, .path = "/x/game.tap", .size = 2048, .noun = "tape", .sizeText = "2 KB"};
  q.build();
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  q.draw(r, 960, 600, th);
  auto texts = r.Texts();
  EXPECT_NE(std::ranges::find(texts, "DELETE TAPE"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Delete game.tap, 2 KB?"), texts.end());
  // The complaint becomes lines of the question in build, so setting the field alone would not
  // bring it to the screen.
  q.why = "That is not DELETE: type it in capitals, exactly.";
  q.build();
  r.Reset();
  q.draw(r, 960, 600, th);
  bool dir = false;
  // Only the start is compared, because a complaint may be wrapped and then no single draw call
  // holds all of it.
  for (const kovui::Call& c : r.Draws()) dir = dir || (c.text.starts_with("That is not DELETE") && c.c == th.DirText);
  EXPECT_TRUE(dir);
  EXPECT_EQ(q.update({.Keys = {kovui::Key::Escape}}), 2);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(Question, TypedNamesForACard) {
  test::TempDir dir{"question-names"};
  const std::string card = dir.Write("old.img", std::string("c"));
  (void)dir.Write("taken.img", std::string("t"));
  const std::string slash = "A name has no slashes in it.";
  // The target is the name inside the folder, and an empty one means that the name is refused and
  // no path comes back. The limit of 100 characters leaves out the added extension: 100 letters
  // pass although .img makes them 104. The name with a NUL is built with its length, as a plain
  // literal would end at "a"; it gets the same complaint as a slash.
  const struct {
    std::string typed, target, why;
  } cases[] = {
      {"card", "card.img", ""},
      {"  card  ", "card.img", ""},
      {"CARD.IMG", "CARD.IMG", ""},
      {"old", "", "That is its name already."},
      {".img", "", "Type a name."},
      {"   ", "", "Type a name."},
      {std::string(101, 'a'), "", "That name is too long."},
      {std::string(100, 'a'), std::string(100, 'a') + ".img", ""},
      {"a<b", "", "A name has none of < > : \" | ? *"},
      {"a?b", "", "A name has none of < > : \" | ? *"},
      {"a/b", "", slash},
      {"a\\b", "", slash},
      {std::string("a\0b", 3), "", slash},
      {".hidden", "", "A name does not begin with a dot."},
      {"taken", "", "A file called taken.img is there already."},
  };
  for (const auto& c : cases) {
    const auto [to, why] = renameTargetExt(card, c.typed, ".img");
    EXPECT_EQ(why, c.why) << c.typed;
    EXPECT_EQ(to, c.target.empty() ? "" : dir.Path() + "/" + c.target) << c.typed;
  }
  // The 19 characters before the first sign and the 13 of the seven signs with their spaces; the
  // escaped quote counts as one.
  EXPECT_EQ(std::string("A name has none of < > : \" | ? *").size(), 32u);
}

TEST(Question, RenamingNeverOverwritesAndKeepsTheFile) {
  test::TempDir dir{"question-rename"};
  const std::string a = dir.Write("a.img", std::string("a"));
  ASSERT_TRUE(renameFile(a, dir.Path() + "/b.img"));
  EXPECT_FALSE(std::filesystem::exists(a));
  // A second name of the same file is the same file: no complaint.
  std::filesystem::create_hard_link(dir.Path() + "/b.img", dir.Path() + "/c.img");
  EXPECT_EQ(renameTargetExt(dir.Path() + "/b.img", "c", ".img").second, "");
  // A dangling link counts as a file that is there.
  std::filesystem::create_symlink(dir.Path() + "/nowhere", dir.Path() + "/d.img");
  // An existence check that follows links would find nothing here, and the rename would then
  // replace the link itself.
  auto refused = renameFile(dir.Path() + "/b.img", dir.Path() + "/d.img");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "a file called d.img is there already");
  auto missing = renameFile(dir.Path() + "/none.img", dir.Path() + "/e.img");
  ASSERT_FALSE(missing);
  // The wanted text is the system's own wording for a missing file, so this line depends on the
  // platform.
  EXPECT_EQ(plainError(missing.error()), "No such file or directory");
}

TEST(Question, CopyNames) {
  // A number goes only when digits reach from the dash to the end of the stem: "card-" has none
  // and "x-2a" ends in a letter. In "-5" the dash is the first character, and cutting there would
  // leave an empty stem. The dot in the folder /a.b must not be taken for the start of an
  // extension.
  const std::pair<std::string, std::string> stems[] = {{"card-2.img", "card"},
                                                       {"card.img", "card"},
                                                       {"card-.img", "card-"},
                                                       {"-5.img", "-5"},
                                                       {"/a.b/next-card-12.img", "next-card"},
                                                       {"x-2a.img", "x-2a"},
                                                       {"plain", "plain"}};
  for (const auto& [path, stem] : stems) EXPECT_EQ(copyStem(path), stem) << path;
  test::TempDir dir{"question-free"};
  EXPECT_EQ(freeImageName(dir.Path(), "card", ".img"), dir.Path() + "/card.img");
  (void)dir.Write("card.img", std::string("1"));
  (void)dir.Write("card-2.img", std::string("2"));
  // The plain name counts as the first, so numbering starts at 2; with card.img and card-2.img
  // taken, 3 is the first free one.
  EXPECT_EQ(freeImageName(dir.Path(), "card", ".img"), dir.Path() + "/card-3.img");
}

TEST(Question, TextsOfEachKind) {
  const auto saidOf = [](cardQuestion q) {
    q.build();
    return q.said;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(saidOf({.kind = kAskRename, .path = "/c/card.img"}),
            (L{"Rename card.img", "Type the new name. .img is added if it is", "left out."}));
  EXPECT_EQ(saidOf({.kind = kAskConfirm, .path = "/c/a.img", .target = "/c/b.img"}),
            (L{"Rename a.img to b.img?", "What the card holds is not touched."}));
  // 280 << 20 is 280 times 1,048,576 bytes, which the question shows as 280 MB.
  const L plain = saidOf({.kind = kAskDelete, .path = "/c/next-card.img", .size = 280 << 20});
  const L standard = saidOf({.kind = kAskDelete, .path = "/c/next-card.img", .size = 280 << 20, .standard = true});
  EXPECT_EQ(plain.front(), "Delete next-card.img, 280 MB?");
  ASSERT_GT(standard.size(), plain.size());
  std::string extra;
  // The extra lines stand just before the closing prompt, so they begin at the index of the plain
  // question's last line and end before the last line of the standard one. Joining them keeps the
  // check apart from where the lines are wrapped.
  for (std::size_t i = plain.size() - 1; i < standard.size() - 1; i++)
    extra += (extra.empty() ? "" : " ") + standard[i];
  EXPECT_EQ(extra, "It is the standard system card. Make bootable, and every Next that boots NextZXOS, use it.");
  EXPECT_EQ(standard.back(), "Type DELETE, in capitals, and press Delete.");
  cardQuestion many{.kind = kAskReplace, .path = "/s/all.zip", .machines = 2, .incoming = 3};
  many.build();
  std::string joined;
  // Each line gets a space after it, the last one too, which is why the wanted text ends in a
  // space.
  for (const auto& l : many.said) joined += l + " ";
  EXPECT_EQ(joined,
            "Load all.zip? The 2 machines that are running now are going to be closed and replaced by its 3 "
            "machines. Whatever they hold that is not in a snapshot is lost. Type YES, in capitals, and press "
            "Load. ");
  cardQuestion one{.kind = kAskReplace, .path = "/s/all.zip", .machines = 1, .incoming = 1};
  one.build();
  // The words compared are 34 characters long; the rest of that row is left out, and a count of
  // one must give the singular without a digit or number word.
  EXPECT_EQ(one.said[1].substr(0, 34), "The machine that is running now is");
}

TEST(Question, AComplaintOfSeveralLinesIsDrawnRowByRow) {
  cardQuestion q{.kind = kAskRename,
                 .path = "/c/card.img",
                 .text = "x",
                 .why = "A long complaint that takes more than one line of the question to say in full."};
  q.build();
  // The indices point into said, so the complaint's rows can be looked up there by their exact
  // text.
  ASSERT_EQ(q.whyAt.size(), 2u);
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  q.draw(r, 1280, 800, th);
  std::vector<int> ys;
  for (const kovui::Call& c : r.Draws())
    if (c.c == th.DirText && (c.text == q.said[q.whyAt[0]] || c.text == q.said[q.whyAt[1]])) ys.push_back(c.y1);
  // Exactly two matches: a row drawn twice in that colour would fail here as well as a missing
  // one.
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_LT(ys[0], ys[1]);
  EXPECT_EQ(q.text, "x");
}

}  // namespace
}  // namespace tarvo
