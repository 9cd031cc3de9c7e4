/*
 * Checks the script reader from text to run order by comparing compact strings. Tables of cases go
 * through parseScript, parseOffset or textArgument; describe flattens a parsed script so that
 * order, frames, line numbers and arguments are compared at once. Failures are compared by their
 * full message, so a change of wording in the reader breaks these tests. One test writes a real
 * file in a temporary folder to cover the path through ParseScriptFile.
 */
#include "app/scripts/script.hpp"

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// "verb@frame:line args" for each action, in run order.
std::string describe(const Script& s) {
  std::string out;
  for (const Action& a : s.Actions) {
    out += fmt::format("{}@{}:{}", a.Verb, a.Frame, a.Line);
    // A space goes before each argument, so an action without arguments ends right after its line
    // number, as in "wait-boot@0:1".
    for (const auto& w : a.Args) out += " " + w;
    out += "\n";
  }
  return out;
}

TEST(ScriptReader, FilesReadAsTheirActions) {
  struct Case {
    std::string text, want;
  };
  // A "#" starts a comment just at the head of a line, after blanks; behind a verb it is an
  // argument like the others. Words are split at runs of blanks, so the two spaces inside the
  // quotes come back as one. A barrier may carry an offset, which is kept.
  const Case cases[] = {
      {"# only a comment\n\n   \n# another\n", ""},
      {"   # indented comment\n10 shot\n", "shot@10:2\n"},
      {"10 shot # note\n", "shot@10:1 # note\n"},
      {"WAIT-BOOT\n", "wait-boot@0:1\n"},
      {"100 Shot Title zoom=2\n", "shot@100:1 Title zoom=2\n"},
      {"100 wait-boot\n", "wait-boot@100:1\n"},
      {"wait-screen 23 \"a  b\"\n", "wait-screen@0:1 23 \"a b\"\n"},
      // Timed lines sort by offset, stably; barriers keep their places.
      {"200 shot a\n100 shot b\n100 shot c\n", "shot@100:2 b\nshot@100:3 c\nshot@200:1 a\n"},
      {"50 shot a\nwait-boot\n0 shot b\n10 shot c\n5 shot d\n",
       "shot@50:1 a\nwait-boot@0:2\nshot@0:3 b\nshot@5:5 d\nshot@10:4 c\n"},
      // CR LF reads as LF, the last line needs no line end, comments count.
      {"# c\r\n\r\n2s quit\r\n1 type LOAD \"\"", "type@1:4 LOAD \"\"\nquit@100:3\n"},
  };
  for (const auto& c : cases) {
    auto s = parseScript(c.text, "s.kov");
    // ASSERT leaves the test here on a failure, because *s below needs a value.
    ASSERT_TRUE(s) << c.text << ": " << s.error().Message();
    EXPECT_EQ(describe(*s), c.want) << c.text;
  }
}

// The tail of the message for a first word that cannot be read as an offset. A negative offset is
// a readable time and goes without it.
const std::string kShape =
    "a line is '<offset> <verb> [args...]' with the time first (as in '2s shot'), or a wait with no time "
    "(wait-boot, wait-screen, wait-attr, wait-mem, wait-tape-done, wait-stop or gif) and its arguments";

TEST(ScriptReader, BadLinesStopTheReading) {
  struct Case {
    std::string text, want;
  };
  // The line quoted in a message keeps its outer blanks but loses its CR, and an unknown verb is
  // quoted as written, not in lower case. The line that is too long is the fourth, as the two
  // empty ones count.
  const Case cases[] = {
      {"100\n", "s.kov:1: expected '<offset> <verb> [args...]', got \"100\""},
      {"# c\n  hello  \r\n", "s.kov:2: expected '<offset> <verb> [args...]', got \"  hello  \""},
      {"-1 shot\n", "s.kov:1: negative offset \"-1\""},
      // A first word that is no time says what a line looks like.
      {"5x shot\n", "s.kov:1: invalid offset \"5x\": " + kShape},
      {"ms shot\n", "s.kov:1: invalid offset \"ms\": " + kShape},
      {"abc wait-boot\n", "s.kov:1: invalid offset \"abc\": " + kShape},
      {"# pause\nwait 1s\n", "s.kov:2: invalid offset \"wait\": " + kShape},
      {"shot 10\n", "s.kov:1: invalid offset \"shot\": " + kShape},
      {"1 shot\n3 jump\n", "s.kov:2: unknown verb \"jump\""},
      {"3 Jump\n", "s.kov:1: unknown verb \"Jump\""},
      {"\n\n1 shot\n" + std::string(kMaxScriptLine + 1, 'x') + "\n",
       "s.kov: read error: line 4 is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    auto s = parseScript(c.text, "s.kov");
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().Message(), c.want);
  }
  // A line of exactly the limit is read.
  EXPECT_TRUE(parseScript("1 type " + std::string(kMaxScriptLine - 7, 'x'), "s.kov"));
}

