// Linked text: the light markup of the text window's lines (headings, dim
// lines), links written as markdown "[label](https://...)" or as bare web
// addresses, and word wrapping that keeps the links.
//
//   kovui::classifyTextLine("## Keys")      // {3, "Keys"}
//   kovui::linkSpans("see https://x.org.", true)
//       // {"see ", ""}, {"https://x.org", "https://x.org"}, {".", ""}
//   kovui::WrapLinkedText("aaa bbb ccc", 10, "")   // "aaa bbb", "ccc"
//
// Only http:// and https:// addresses are links; everything else stays text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovui {

// The kind of a line and the text it shows: 3 "## " heading (rest shown), 2
// "# " heading (rest shown), 1 a line starting with two spaces (dim, shown
// whole), 0 any other line (shown whole).
struct TextLine {
  int kind = 0;
  std::string_view text;
  bool operator==(const TextLine&) const = default;
};
[[nodiscard]] TextLine classifyTextLine(std::string_view line);

// A run of text and the address it links to (empty for plain text).
struct textSpan {
  std::string text;
  std::string url;
  bool operator==(const textSpan&) const = default;
};

// A markdown link at the start of text.
struct MarkdownLink {
  std::string_view label, url;
  std::size_t taken = 0;  // bytes of "[" label "](" url ")"
};
// The link at the start of text, or none: "[" a label of at least one byte
// without "[", "]" then "(" at once, and an address up to the first ")" that
// starts with "https://" or "http://", is longer than that and holds no
// space or tab.
[[nodiscard]] std::optional<MarkdownLink> markdownLink(std::string_view text);

// Length of the bare web address at the start of text, 0 for none. The
// address ends before a space, tab, "<", ">" or double quote; trailing
// . , ; : ! ? ' are dropped, and a trailing ")" or "]" when the address holds
// more of it than of its opening partner.
[[nodiscard]] std::size_t bareURLLen(std::string_view text);

// text split into plain spans and link spans. Markdown links are always
// recognised; with bare, also bare addresses that are not preceded directly
// by an ASCII letter or digit.
[[nodiscard]] std::vector<textSpan> linkSpans(std::string_view text, bool bare);

// Word-wraps text holding markdown links to lines of at most width visible
// bytes (prefix and link markup not counted), each line starting with prefix.
// Words are runs of non-space bytes; a word longer than width has a line of
// its own. Links are written back as markdown on every line they reach; a
// blank text gives one line holding the prefix.
[[nodiscard]] std::vector<std::string> WrapLinkedText(std::string_view text, int width, std::string_view prefix);

// text with each paragraph on one line, for a window to flow to its width: a
// line joins the one before it (after one space, its indentation dropped)
// when it has that line's indentation, or, after a list item ("- " after the
// indentation), the item's text's; when neither is blank or a heading; and
// when neither holds two spaces in a row after its indentation (a row of a
// table, whose line breaks are meant) and this one is no list item. Blank
// lines, headings and every other break are kept as they are.
[[nodiscard]] std::string FlowParagraphs(std::string_view text);

}  // namespace kovui
