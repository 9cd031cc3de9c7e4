/*
 * Checks how dialog text is shortened, wrapped and stacked, and when a popup casts its shadow, by
 * drawing into a RecordingRenderer and comparing the calls it kept. Text measures 8 pixels a
 * character there at scale 1, so a width of 80 holds ten characters. Recorded calls pile up until
 * Reset(), so a test that starts a new scene on the same recorder clears it first.
 */
#include "app/ui/dialog_head.hpp"

#include <gtest/gtest.h>

#include "app/ui/text_fit.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using kovui::Call;
using kovui::Op;

struct FitCase {
  std::string line;
  int width;  // in 8-pixel cells at scale 1
  std::string want;
};

// The mark ".." takes two cells of the width. At 14 cells the folder line therefore keeps its last
// 12 characters, while the "## Machine" line at 12 keeps its first 10. One cell has no room even
// for the mark, so the result is empty.
TEST(DialogHead, LinesKeepTheirStartOrAFoldersEnd) {
  kovui::RecordingRenderer r;
  const FitCase cases[] = {
      {"Folder: /home/user/tapes", 14, "..e/user/tapes"},
      {"Folder: /home/user/tapes", 24, "Folder: /home/user/tapes"},
      {"## Machine 12 of the deck", 12, "## Machine.."},
      {"Tapes", 5, "Tapes"},
      {"Tapes", 1, ""},
      {"Folder: /a", 2, ".."},
  };
  for (const FitCase& c : cases) EXPECT_EQ(fitDialogLine(r, c.line, c.width * 8, 1), c.want) << c.line;
}

TEST(DialogHead, HeadDrawsEachLineAStepApart) {
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  // An empty head draws nothing and hands back the y it was given, so what follows moves up to 10.
  EXPECT_EQ(drawDialogHead(r, {}, 4, 10, 80, 1, 12, th), 10);
  EXPECT_TRUE(r.Draws().empty());
  // Two lines at a step of 12 from y 10 give 10 + 2 * 12 = 34, the y below the head. The width of
  // 96 is 12 cells, so the folder line is cut and the 9-character one is not.
  EXPECT_EQ(drawDialogHead(r, {"Folder: /very/long/path/x", "Free: 12K"}, 4, 10, 96, 1, 12, th), 34);
  const std::vector<std::string> texts = r.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "..ong/path/x");
  EXPECT_EQ(texts[1], "Free: 12K");
}

TEST(DialogHead, WrappedTextIsCutAfterNLines) {
  kovui::RecordingRenderer r;
  const kovui::Colour c{1, 2, 3, 255};
  // Five lines of at most 10 cells.
  EXPECT_EQ(drawWrapped(r, "one two three four five six seven eight nine ten", 0, 0, 80, 1, 9, 3, c), 3);
  std::vector<std::string> drawn;
  for (const Call& k : r.Draws()) drawn.push_back(k.text + "@" + std::to_string(k.y1));
  // The step of 9 puts the lines at y 0, 9 and 18. "five six" fills 8 of the 10 cells, which
  // leaves room for ".." but not for " ...".
  EXPECT_EQ(drawn, (std::vector<std::string>{"one two@0", "three four@9", "five six..@18"}));

  r.Reset();
  // In 6 cells no two words share a line, and "cccc" with its mark fills the third line exactly.
  EXPECT_EQ(drawWrapped(r, "aaaa bbbb cccc dddd eeee", 0, 0, 48, 1, 9, 3, c), 3);
  drawn.clear();
  for (const Call& k : r.Draws()) drawn.push_back(k.text);
  EXPECT_EQ(drawn, (std::vector<std::string>{"aaaa", "bbbb", "cccc.."}));

  // Room for the mark: the cut line ends in " ...".
  r.Reset();
  // "cc ddddddd" needs 10 cells and the width has 9, so the text runs to a third line and the
  // second is cut.
  EXPECT_EQ(drawWrapped(r, "aaaa bbbb cc ddddddd", 0, 0, 72, 1, 9, 2, c), 2);
  drawn.clear();
  for (const Call& k : r.Draws()) drawn.push_back(k.text);
  EXPECT_EQ(drawn, (std::vector<std::string>{"aaaa bbbb", "cc ..."}));

  r.Reset();
  // The result counts the lines drawn, here 2, and not the limit of 3; text that fits the limit
  // gets no mark.
  EXPECT_EQ(drawWrapped(r, "short text here", 0, 0, 80, 1, 9, 3, c), 2);
  drawn.clear();
  for (const Call& k : r.Draws()) drawn.push_back(k.text);
  EXPECT_EQ(drawn, (std::vector<std::string>{"short text", "here"}));
}