TEST(ScriptReader, FileReadOrItsSystemError) {
  test::TempDir dir("script");
  const std::string path = dir.Write("s.kov", "0 shot\nwait-boot\n5 quit\n");
  auto s = ParseScriptFile(path);
  ASSERT_TRUE(s) << s.error().Message();
  // The barrier counts as an action, so three lines give three.
  EXPECT_EQ(s->Actions.size(), 3u);
  auto missing = ParseScriptFile(dir.Path() + "/none.kov");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.Path() + "/none.kov: no such file or directory");
}

TEST(ScriptReader, OffsetsInUnits) {
  struct Case {
    std::string word;
    i64 frames;
  };
  // At 50 frames to the second a frame lasts 20 ms: 30ms is 1.5 frames and rounds to 2, 10ms is
  // 0.5 and rounds to 1, 9ms is 0.45 and rounds to 0.
  const Case cases[] = {{"100", 100}, {"100f", 100}, {"100F", 100}, {"2s", 100},   {"1.5s", 75},  {"30ms", 2},
                        {"10ms", 1},  {"9ms", 0},    {"0.7", 1},    {"+3", 3},     {"2.5e1", 25}, {".5", 1},
                        {" 4 ", 4},   {"0.5s", 25},  {"1e3ms", 50}, {"1500MS", 75}};
  for (const auto& c : cases) {
    auto f = parseOffset(c.word);
    ASSERT_TRUE(f) << c.word << ": " << f.error().Message();
    EXPECT_EQ(*f, c.frames) << c.word;
  }
  // 1e400 does not fit a double, while 1e300 and 1e30s do but lie far outside i64; they must be
  // refused before the conversion to an integer.
  const std::pair<std::string, std::string> bad[] = {
      {"-1", "negative offset \"-1\""},      {"-0.5s", "negative offset \"-0.5s\""},
      {"5x", "invalid offset \"5x\""},       {"ms", "invalid offset \"ms\""},
      {"", "invalid offset \"\""},           {"inf", "invalid offset \"inf\""},
      {"nan", "invalid offset \"nan\""},     {"1e400", "invalid offset \"1e400\""},
      {"1e30s", "invalid offset \"1e30s\""}, {"0x10", "invalid offset \"0x10\""},
      {"1..2", "invalid offset \"1..2\""},   {"s", "invalid offset \"s\""},
      {"+-3", "invalid offset \"+-3\""},     {"1e300", "invalid offset \"1e300\""},
      {"-2s", "negative offset \"-2s\""},
  };
  for (const auto& [word, want] : bad) {
    auto f = parseOffset(word);
    ASSERT_FALSE(f) << word;
    EXPECT_EQ(f.error().Message(), want);
  }
}

TEST(ScriptReader, TextArgumentsJoinAndUnquote) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  // Quotes go just when they enclose the joined text and a blank stands between them: "hello"
  // keeps its own, and in the last case the closing quote is not the final character.
  const Case cases[] = {
      {{"\"hello\""}, "\"hello\""},
      {{"\"hello", "world\""}, "hello world"},
      {{"LOAD", "\"\""}, "LOAD \"\""},
      {{"two", "words"}, "two words"},
      {{"\""}, "\""},
      {{"\"\""}, "\"\""},
      {{"\"a", "b\"", "c"}, "\"a b\" c"},
  };
  for (const auto& c : cases) EXPECT_EQ(textArgument(c.words), c.want) << c.want;
  EXPECT_EQ(unquote("\"a\tb\""), "a\tb");
  // The lengths pin down whether the quotes are counted: 5 letters and 2 quotes make 7, while
  // "hello world" without its quotes makes 11.
  EXPECT_EQ(textArgument(std::vector<std::string>{"\"hello\""}).size(), 7u);
  EXPECT_EQ(textArgument(std::vector<std::string>{"\"hello", "world\""}).size(), 11u);
  // LOAD and two quotes stay as written, the quotes included.
  EXPECT_EQ(textArgument(std::vector<std::string>{"LOAD\"\""}).size(), 6u);
}

}  // namespace
}  // namespace tarvo
