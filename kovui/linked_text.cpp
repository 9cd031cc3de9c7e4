// Line kinds, link recognition and wrapping of linked text.
#include "kovui/linked_text.hpp"

#include <algorithm>

namespace kovui {

namespace {

// The scheme prefix text starts with, or empty.
std::string_view webPrefix(std::string_view text) {
  for (std::string_view p : {"https://", "http://"}) {
    if (text.starts_with(p)) return p;
  }
  return {};
}

bool isASCIIAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One byte of visible text and the link it belongs to.
struct cell {
  char r = 0;
  std::string url;
};

}  // namespace

TextLine classifyTextLine(std::string_view line) {
  // The returned text is a view into line, so the caller must keep line's bytes alive. "#Title"
  // fails both heading tests because the space is part of the prefix.
  if (line.starts_with("## ")) return {3, line.substr(3)};
  if (line.starts_with("# ")) return {2, line.substr(2)};
  if (line.starts_with("  ")) return {1, line};
  return {0, line};
}

std::optional<MarkdownLink> markdownLink(std::string_view text) {
  if (text.size() <= 3 || text[0] != '[') return std::nullopt;
  const std::size_t close = text.find(']');
  // close is 1 for "[]", so this also turns away an empty label.
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  const std::string_view label = text.substr(1, close - 1);
  if (label.find('[') != std::string_view::npos) return std::nullopt;
  if (close + 1 >= text.size() || text[close + 1] != '(') return std::nullopt;
  const std::size_t open = close + 1;
  const std::size_t end = text.find(')', open + 1);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view url = text.substr(open + 1, end - open - 1);
  const std::string_view p = webPrefix(url);
  if (p.empty() || url.size() <= p.size()) return std::nullopt;
  if (url.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  return MarkdownLink{label, url, end + 1};
}

std::size_t bareURLLen(std::string_view text) {
  const std::string_view p = webPrefix(text);
  if (p.empty() || text.size() <= p.size()) return 0;
  // find_first_of gives npos when nothing ends the address, and min turns that into the whole
  // text.
  std::string_view u = text.substr(0, std::min(text.find_first_of(" \t<>\""), text.size()));
  while (!u.empty()) {
    const char last = u.back();
    const auto count = [&](char c) { return std::ranges::count(u, c); };
    const bool drop = std::string_view(".,;:!?'").find(last) != std::string_view::npos ||
                      (last == ')' && count(')') > count('(')) || (last == ']' && count(']') > count('['));
    if (!drop) break;
    u.remove_suffix(1);
  }
  return u.starts_with(p) && u.size() > p.size() ? u.size() : 0;
}

std::vector<textSpan> linkSpans(std::string_view text, bool bare) {
  std::vector<textSpan> out;
  std::string plain;
  const auto flush = [&] {
    if (!plain.empty()) out.push_back({std::move(plain), {}});
    // A moved-from string has unspecified content, so it is cleared before it collects the next
    // run.
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest[0] == '[') {
      // When no link starts here, the "[" falls through to the plain text and the scan goes on at
      // the next byte.
      if (auto m = markdownLink(rest)) {
        flush();
        out.push_back({std::string(m->label), std::string(m->url)});
        i += m->taken;
        continue;
      }
    }
    // The byte before is read from text, not from plain, so it is also seen when it belongs to a
    // link just taken.
    if (bare && rest[0] == 'h' && (i == 0 || !isASCIIAlnum(text[i - 1]))) {
      if (const std::size_t n = bareURLLen(rest); n > 0) {
        flush();
        const std::string u(rest.substr(0, n));
        out.push_back({u, u});
        i += n;
        continue;
      }
    }
    plain.push_back(rest[0]);
    ++i;
  }
  flush();
  return out;
}

std::vector<std::string> WrapLinkedText(std::string_view text, int width, std::string_view prefix) {
  using word = std::vector<cell>;
  // Words of cells; spaces separate them and vanish.
  std::vector<word> words;
  word cur;
  // Bare addresses are not split off here; they wrap as plain words and come out unchanged.
  for (const textSpan& s : linkSpans(text, false)) {
    for (char c : s.text) {
      if (c == ' ') {
        if (!cur.empty()) words.push_back(std::move(cur));
        cur.clear();
      } else {
        // Each byte carries its address, so a label broken between two lines can be written as a
        // complete link on both.
        cur.push_back({c, s.url});
      }
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));

  std::vector<std::string> out;
  const auto write = [&](const word& line) {
    std::string s(prefix);
    // Neighbouring cells with the same address form one run, so two links to one address with a
    // space between them come out as a single link.
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = i;
      std::string run;
      while (j < line.size() && line[j].url == line[i].url) run.push_back(line[j++].r);
      if (line[i].url.empty()) {
        s += run;
      } else {
        s += "[" + run + "](" + line[i].url + ")";
      }
      i = j;
    }
    out.push_back(std::move(s));
  };
  word line;
  for (const word& w : words) {
    // An empty line takes a word of any length, which is how an overlong word gets its own line.
    // With width 10, "aaa bbb" needs 3 + 1 + 3 = 7 and fits, while adding "ccc" needs 11 and
    // breaks.
    if (!line.empty() && int(line.size() + 1 + w.size()) > width) {
      write(line);
      line.clear();
    }
    if (!line.empty()) {
      // A space inside a link's label stays inside the link.
      const std::string& before = line.back().url;
      line.push_back({' ', before == w.front().url ? before : std::string()});
    }
    line.insert(line.end(), w.begin(), w.end());
  }
  // Runs even without words, which gives blank text its one line of prefix.
  write(line);
  return out;
}

std::string FlowParagraphs(std::string_view text) {
  std::string out;
  bool open = false;       // the line before can take the next one
  std::size_t joinAt = 0;  // the indentation a line that joins it has
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(at, nl - at);
    const std::size_t indent = line.find_first_not_of(' ');
    const bool blank = indent == std::string_view::npos;
    const std::string_view body = blank ? std::string_view() : line.substr(indent);
    const bool heading = classifyTextLine(line).kind >= 2;
    const bool table = body.find("  ") != std::string_view::npos;
    const bool item = body.starts_with("- ");
    // A joined line leaves open and joinAt alone, so later lines are still measured against the
    // line that began the paragraph.
    if (open && !blank && !heading && !table && !item && indent == joinAt) {
      out += ' ';
      out += body;
    } else {
      // The break is written before a line, not after it, because only the next line shows whether
      // it joins.
      if (at > 0) out += '\n';
      out += line;
      open = !blank && !heading && !table;
      // An item at indentation 2 has its text at 4, so a following line indented by 4 joins it.
      // For a blank line indent is npos, which is not compared because open is false.
      joinAt = item ? indent + 2 : indent;
    }
    if (nl == text.size()) break;
    at = nl + 1;
    if (at == text.size()) {
      out += '\n';
      break;
    }
  }
  return out;
}

}  // namespace kovui
