/*
 * Checks the conversion from Markdown to window lines, first with small made-up documents, then
 * with single strings given to ackPlain, and last with the document the program carries. The
 * expected texts fix the exact line breaks and empty lines, so a change to the wrap width or to
 * the block separators shows up here.
 */
#include "app/bar/acknowledgements.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The first wrapped line is exactly 66 characters long with "mu" at its end, so the width limit is
// inclusive. The indent of the second source line must vanish.
TEST(Acknowledgements, ParagraphOfSeveralLinesIsRewrapped) {
  const std::string md =
      "# Thanks\n\nalpha beta gamma delta epsilon zeta eta theta iota kappa lambda\n"
      "  mu nu xi omicron pi rho sigma tau upsilon phi chi psi omega\n";
  EXPECT_EQ(acknowledgementsModalText(md),
            "# Thanks\n\n"
            "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu\n"
            "nu xi omicron pi rho sigma tau upsilon phi chi psi omega");
}

TEST(Acknowledgements, EntriesWithContinuationLines) {
  const std::string md =
      "- **Ana Núñez** — wrote the \u201Cfirst\u201D tape loader\n"
      "  and the second one.   \r\n"
      "- **Bo** - maps, see [bo.example.org](https://bo.example.org/maps)\n"
      "- Carl without bold\n"
      "\n"
      "Closing *words* of thanks.\n";
  // Two empty lines follow Carl's head: one is his empty text after wrapping, the other is the
  // separator that ends each block.
  EXPECT_EQ(acknowledgementsModalText(md),
            "## Ana Nunez\n"
            "wrote the \"first\" tape loader and the second one.\n\n"
            "## Bo\n"
            "maps, see [bo.example.org](https://bo.example.org/maps)\n\n"
            "## Carl without bold\n"
            "\n\n"
            "Closing words of thanks.");
}

TEST(Acknowledgements, PlainText) {
  struct Case {
    std::string_view in, want;
  };
  // The first two labels contain their host and stay unchanged, while "site" does not and gains
  // the address. The unclosed link must come through untouched.
  const Case cases[] = {
      {"[example.org](https://example.org/a/b)", "[example.org](https://example.org/a/b)"},
      {"[www.example.org/x](http://www.example.org/x)", "[www.example.org/x](http://www.example.org/x)"},
      {"see [site](https://example.org/a) now", "see [site (https://example.org/a)](https://example.org/a) now"},
      {"**Bold** and *it* and ***both***", "Bold and it and both"},
      {"\u2014\u2013\u2018\u2019\u201C\u201D", "--''\"\""},
      {"áéíóúñü ÁÉÍÓÚÑÜ", "aeiounu AEIOUNU"},
      {"  lots \t of\n  space  ", "lots of space"},
      {"[unclosed](https://x.org", "[unclosed](https://x.org"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ackPlain(c.in), c.want) << c.in;
}

TEST(Acknowledgements, OwnDocumentIsClean) {
  const std::string md(acknowledgementsDocument());
  const std::string text = acknowledgementsModalText(md);
  EXPECT_TRUE(text.starts_with("# Acknowledgements\n\n"));
  EXPECT_NE(text.back(), '\n');
  int heads = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Adds 1 for each entry head, since the bool converts to 0 or 1.
    heads += line.starts_with("## ");
    EXPECT_EQ(line.find("  "), std::string::npos) << line;
    start = end + 1;
  }
  // One head for each "- " item of the document; adding or removing an entry there means changing
  // this number.
  EXPECT_EQ(heads, 5);
  for (std::string_view c : {"\u2014", "\u2013", "\u2018", "\u2019", "\u201C", "\u201D", "á", "é", "í", "ó", "ú",
                             "ñ",      "ü",      "Á",      "É",      "Í",      "Ó",      "Ú", "Ñ", "Ü", "**"})
    EXPECT_EQ(text.find(c), std::string::npos) << c;

  // A null callback must still give a complete window.
  const auto w = newAcknowledgementsModal(nullptr);
  EXPECT_EQ(w->Title(), "ACKNOWLEDGEMENTS");
  EXPECT_FALSE(w->AutoHeight());
}

}  // namespace
}  // namespace tarvo