TEST(TextFit, WrapBreaksLongWords) {
  kovui::RecordingRenderer r;
  // Four cells a line: the ten-letter word splits 4, 4 and 2, and "ij xy" would need 5 cells, so
  // "xy" starts its own line.
  EXPECT_EQ(wrapToWidth(r, "abcdefghij xy", 32, 1), (std::vector<std::string>{"abcd", "efgh", "ij", "xy"}));
  // A width of 0 leaves the text in one piece.
  EXPECT_EQ(wrapToWidth(r, "fits", 0, 1), std::vector<std::string>{"fits"});
}

TEST(PopupShadow, OnlyPanelFillsBelowTheBarCastTheShadow) {
  kovui::RecordingRenderer rec;
  // The two colours differ only in alpha, 255 against 254, so the test fails if the alpha is left
  // out of the match.
  const kovui::Colour panel{40, 40, 48, 255}, other{40, 40, 48, 254};
  std::vector<kovui::Rect> shadows;
  popupShadowRenderer r(rec, panel, true, 0, [&](float x, float y, float w, float h) {
    shadows.push_back({int(x), int(y), int(w), int(h)});
  });
  r.FillRect({0, 0, 960, 24}, panel);       // the bar's own strip
  r.StrokeRect({0, 23, 960, 1}, other, 1);  // its bottom line
  // Once the bottom line at y 23 is drawn the bar is over, and popups start at row 24. The bar's
  // own strip has the panel colour too, yet it must cast no shadow.
  EXPECT_FALSE(r.inBar);
  EXPECT_EQ(r.top, 24);
  r.FillRect({10, 24, 100, 80}, panel);
  r.FillRect({12, 30, 90, 10}, other);
  EXPECT_EQ(shadows, (std::vector<kovui::Rect>{{10, 24, 100, 80}}));
  const std::vector<Call> d = rec.Draws();
  ASSERT_GE(d.size(), 5u);
  // Calls 0 and 1 are the bar's. The shadow comes before the panel's fill, so the panel covers it,
  // and the clip from y 24 keeps it off the bar. The callback draws nothing into rec, so the
  // clip's start and end stand side by side.
  EXPECT_EQ(d[2], Call::Clip({0, 24, 16384, 16384}));
  EXPECT_EQ(d[3], Call::ClipEnd());
  EXPECT_EQ(d[4], Call::FillRect({10, 24, 100, 80}, panel));
}

TEST(PopupShadow, APopupAtTheTopCastsNoShadowOntoTheBar) {
  kovui::RecordingRenderer rec;
  const kovui::Colour panel{40, 40, 48, 255};
  int calls = 0;
  popupShadowRenderer r(rec, panel, false, 24, [&](float, float, float, float) { ++calls; });
  r.FillRect({700, 0, 200, 300}, panel);
  EXPECT_EQ(calls, 1);
  // The panel starts at y 0, but the clip still starts at 24: the limit comes from the bar and not
  // from the popup.
  EXPECT_EQ(rec.Draws().front(), Call::Clip({0, 24, 16384, 16384}));
  // Without a callback there is no shadow and no clip, just the fill passed on.
  popupShadowRenderer none(rec, panel, false, 24, nullptr);
  rec.Reset();
  none.FillRect({700, 0, 200, 300}, panel);
  EXPECT_EQ(rec.Draws(), std::vector<Call>{Call::FillRect({700, 0, 200, 300}, panel)});
}

}  // namespace
}  // namespace tarvo
