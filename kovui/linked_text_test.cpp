/*
 * Checks line classification, link splitting, bare address lengths, wrapping and paragraph flow
 * against tables of inputs and expected results. Each test walks its own table and makes one call
 * per row, so rows share no state and their order does not matter. EXPECT_EQ lets the remaining
 * rows run after a mismatch, and the streamed text or name tells which row failed. Spans are
 * compared by text and address together, so the right words with the wrong link still fail.
 */
#include "kovui/linked_text.hpp"

#include <gtest/gtest.h>

namespace {

using kovui::textSpan;
using Spans = std::vector<textSpan>;

// The near misses mark the edges of the prefixes: one leading space is not dim, and "### x" is an
// ordinary line because its third byte is "#" where "## " needs a space.
TEST(LinkedText, ClassifyLine) {
  const struct {
    std::string_view line;
    int kind;
    std::string_view shown;
  } cases[] = {
      {"## Keys", 3, "Keys"}, {"# Title", 2, "Title"}, {"#Title", 0, "#Title"}, {"##Title", 0, "##Title"},
      {"  dim", 1, "  dim"},  {"  ", 1, "  "},         {" one", 0, " one"},     {"", 0, ""},
      {"### x", 0, "### x"},
  };
  // TextLine compares its view by content, so the expected literal need not share storage with the
  // input.
  for (const auto& c : cases) EXPECT_EQ(kovui::classifyTextLine(c.line), (kovui::TextLine{c.kind, c.shown})) << c.line;
}

TEST(LinkedText, Spans) {
  const struct {
    std::string_view text;
    // The same sentence is run with both values, to show that a bare address becomes a link only
    // when asked for.
    bool bare;
    Spans want;
  } cases[] = {
      {"see [site](https://a.org) now", false, {{"see ", ""}, {"site", "https://a.org"}, {" now", ""}}},
      {"[x](http://b)", false, {{"x", "http://b"}}},
      {"[x](https://)", false, {{"[x](https://)", ""}}},          // address is only the scheme
      {"[](https://a.org)", false, {{"[](https://a.org)", ""}}},  // empty label
      {"[x](https://a b)", false, {{"[x](https://a b)", ""}}},    // blank in the address
      {"[x](ftp://a.org)", false, {{"[x](ftp://a.org)", ""}}},    // another scheme
      {"[x](javascript:alert)", false, {{"[x](javascript:alert)", ""}}},
      {"[a[b](https://a.org)", false, {{"[a", ""}, {"b", "https://a.org"}}},
      {"[x] (https://a.org)", false, {{"[x] (https://a.org)", ""}}},  // "(" must follow at once
      {"go to https://a.org.", true, {{"go to ", ""}, {"https://a.org", "https://a.org"}, {".", ""}}},
      {"go to https://a.org.", false, {{"go to https://a.org.", ""}}},
      {"xhttps://a.org", true, {{"xhttps://a.org", ""}}},  // preceded by a letter
      {"(https://a.org/x)", true, {{"(", ""}, {"https://a.org/x", "https://a.org/x"}, {")", ""}}},
      {"[x](https://a.org) https://b.org",
       true,
       {{"x", "https://a.org"}, {" ", ""}, {"https://b.org", "https://b.org"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::linkSpans(c.text, c.bare), c.want) << c.text;
}

TEST(LinkedText, BareAddressLength) {
  const struct {
    std::string_view text;
    std::size_t want;
  } cases[] = {
      {"https://a.org", 13},
      {"https://a.org.", 13},
      {"https://a.org,", 13},
      {"https://a.org?!'", 13},
      {"https://a.org/x)", 15},           // unbalanced ")" dropped
      {"https://en.wiki/Z80_(CPU)", 25},  // balanced pair kept
      {"https://en.wiki/Z80_(CPU)).", 25},
      {"https://a.org/x]", 15},
      {"https://a.org next", 13},
      {"https://a.org\tnext", 13},
      {"https://a.org<b>", 13},
      {"https://a.org\"", 13},
      {"http://", 0},
      {"https://.", 0},  // nothing left after the scheme
      {"ftp://a.org", 0},
      {"HTTPS://a.org", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::bareURLLen(c.text), c.want) << c.text;
}

// With width 8, "see the" takes 7 and "site" would make it 12, so the label breaks there; "site
// now" then fills exactly 8. Only visible label bytes enter these sums.
TEST(LinkedText, Wrap) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string_view text;
    int width;
    // Not counted in width: the row with "> " and width 11 gives a line of 13 bytes.
    std::string_view prefix;
    Lines want;
  } cases[] = {
      {"aaa bbb ccc", 10, "", {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 11, "> ", {"> aaa bbb ccc"}},
      {"  aaa   bbb  ", 7, "", {"aaa bbb"}},
      {"", 5, "- ", {"- "}},
      {"   ", 5, "- ", {"- "}},
      {"abcdefghijkl ab", 5, "", {"abcdefghijkl", "ab"}},  // a long word is not broken
      {"a\tb c", 3, "", {"a\tb", "c"}},                    // a tab is an ordinary byte
      // The link's label counts, its markup does not.
      {"see [the site](https://a.org) now", 8, "", {"see [the](https://a.org)", "[site](https://a.org) now"}},
      {"[the site](https://a.org) x", 10, "", {"[the site](https://a.org) x"}},
      // A space between two words of the same address joins them.
      {"[a](https://a.org) [b](https://a.org)", 10, "", {"[a b](https://a.org)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::WrapLinkedText(c.text, c.width, c.prefix), c.want) << c.text;
}

// Paragraphs come out one line each; blank lines, headings, list items and
// the rows of a table keep their line breaks.
TEST(LinkedText, FlowParagraphs) {
  const struct {
    // Names the row in a failure message, where the multi-line input would be hard to read.
    const char* name;
    // The last line of the table rows case has the same indentation as the row above it and still
    // stays apart, because a table row takes no continuation. In the case of another indentation
    // the lines sit at 2, 4 and 0, so none joins.
    std::string_view text, want;
  } cases[] = {
      {"a paragraph", "  one two\n  three\n  four.\n", "  one two three four.\n"},
      {"paragraphs apart", "  a\n  b\n\n  c\n  d", "  a b\n\n  c d"},
      {"headings stay", "# Title\n  a\n## Part\n  b\n  c", "# Title\n  a\n## Part\n  b c"},
      {"list items", "  - File: open\n    files.\n  - Tape: play\n    tapes.",
       "  - File: open files.\n  - Tape: play tapes."},
      {"a line after a list", "  - item\n    more\n  plain", "  - item more\n  plain"},
      {"table rows", "  tarvo -tape=x    load it\n  tarvo -disk=y    insert\n  it",
       "  tarvo -tape=x    load it\n  tarvo -disk=y    insert\n  it"},
      {"a paragraph before a table", "  see:\n  a  b", "  see:\n  a  b"},
      {"another indentation", "  a\n    b\nc", "  a\n    b\nc"},
      {"blank lines stay", "\n\n  a\n\n", "\n\n  a\n\n"},
      {"links and addresses", "  on\n  https://x.org and\n  [y](https://y.org)",
       "  on https://x.org and [y](https://y.org)"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::FlowParagraphs(c.text), c.want) << c.name;
}

}  // namespace
