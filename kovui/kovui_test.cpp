/*
 * Checks the kit's basic parts apart from the widgets: rectangles, themes, UTF-8 text helpers, the
 * recording renderer and the input queries. Most tests are tables of inputs and expected results.
 * The text tests use fixed cell sizes, so widths can be worked out by hand, and the renderer's own
 * test pins the recording and filtering that other tests of the kit build on.
 */
#include "kovui/kovui.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Rect;

TEST(Rect, ContainsIsHalfOpen) {
  // The right and bottom edges are outside: with 10 + 5 = 15, the point 14 is in and 15 is out.
  // Two rectangles that meet at an edge thus never both contain a point, and a zero or negative
  // width contains none.
  const struct {
    Rect r;
    int x, y;
    bool in;
  } cases[] = {
      {{10, 10, 5, 5}, 10, 10, true},  {{10, 10, 5, 5}, 14, 14, true}, {{10, 10, 5, 5}, 15, 12, false},
      {{10, 10, 5, 5}, 12, 15, false}, {{10, 10, 5, 5}, 9, 12, false}, {{0, 0, 0, 5}, 0, 0, false},
      {{0, 0, -3, 5}, -1, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r.Contains(c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST(Theme, LoadThemeByExactName) {
  EXPECT_EQ(kovui::LoadTheme("Light"), kovui::LightTheme());
  EXPECT_EQ(kovui::LoadTheme("Spectrum"), kovui::SpectrumTheme());
  // Matching is case-sensitive, and a name that is not known gives the dark theme instead of an
  // error.
  for (const char* n : {"Dark", "light", "", "Default", "SPECTRUM"})
    EXPECT_EQ(kovui::LoadTheme(n), kovui::DarkTheme()) << n;
  EXPECT_NE(kovui::DarkTheme(), kovui::LightTheme());
  EXPECT_NE(kovui::DarkTheme(), kovui::SpectrumTheme());
}

TEST(Theme, DefaultDiffersFromDarkInFiveFields) {
  kovui::Theme d = kovui::DefaultTheme();
  const kovui::Theme dark = kovui::DarkTheme();
  EXPECT_NE(d, dark);
  EXPECT_FALSE(d.ShowTeskLogo);
  // Once the five fields are copied over, equality proves that no other field differs. A new
  // difference between the two themes makes the last comparison fail until it is listed here.
  d.Panel = dark.Panel;
  d.SelFill = dark.SelFill;
  d.BarSelFill = dark.BarSelFill;
  d.Field = dark.Field;
  d.ShowTeskLogo = dark.ShowTeskLogo;
  EXPECT_EQ(d, dark);
  const kovui::Theme s = kovui::SpectrumTheme();
  EXPECT_EQ(s.ButtonHot, s.SelFill);
}

TEST(Text, DecodeRune) {
  // Malformed input gives U+FFFD with size 1, even when several bytes are wrong together. A caller
  // that removes size bytes a time therefore always moves on and picks up again at the next byte.
  const struct {
    std::string_view s;
    char32_t cp;
    int size;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},             // é
      {"\xE2\x82\xAC", 0x20AC, 3},       // €
      {"\xF0\x9F\x98\x80", 0x1F600, 4},  // emoji
      {"\xFF", 0xFFFD, 1},               // never a lead byte
      {"\x80", 0xFFFD, 1},               // stray continuation
      {"\xC0\xAF", 0xFFFD, 1},           // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},       // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},   // past U+10FFFF
      {"\xE2\x82", 0xFFFD, 1},           // cut short
  };
  for (const auto& c : cases) {
    kovui::Rune r = kovui::DecodeRune(c.s);
    EXPECT_EQ(r.cp, c.cp);
    EXPECT_EQ(r.size, c.size);
  }
  // The literal is split because a hex escape would otherwise take the b as a further digit. The
  // stray byte counts as one character: a, é, U+FFFD and b make 4.
  EXPECT_EQ(kovui::RuneCount("a\xC3\xA9\xFF"
                             "b"),
            4);
  EXPECT_EQ(kovui::EncodeRune(0x20AC), "\xE2\x82\xAC");
}

TEST(Text, FitTail) {
  kovui::RecordingRenderer r(8, 8);
  // The end of the text is kept and the front is dropped. At scale 2 a character takes 16 pixels,
  // so 33 pixels hold two, and the pixel left over is not used.
  const struct {
    std::string_view text;
    int scale, width;
    std::string want;
  } cases[] = {
      {"abc", 1, 24, "abc"},     // fits already
      {"abcdef", 1, 24, "def"},  // three cells
      {"abcdef", 2, 33, "ef"},   // 16 per cell
      {"abc", 1, 7, ""},         // less than one cell
      {"abc", 1, 0, ""},
      {"\xC3\xA9\xC3\xA9x", 1, 16, "\xC3\xA9x"},  // drops whole sequences
      {"\xFF\xC3\xA9", 1, 8, "\xC3\xA9"},         // a stray byte is one character
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::FitTail(r, c.text, c.scale, c.width), c.want) << c.text;
}

TEST(Text, WrapText) {
  using Lines = std::vector<std::string>;
  // Widths count characters. At 1 or 0 the text is left unwrapped, a word longer than the line is
  // cut at the width, and an empty text still gives one line that carries the prefix. The 7
  // characters of "abc def" fit a width of 7 exactly.
  const struct {
    std::string_view text;
    int width;
    std::string_view prefix;
    Lines want;
  } cases[] = {
      {"hello world foo", 8, "", {"hello", "world", "foo"}},
      {"hello world foo", 1, "", {"hello world foo"}},
      {"hello world foo", 0, "", {"hello world foo"}},
      {"", 8, "> ", {"> "}},
      {"abcdefghij", 4, "", {"abcd", "efgh", "ij"}},
      {"hello world foo", 8, "  ", {"  hello", "  world", "  foo"}},
      {"/usr/local/share/doc", 8, "", {"/usr/", "local/", "share/", "doc"}},  // "/" stays on its line
      {"ab  cd    ef", 4, "", {"ab", "cd", "ef"}},                            // spaces trimmed at cuts
      {"abc def", 7, "", {"abc def"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::WrapText(c.text, c.width, c.prefix), c.want) << c.text << "/" << c.width;
}

TEST(RecordingRenderer, RecordsInOrder) {
  kovui::RecordingRenderer r(6, 10);
  const kovui::Colour red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  r.Clip({1, 2, 3, 4});
  r.FillRect({0, 0, 5, 5}, red);
  EXPECT_EQ(r.LineHeight(2), 20);
  // Two characters of 6 pixels at scale 3 make 36; é counts once although it is two bytes.
  EXPECT_EQ(r.TextWidth("h\xC3\xA9", 3), 36);
  r.DrawText("hi", 7, 8, 2, blue);
  r.FillRectGradientV({0, 0, 1, 1}, red, blue);
  r.ClipEnd();
  using kovui::Op;
  std::vector<Op> ops;
  for (const auto& c : r.calls) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<Op>{Op::Clip, Op::FillRect, Op::LineHeight, Op::TextWidth, Op::DrawText,
                                  Op::FillRectGradientV, Op::ClipEnd}));
  // Seven calls were recorded, and Draws leaves out the two measurements, so DrawText is at index
  // 2.
  ASSERT_EQ(r.Draws().size(), 5u);
  EXPECT_EQ(r.Draws()[2], kovui::Call::DrawText("hi", 7, 8, 2, blue));
  EXPECT_EQ(r.Draws()[3], kovui::Call::FillRectGradientV({0, 0, 1, 1}, red, blue));
  EXPECT_EQ(r.Texts(), std::vector<std::string>{"hi"});
}

TEST(Input, Queries) {
  kovui::Input in;
  // A repeated key is still a plain yes from pressed, which tells whether a key came in this frame
  // and not how often.
  in.Keys = {kovui::Key::Tab, kovui::Key::Tab, kovui::Key::Escape};
  in.Shortcuts = {'c'};
  EXPECT_TRUE(in.pressed(kovui::Key::Tab));
  EXPECT_TRUE(in.pressed(kovui::Key::Escape));
  EXPECT_FALSE(in.pressed(kovui::Key::Enter));
  EXPECT_TRUE(in.ctrlChar('c'));
  EXPECT_FALSE(in.ctrlChar('v'));
}

}  // namespace
