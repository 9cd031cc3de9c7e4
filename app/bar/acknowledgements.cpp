/*
 * Turns a Markdown text into the wrapped lines of a text window. acknowledgementsModalText first
 * cuts the text into headings, entries and paragraphs, line by line, then runs each block through
 * ackPlain and joins the results with empty lines between blocks. ackPlain rewrites links, strips
 * emphasis, swaps typographic characters for ASCII and collapses white space, in that order.
 * newAcknowledgementsModal sends the built-in document down this path and attaches the link
 * callback. The compiled patterns are shared by both stages and built on first use.
 */
#include "app/bar/acknowledgements.hpp"

#include <array>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "kovui/linked_text.hpp"

namespace tarvo {

namespace {

constexpr int kAckWidth = 66;

// An entry's bold name must stay on the line that starts with "- ", since the entry pattern is
// tried on that line alone. The lines below it join the entry's text until a blank line, a heading
// or the next entry.
constexpr std::string_view kDocument = R"(# Acknowledgements

Tarvo grew slowly, a few evenings at a time, and it would not exist without
the people who kept asking how it was going, tried the early builds on their
own machines and sent back what they found. Thank you for your patience and
for every report.

- **Frederic Cambus** — author of Spleen, the monospaced bitmap font that
  several of the program's faces are made from. His fonts and tools live at
  [github.com/fcambus/spleen](https://github.com/fcambus/spleen) and
  [his web site](https://www.cambus.net).
- **Sam Lantinga** — creator of SDL, the library behind the window, the
  keyboard, the gamepads, the clipboard and the sound of this program. SDL is
  kept by a whole team of developers at
  [libsdl.org](https://www.libsdl.org) and
  [github.com/libsdl-org](https://github.com/libsdl-org/SDL).
- **Niels Lohmann** — author of the JSON library for modern C++ that reads
  and writes the settings, the machine menu and every sidecar file:
  [github.com/nlohmann/json](https://github.com/nlohmann/json).
- **Victor Zverovich** — author of {fmt}, which formats every message the
  program prints: [fmt.dev](https://fmt.dev) and
  [the source](https://github.com/fmtlib/fmt).
- **Russ Cox** — author of RE2, the regular-expression engine with linear
  running time that the program uses wherever it matches patterns, and of the
  articles that explain how it works:
  [github.com/google/re2](https://github.com/google/re2) and
  [swtch.com](https://swtch.com/~rsc/regexp/).

Many more people made the pieces this program stands on: the authors of the
misc-fixed fonts of the X Window System and of the Creep font, of zlib,
libpng, giflib, libarchive, libcurl, Cairo and utf8proc, and the wider
community of ZX Spectrum enthusiasts who still document, preserve and share
everything about these machines, many of whom gather at the
[Spectrum Computing forums](https://spectrumcomputing.co.uk/forums/).

Thank you all.
)";

// The replaced characters and their ASCII stand-ins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypography = {{
    {"\u2014", "-"},  {"\u2013", "-"}, {"\u2018", "'"}, {"\u2019", "'"}, {"\u201C", "\""},
    {"\u201D", "\""}, {"\u00E1", "a"}, {"\u00E9", "e"}, {"\u00ED", "i"}, {"\u00F3", "o"},
    {"\u00FA", "u"},  {"\u00F1", "n"}, {"\u00FC", "u"}, {"\u00C1", "A"}, {"\u00C9", "E"},
    {"\u00CD", "I"},  {"\u00D3", "O"}, {"\u00DA", "U"}, {"\u00D1", "N"}, {"\u00DC", "U"},
}};

// The three patterns, compiled once.
struct ackPatterns {
  // The lazy group ends the name at the first closing pair of asterisks; the dash after it may be
  // long, short or absent.
  RE2 entry{R"(^- \*\*(.+?)\*\*\s*(?:—|-)?\s*(.*)$)"};
  // The label ends at the first closing bracket and the address at the first closing parenthesis,
  // so an unfinished link does not match and stays as written.
  RE2 link{R"(\[([^\]]+)\]\(([^)]+)\))"};
  // The asterisk runs on the two sides need not be equally long, so one pattern handles single,
  // double and triple emphasis.
  RE2 emphasis{R"(\*+([^*]+)\*+)"};
};
const ackPatterns& patterns() {
  static const ackPatterns p;
  return p;
}

// Lists the ASCII blanks by hand, so the bytes of UTF-8 letters are never taken for space,
// whatever the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string hostOf(std::string_view addr) {
  if (addr.starts_with("https://")) {
    addr.remove_prefix(8);
  } else if (addr.starts_with("http://")) {
    addr.remove_prefix(7);
  }
  return std::string(addr.substr(0, addr.find('/')));
}

std::string rewriteLinks(std::string_view text) {
  std::string out;
  re2::StringPiece in(text.data(), text.size());
  std::string label, addr;
  re2::StringPiece whole;
  size_t pos = 0;
  while (pos <= text.size() && patterns().link.Match(in, pos, text.size(), RE2::UNANCHORED, &whole, 1)) {
    // whole points into the bytes of text itself, so the pointer difference is the offset of the
    // match.
    const size_t at = size_t(whole.data() - text.data());
    out.append(text.substr(pos, at - pos));
    (void)RE2::FullMatch(whole, patterns().link, &label, &addr);
    if (label.find(hostOf(addr)) == std::string::npos) label += " (" + addr + ")";
    out += "[" + label + "](" + addr + ")";
    pos = at + whole.size();
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

enum class blockKind { heading, entry, paragraph };
struct block {
  blockKind kind;
  std::string head, text;
};

void appendWrapped(std::vector<std::string>& lines, std::string_view text) {
  for (std::string& l : kovui::WrapLinkedText(ackPlain(text), kAckWidth, "")) lines.push_back(std::move(l));
}

}  // namespace

std::string_view acknowledgementsDocument() { return kDocument; }

std::string ackPlain(std::string_view text) {
  std::string s = rewriteLinks(text);
  RE2::GlobalReplace(&s, patterns().emphasis, R"(\1)");
  for (const auto& [from, to] : kTypography) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  }
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !isSpace(s[j])) ++j;
    if (j > i) {
      // The blank goes in before a word rather than after it, so leading and trailing white space
      // leaves nothing behind.
      if (!out.empty()) out += ' ';
      out.append(s, i, j - i);
    }
    i = j;
  }
  return out;
}

std::string acknowledgementsModalText(std::string_view markdown) {
  std::vector<block> blocks;
  // True while the last block can still take plain lines; a blank line or a heading ends that.
  bool open = false;
  size_t start = 0;
  // A text that ends in a newline gets one more pass with an empty line, which merely closes the
  // block. Otherwise start ends at size() + 1 and the loop stops.
  while (start <= markdown.size()) {
    size_t end = markdown.find('\n', start);
    if (end == std::string_view::npos) end = markdown.size();
    std::string_view line = markdown.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      open = false;
    } else if (line.starts_with("# ")) {
      blocks.push_back({blockKind::heading, "", std::string(line.substr(2))});
      open = false;
    } else if (line.starts_with("- ")) {
      std::string head, text;
      // An item without a bold name, such as "- Carl without bold", becomes a head with no text
      // instead of being dropped.
      if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()), patterns().entry, &head, &text)) {
        head = std::string(line.substr(2));
        text.clear();
      }
      blocks.push_back({blockKind::entry, std::move(head), std::move(text)});
      open = true;
    } else {
      if (!open) blocks.push_back({blockKind::paragraph, "", ""});
      open = true;
      // Joins continuation lines with a blank; the one this leaves at the start of a new paragraph
      // disappears in ackPlain.
      blocks.back().text += ' ';
      blocks.back().text += trim(line);
    }
  }

  std::vector<std::string> lines;
  for (const block& b : blocks) {
    switch (b.kind) {
      case blockKind::heading: lines.push_back("# " + ackPlain(b.text)); break;
      case blockKind::entry:
        // Heads and headings are not wrapped, so each stays a single line behind its marker.
        lines.push_back("## " + ackPlain(b.head));
        appendWrapped(lines, b.text);
        break;
      case blockKind::paragraph: appendWrapped(lines, b.text); break;
    }
    lines.emplace_back();
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::unique_ptr<kovui::TextModal> newAcknowledgementsModal(std::function<void(std::string_view)> openURL) {
  auto w = kovui::NewTextModal("ACKNOWLEDGEMENTS", acknowledgementsModalText(kDocument), false);
  // With an empty openURL the window gets no link handler at all.
  if (openURL) w->WithLinks(std::move(openURL));
  return w;
}

}  // namespace tarvo
