/*
 * Tests option parsing from the outside: command lines go into Parse, and the results are read
 * back from the bound variables, from Given() or from the error. The table rows that go through
 * Parse each get a fresh fixture, so nothing one row wrote reaches the next. The integer and
 * on/off parsers are also called directly, and the usage text is compared whole.
 */
#include "app/cli/flagset.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Every member but noaudio starts at a value other than the default the fixture declares (scale is
// 0 against 2, brk false against true), so a declaration that did not write its default would show
// in the rows without arguments.
struct values {
  std::string model;
  i64 scale = 0;
  bool noaudio = false;
  bool brk = false;
  std::string dzrp;
};

// v comes before fs because members are destroyed in reverse order: the set holds pointers into v,
// so v has to go last.
struct fixture {
  values v;
  FlagSet fs{"prog"};
  fixture() {
    fs.String(&v.model, "model", "48k", "Model");
    fs.Int(&v.scale, "scale", 2, "Zoom");
    fs.Bool(&v.noaudio, "noaudio", false, "No sound");
    fs.Bool(&v.brk, "break", true, "Hold");
    fs.Switch(&v.dzrp, "dzrp", "off", "Serve");
  }
};

TEST(FlagSet, ParsesTheCommandLineSyntax) {
  struct Case {
    std::vector<std::string> args;
    std::string model;
    i64 scale;
    bool noaudio, brk;
    std::set<std::string> given;
  };
  // After "-noaudio", the argument "false" is not taken as a value: it is the first non-option, so
  // noaudio stays on, parsing ends and -model=x is never read. A text option does the opposite and
  // takes "-scale=3" as its value, dash and all.
  const Case cases[] = {
      {{}, "48k", 2, false, true, {}},
      {{"--model", "128k"}, "128k", 2, false, true, {"model"}},
      {{"-model=plus3"}, "plus3", 2, false, true, {"model"}},
      {{"-model=48k"}, "48k", 2, false, true, {"model"}},
      {{"-model=a=b"}, "a=b", 2, false, true, {"model"}},
      {{"-model="}, "", 2, false, true, {"model"}},
      {{"-model", "-scale=3"}, "-scale=3", 2, false, true, {"model"}},
      {{"-model=a", "--model=b"}, "b", 2, false, true, {"model"}},
      {{"-noaudio", "false", "-model=x"}, "48k", 2, true, true, {"noaudio"}},
      {{"-noaudio=F", "-break=0"}, "48k", 2, false, false, {"noaudio", "break"}},
      {{"game.tap", "-model=x"}, "48k", 2, false, true, {}},
      {{"-", "-model=x"}, "48k", 2, false, true, {}},
      {{"-scale=4", "--", "-model=x"}, "48k", 4, false, true, {"scale"}},
      {{"-scale", "0x1F"}, "48k", 31, false, true, {"scale"}},
      {{"-scale=-0b101"}, "48k", -5, false, true, {"scale"}},
      {{"-scale=010"}, "48k", 8, false, true, {"scale"}},
      {{"-scale=0o17"}, "48k", 15, false, true, {"scale"}},
      {{"-scale=1_000"}, "48k", 1000, false, true, {"scale"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fixture f;
    ASSERT_TRUE(f.fs.Parse(c.args).has_value());
    EXPECT_EQ(f.v.model, c.model);
    EXPECT_EQ(f.v.scale, c.scale);
    EXPECT_EQ(f.v.noaudio, c.noaudio);
    EXPECT_EQ(f.v.brk, c.brk);
    EXPECT_EQ(f.fs.Given(), c.given);
  }
}

// A switch alone, last or before another option, means on; otherwise it
// takes its value as a text option does, which its user then checks.
TEST(FlagSet, ASwitchAloneMeansOn) {
  struct Case {
    std::vector<std::string> args;
    std::string dzrp;
    i64 scale;
    std::set<std::string> given;
  };
  // The "--" after a bare -dzrp is not its value but still ends parsing, so scale stays 2 in that
  // row. "yes" and "OFF" come back exactly as typed.
  const Case cases[] = {
      {{}, "off", 2, {}},
      {{"-dzrp"}, "on", 2, {"dzrp"}},
      {{"-dzrp", "-scale", "3"}, "on", 3, {"dzrp", "scale"}},
      {{"--dzrp", "--", "-scale=3"}, "on", 2, {"dzrp"}},
      {{"-dzrp", "off", "-scale=3"}, "off", 3, {"dzrp", "scale"}},
      {{"-dzrp=off", "-scale=3"}, "off", 3, {"dzrp", "scale"}},
      {{"-dzrp=", "-scale=3"}, "", 3, {"dzrp", "scale"}},
      {{"-dzrp", "yes"}, "yes", 2, {"dzrp"}},
      {{"-dzrp=on", "-dzrp", "OFF"}, "OFF", 2, {"dzrp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fixture f;
    ASSERT_TRUE(f.fs.Parse(c.args).has_value());
    EXPECT_EQ(f.v.dzrp, c.dzrp);
    EXPECT_EQ(f.v.scale, c.scale);
    EXPECT_EQ(f.fs.Given(), c.given);
  }
}

TEST(FlagSet, ReportsUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Messages name the option with one dash even when two were typed ("--scale" gives "-scale"),
  // while bad syntax repeats the argument as typed.
  const Case cases[] = {
      {{"-nosuch"}, "flag provided but not defined: -nosuch"},
      {{"-Model=48k"}, "flag provided but not defined: -Model"},
      {{"-scale=2", "-model"}, "flag needs an argument: -model"},
      {{"--scale"}, "flag needs an argument: -scale"},
      {{"-scale=two"}, "invalid value \"two\" for flag -scale: parse error"},
      {{"-scale", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -scale: value out of range"},
      {{"-noaudio=maybe"}, "invalid boolean value \"maybe\" for -noaudio: parse error"},
      {{"-noaudio="}, "invalid boolean value \"\" for -noaudio: parse error"},
      {{"---model=48k"}, "bad flag syntax: ---model=48k"},
      {{"-=48k"}, "bad flag syntax: -=48k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    fixture f;
    auto r = f.fs.Parse(c.args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.err);
    EXPECT_FALSE(Is(r.error(), ErrHelp));
  }
  // The fixture declares neither h nor help, which is what makes these requests for help; a value,
  // as in -help=1, changes nothing.
  for (const char* help : {"-h", "--help", "-help=1"}) {
    fixture f;
    auto r = f.fs.Parse(std::vector<std::string>{help});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), ErrHelp)) << help;
  }
}

TEST(FlagSet, IntegersAndSwitchWords) {
  struct IntCase {
    std::string_view in;
    std::optional<i64> want;  // none: "parse error" or "value out of range"
    std::string_view err;
  };
  // 0777 is octal: 7*64 + 7*8 + 7 = 511. The lowest i64 has a magnitude one above the highest, so
  // -9223372036854775808 parses while the same digits without the sign are out of range.
  const IntCase ints[] = {
      {"0", 0, ""},
      {"-12", -12, ""},
      {"+7", 7, ""},
      {"0X7fff", 0x7fff, ""},
      {"0b11", 3, ""},
      {"0B11", 3, ""},
      {"0777", 511, ""},
      {"0x_1F", 31, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"", {}, "parse error"},
      {"-", {}, "parse error"},
      {"0x", {}, "parse error"},
      {"08", {}, "parse error"},
      {"1__0", {}, "parse error"},
      {"10_", {}, "parse error"},
      {"0b2", {}, "parse error"},
      {" 1", {}, "parse error"},
      {"9223372036854775808", {}, "value out of range"},
      {"0x10000000000000000", {}, "value out of range"},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.in);
    auto r = parseOptionInt(c.in);
    if (c.want) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
  for (std::string_view on : {"1", "t", "T", "true", "TRUE", "True", "tRUE", "on", "ON", "On"})
    EXPECT_EQ(parseOptionBool(on), true) << on;
  for (std::string_view off : {"0", "f", "F", "false", "FALSE", "False", "off", "OFF", "oFf"})
    EXPECT_EQ(parseOptionBool(off), false) << off;
  for (std::string_view bad : {"", "yes", "no", "onn", "of", "2"})
    EXPECT_FALSE(parseOptionBool(bad).has_value()) << bad;
}

TEST(FlagSet, UsageListsOptionsInNameOrderWithTheirDefaults) {
  fixture f;
  std::string empty;
  f.fs.String(&empty, "audio", "", "Back end");
  // audio is declared last yet listed first. A default of "" or false is left out; text defaults
  // are quoted, the others are not.
  EXPECT_EQ(f.fs.Usage(),
            "Usage of prog:\n"
            "  -audio string\n    \tBack end\n"
            "  -break\n    \tHold (default true)\n"
            "  -dzrp string\n    \tServe (default \"off\")\n"
            "  -model string\n    \tModel (default \"48k\")\n"
            "  -noaudio\n    \tNo sound\n"
            "  -scale int\n    \tZoom (default 2)\n");
}

}  // namespace
}  // namespace tarvo
