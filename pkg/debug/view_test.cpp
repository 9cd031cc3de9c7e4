// The view's type words, stop operators, stop values and texts; the views
// over real memory and their stops in runs are tested with the machine's
// view (app/debugger).
#include "pkg/debug/view.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace debug {
namespace {

// Splits at blanks and drops empty pieces, so two blanks in a row part two words like one, and ""
// gives no words. At the last word find returns npos, which min turns into the line's size; i then
// becomes size + 1 and the loop ends.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  for (size_t i = 0; i < line.size();) {
    const size_t j = std::min(line.find(' ', i), line.size());
    if (j > i) out.emplace_back(line.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Each case starts from a default view (U8, Dec) with its own Len, so the columns show what the
// words changed and what they left alone.
TEST(ViewType, WordsSetKindBaseAndCountAndLeaveTheRest) {
  struct Case {
    const char* words;
    // Len before the parse. A bare "char" keeps a positive one (20 stays 20) and puts 8 in place
    // of 0 or -3.
    int startLen;
    ViewKind kind;
    ViewBase base;
    int len;
    const char* rest;  // joined by blanks, or the error
  };
  // Later words win over earlier ones: "u16 bin bcd byte in Stats" ends as a U8 in Bcd, and "in",
  // the first word that is no type word, ends the parse. Case is ignored, and a count outside 1 to
  // 64 is an error, not cut to the limit.
  const Case cases[] = {
      {"word hex as score", 0, ViewKind::U16, ViewBase::Hex, 0, "as score"},
      {"", 0, ViewKind::U8, ViewBase::Dec, 0, ""},
      {"HEX LONG", 0, ViewKind::U32, ViewBase::Hex, 0, ""},
      {"u16 bin bcd byte in Stats", 0, ViewKind::U8, ViewBase::Bcd, 0, "in Stats"},
      {"cstr", 0, ViewKind::Asciiz, ViewBase::Dec, 0, ""},
      {"pstr decimal", 0, ViewKind::Pascal, ViewBase::Dec, 0, ""},
      {"char 12", 0, ViewKind::Char, ViewBase::Dec, 12, ""},
      {"chars 64 as name", 0, ViewKind::Char, ViewBase::Dec, 64, "as name"},
      {"char as name", 0, ViewKind::Char, ViewBase::Dec, 8, "as name"},
      {"char hexa", 20, ViewKind::Char, ViewBase::Hex, 20, ""},
      {"char", -3, ViewKind::Char, ViewBase::Dec, 8, ""},
      {"char 0", 0, ViewKind::U8, ViewBase::Dec, 0, "char 0: want 1 to 64 characters"},
      {"char 65", 0, ViewKind::U8, ViewBase::Dec, 0, "char 65: want 1 to 64 characters"},
      {"char -1", 0, ViewKind::U8, ViewBase::Dec, 0, "char -1: want 1 to 64 characters"},
      {"binary u16 as", 0, ViewKind::U16, ViewBase::Bin, 0, "as"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    View v{.Len = c.startLen};
    const std::vector<std::string> w = words(c.words);
    auto rest = ParseViewType(w, v);
    // For an error only the message is compared; the kind, base and length columns of such a case
    // are not looked at. A case that fails unexpectedly shows up here too, as its message differs
    // from the expected rest.
    if (!rest) {
      EXPECT_EQ(rest.error().Message(), c.rest);
      continue;
    }
    std::string joined;
    for (const std::string& s : *rest) joined += (joined.empty() ? "" : " ") + s;
    EXPECT_EQ(joined, c.rest);
    EXPECT_EQ(v.Kind, c.kind);
    EXPECT_EQ(v.Base, c.base);
    EXPECT_EQ(v.Len, c.len);
  }
}

// Words match whole and in any case: "=>" and "===" are no operators. The empty word gives
// nothing, although "" is also the text of StopOp::None, so a missing operator cannot be read as
// "no stop".
TEST(ViewType, StopOperatorWords) {
  const std::pair<const char*, std::optional<StopOp>> cases[] = {
      {"==", StopOp::Eq},
      {"=", StopOp::Eq},
      {"EQ", StopOp::Eq},
      {"!=", StopOp::Ne},
      {"<>", StopOp::Ne},
      {"ne", StopOp::Ne},
      {"<", StopOp::Lt},
      {"lt", StopOp::Lt},
      {">", StopOp::Gt},
      {"Gt", StopOp::Gt},
      {"<=", StopOp::Le},
      {"le", StopOp::Le},
      {">=", StopOp::Ge},
      {"ge", StopOp::Ge},
      {"changes", StopOp::Changes},
      {"CHANGED", StopOp::Changes},
      {"change", StopOp::Changes},
      {"=>", std::nullopt},
      {"", std::nullopt},
      {"===", std::nullopt},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(ParseStopOp(word), want) << word;
}

// A prefix wins over the view's base: "#99" is 99 in a hex view and "$100" is 256 in a decimal
// one. Two limits apply in turn. Digits beyond 32 bits are not a number at all (hex 100000000),
// while 65536 is read and then refused by the width of a U16. A text view has no width, so it
// takes 70000.
TEST(ViewType, StopValuesByKindAndBase) {
  struct Case {
    ViewKind kind;
    ViewBase base;
    const char* text;
    const char* want;  // the value in decimal, or the error
  };
  // A Bcd value is written and kept as plain decimal: "1234" gives 1234, not 0x1234, which is
  // 4660.
  const Case cases[] = {
      {ViewKind::U8, ViewBase::Dec, "255", "255"},
      {ViewKind::U8, ViewBase::Dec, "256", "256 does not fit in 8 bits"},
      {ViewKind::U32, ViewBase::Dec, "0xFFFFFFFF", "4294967295"},
      {ViewKind::U32, ViewBase::Hex, "100000000", "\"100000000\" is not a number in base 16"},
      {ViewKind::U16, ViewBase::Dec, "$100", "256"},
      {ViewKind::U16, ViewBase::Dec, "65536", "65536 does not fit in 16 bits"},
      {ViewKind::U16, ViewBase::Hex, "ff", "255"},
      {ViewKind::U8, ViewBase::Bin, "101", "5"},
      {ViewKind::U8, ViewBase::Bin, "102", "\"102\" is not a number in base 2"},
      {ViewKind::U8, ViewBase::Hex, "#99", "99"},
      {ViewKind::U8, ViewBase::Dec, "%11", "3"},
      {ViewKind::U16, ViewBase::Bcd, "1234", "1234"},
      {ViewKind::U8, ViewBase::Dec, "$", "\"$\" is not a number in base 16"},
      {ViewKind::U8, ViewBase::Dec, "-1", "\"-1\" is not a number in base 10"},
      {ViewKind::U8, ViewBase::Dec, "", "\"\" is not a number in base 10"},
      {ViewKind::Asciiz, ViewBase::Dec, "70000", "70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const View v{.Kind = c.kind, .Base = c.base};
    auto n = v.ParseNumber(c.text);
    // Value and error are both turned into text, so one column serves for either outcome.
    EXPECT_EQ(n ? std::to_string(*n) : n.error().Message(), c.want);
  }
}

// Numbers are padded to the width of the view: 0x10 in a U32 hex view is "$00000010", and 99 in a
// U16 Bcd view is "0099". "changes" shows no value, even when one is stored.
TEST(ViewType, TypeAndStopTexts) {
  struct Case {
    View view;
    const char* type;
    const char* stop;
  };
  // Builds a condition that was never tested. No memory is needed, as the type and stop texts come
  // from the view's fields alone.
  const auto stop = [](StopOp op, u32 value, std::string text = {}) {
    return Condition{StopCond{op, value, std::move(text)}};
  };
  // A text view shows the stop's Text and leaves out its Value, so Gt with 4 prints an empty
  // string in quotes. The tab in the stop text is shown as a dot, and a Len of 100 as 64.
  const Case cases[] = {
      {View{.Stop = stop(StopOp::Eq, 10)}, "u8 dec", "== 10"},
      {View{.Base = ViewBase::Hex, .Stop = stop(StopOp::Ne, 0xFF)}, "u8 hex", "!= $FF"},
      {View{.Base = ViewBase::Bin, .Stop = stop(StopOp::Ge, 1)}, "u8 bin", ">= %00000001"},
      {View{.Kind = ViewKind::U16, .Base = ViewBase::Bcd, .Stop = stop(StopOp::Lt, 99)}, "u16 bcd", "< 0099"},
      {View{.Kind = ViewKind::U32, .Base = ViewBase::Hex, .Stop = stop(StopOp::Le, 0x10)}, "u32 hex", "<= $00000010"},
      {View{.Kind = ViewKind::U16, .Stop = stop(StopOp::Changes, 3)}, "u16 dec", "changes"},
      {View{.Kind = ViewKind::Asciiz}, "asciiz", ""},
      {View{.Kind = ViewKind::Pascal, .Stop = stop(StopOp::Eq, 0, "GAME\tOVER")}, "pascal", "== \"GAME.OVER\""},
      {View{.Kind = ViewKind::Char, .Len = 100, .Stop = stop(StopOp::Gt, 4)}, "char 64", "> \"\""},
      {View{.Kind = ViewKind::Char}, "char 8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.view.TypeString(), c.type);
    EXPECT_EQ(c.view.StopString(), c.stop);
  }
}

// Size is 0 for the text kinds, so code that needs the bytes to keep inside a page has to ask
// Extent. For a char view Extent follows the effective length: 8 for Len 0, 64 for Len 99.
TEST(ViewType, SizesAndExtents) {
  struct Case {
    View view;
    int size, extent;
  };
  const Case cases[] = {
      {View{.Kind = ViewKind::U8}, 1, 1},
      {View{.Kind = ViewKind::U16}, 2, 2},
      {View{.Kind = ViewKind::U32}, 4, 4},
      {View{.Kind = ViewKind::Asciiz}, 0, 1},
      {View{.Kind = ViewKind::Pascal}, 0, 1},
      {View{.Kind = ViewKind::Char}, 0, 8},
      {View{.Kind = ViewKind::Char, .Len = 3}, 0, 3},
      {View{.Kind = ViewKind::Char, .Len = 99}, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view.TypeString());
    EXPECT_EQ(c.view.Size(), c.size);
    EXPECT_EQ(c.view.Extent(), c.extent);
  }
}

}  // namespace
}  // namespace debug
