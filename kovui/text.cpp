// UTF-8 walking and the two text utilities.
#include "kovui/text.hpp"

#include "base/text.hpp"

namespace kovui {

// The loops below that strip characters off the front end only because a non-empty s gives a size
// of at least 1, also for bad bytes.
Rune DecodeRune(std::string_view s) {
  const tarvo::Utf8Rune r = tarvo::DecodeUTF8Rune(s);
  return {r.cp, r.size};
}

int RuneCount(std::string_view s) {
  int n = 0;
  while (!s.empty()) {
    s.remove_prefix(std::size_t(DecodeRune(s).size));
    ++n;
  }
  return n;
}

// Takes the same steps as RuneCount, so the two agree on the length of a text; caret positions
// counted with either one match.
std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    out.push_back(r.cp);
    s.remove_prefix(std::size_t(r.size));
  }
  return out;
}

std::string EncodeRune(char32_t c) {
  // Replaced before the length is chosen, so the replacement takes the three-byte branch.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    // The lead byte holds the top bits and the next one the low six: U+00E9 becomes C3 A9.
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::string FitTail(Renderer& r, std::string_view text, int scale, int width) {
  while (!text.empty() && r.TextWidth(text, scale) > width) text.remove_prefix(std::size_t(DecodeRune(text).size));
  return std::string(text);
}

std::vector<std::string> WrapText(std::string_view text, int width, std::string_view prefix) {
  std::vector<std::string> lines;
  const auto isBreak = [](char c) { return c == ' ' || c == '/' || c == '\\'; };
  // width counts bytes of the text alone; the prefix comes on top.
  while (width > 1 && text.size() > std::size_t(width)) {
    std::size_t cut = std::size_t(width);
    // For width 8 indexes 7 down to 4 are tried, so "hello world" is cut after index 5 into
    // "hello" and "world".
    for (int i = width - 1; i >= width / 2; --i) {
      if (isBreak(text[std::size_t(i)])) {
        cut = std::size_t(i) + 1;
        break;
      }
    }
    std::string_view head = text.substr(0, cut);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    lines.push_back(std::string(prefix) + std::string(head));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  // Pushed even when empty, which gives the empty text its one line.
  lines.push_back(std::string(prefix) + std::string(text));
  return lines;
}

}  // namespace kovui
