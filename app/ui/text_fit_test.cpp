/*
 * Checks cutting and wrapping with a recording renderer, whose fixed character width lets each
 * wanted result be counted by hand. The cases gather at the edges: an exact fit, one pixel less,
 * widths below one character, and characters of several bytes.
 */
#include "app/ui/text_fit.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using Lines = std::vector<std::string>;

// Every measurement below is in 8-pixel cells at scale 1.
TEST(TextFit, ATextThatFitsComesBackUnchanged) {
  kovui::RecordingRenderer r;
  // "ten chars!" is exactly 80 pixels wide, so a text as wide as the limit still counts as
  // fitting.
  for (const std::string text : {"", "a  b", "one\ntwo", "ten chars!"}) {
    EXPECT_EQ(fitHead(r, text, 80, 1), text);
    EXPECT_EQ(fitTail(r, text, 80, 1), text);
    EXPECT_EQ(wrapToWidth(r, text, 80, 1), Lines{text});
  }
  EXPECT_EQ(wrapToWidth(r, "a rather long text  with\ttwo spaces", 0, 1),
            Lines{"a rather long text  with\ttwo spaces"});
  EXPECT_EQ(wrapToWidth(r, "a rather long text", -3, 1), Lines{"a rather long text"});
}

TEST(TextFit, WrappingJoinsWordsBySingleSpacesAndBreaksLongWords) {
  kovui::RecordingRenderer r;
  struct Case {
    std::string text;
    int cells;
    Lines want;
  };
  // Twenty letters in 8 cells give pieces of 8, 8 and 4. The last piece takes "ab" along, at 7
  // cells, but not "abcd", which would make 9. Spaces too wide for the line hold no word and give
  // no lines at all.
  const Case cases[] = {
      {"one  two\nthree\tfour", 9, {"one two", "three", "four"}},
      {"  lead and trail  ", 9, {"lead and", "trail"}},
      {"abcdefghijklmnopqrst", 8, {"abcdefgh", "ijklmnop", "qrst"}},
      {"abcdefghijklmnopqrst ab", 8, {"abcdefgh", "ijklmnop", "qrst ab"}},
      {"abcdefghijklmnopqrst abcd", 8, {"abcdefgh", "ijklmnop", "qrst", "abcd"}},
      {"ab abcdefghij", 8, {"ab", "abcdefgh", "ij"}},
      {"       ", 4, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapToWidth(r, c.text, c.cells * 8, 1), c.want) << c.text;
  // Narrower than one character: each character is a line of its own.
  EXPECT_EQ(wrapToWidth(r, "ab c", 4, 1), (Lines{"a", "b", "c"}));
  // Scale 2 doubles every width.
  EXPECT_EQ(wrapToWidth(r, "one two", 64, 2), (Lines{"one", "two"}));
}

TEST(TextFit, ShorteningKeepsTheStartOrTheEndWithTwoDots) {
  kovui::RecordingRenderer r;
  struct Case {
    int width;
    std::string head, tail;
  };
  // 79 pixels hold nine whole cells, two for the dots and seven for letters. From 23 down to 16
  // only the dots fit, and 15 is too narrow even for them.
  const Case cases[] = {
      {80, "abcdefghij", "abcdefghij"},
      {79, "abcdefg..", "..defghij"},
      {40, "abc..", "..hij"},
      {24, "a..", "..j"},
      {23, "..", ".."},
      {16, "..", ".."},
      {15, "", ""},
      {0, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitHead(r, "abcdefghij", c.width, 1), c.head) << c.width;
    EXPECT_EQ(fitTail(r, "abcdefghij", c.width, 1), c.tail) << c.width;
  }
}

TEST(TextFit, ManyByteCharactersAreCutWhole) {
  kovui::RecordingRenderer r;
  const std::string text = "\u00e9t\u00e9 \u4e2d\u6587\u00e9";  // "été 中文é": 7 characters, 13 bytes
  // Five cells hold three characters and the dots, however many bytes the characters take.
  EXPECT_EQ(fitHead(r, text, 40, 1), "\u00e9t\u00e9..");
  EXPECT_EQ(fitTail(r, text, 40, 1), "..\u4e2d\u6587\u00e9");
  EXPECT_EQ(wrapToWidth(r, "\u4e2d\u6587\u4e2d\u6587\u4e2d", 16, 1), (Lines{"\u4e2d\u6587", "\u4e2d\u6587", "\u4e2d"}));
}

}  // namespace
}  // namespace tarvo
