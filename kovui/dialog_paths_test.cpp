/*
 * Table-driven checks of the chooser's path functions, run on plain texts with no file system
 * behind them. Each test loops over rows of input and wanted result and streams the input into the
 * failure message. EXPECT_EQ carries on after a failure, so one run reports every row that is
 * wrong.
 */
#include "kovui/dialog_paths.hpp"

#include <gtest/gtest.h>

namespace kovui {
namespace {

TEST(NormalizePasted, Texts) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"file:///C:/A%20B", "C:/A B"},
      {"  \"/home/me/My Games/x.tap\"  ", "/home/me/My Games/x.tap"},
      {"' /tmp/a '", "/tmp/a"},
      {"\"", "\""},                               // one character: not a quoted text
      {"'/tmp/a\"", "'/tmp/a\""},                 // quotes that do not pair stay
      {"file://host/share/a%2Fb", "/share/a/b"},  // host part dropped
      {"file:///tmp/100%", "/tmp/100%"},          // malformed escape: left undecoded
      {"file:///tmp/%zz%20", "/tmp/%zz%20"},
      {"file://nohostpath", "nohostpath"},
      {"FILE:///tmp/a", "FILE:///tmp/a"},  // the scheme is matched as written
      {"\t\u00A0/tmp/x\n", "/tmp/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizePasted(c.in), c.want) << c.in;
}

// "/" gives an empty text because its only character is a trailing separator and is dropped first.
TEST(BaseOf, Paths) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"/games/jet.tap", "jet.tap"},
               {"/games/jet/", "jet"},
               {"C:\\games\\x.z80", "x.z80"},
               {"name", "name"},
               {"/", ""},
               {"a\\b/c", "c"}};
  for (const auto& c : cases) EXPECT_EQ(baseOf(c.in), c.want) << c.in;
}

// "C:" needs no separator after the colon to count as absolute, while "1:/x" fails on its digit.
TEST(IsAbsPath, Paths) {
  struct Case {
    const char* in;
    bool want;
  } cases[] = {{"/x", true},    {"\\x", true}, {"C:", true},   {"z:/x", true},
               {"1:/x", false}, {"x", false},  {"~/x", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isAbsPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace kovui
