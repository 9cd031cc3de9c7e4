/*
 * Fits UTF-8 text to a pixel width by measuring candidates through the renderer. Cutting takes one
 * code point off and measures again with the dots, so the first candidate that fits is the
 * longest. Wrapping fills each line with as many words as fit and splits a word only when it is
 * too wide alone.
 */
#include "app/ui/text_fit.hpp"

namespace tarvo {

namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx, so the top two bits tell them
// apart: é is C3 A9, and A9 & C0 is 80.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The byte length of s without its last code point.
std::size_t dropLast(std::string_view s) {
  std::size_t n = s.size();
  if (n == 0) return 0;
  --n;
  while (n > 0 && continuation(s[n])) --n;
  return n;
}

// The byte length of s's first code point.
std::size_t dropFirst(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t n = 1;
  while (n < s.size() && continuation(s[n])) ++n;
  return n;
}

}  // namespace

std::string fitHead(kovui::Renderer& r, std::string_view text, int width, int scale) {
  if (r.TextWidth(text, scale) <= width) return std::string(text);
  // The whole text is known not to fit, so the first candidate is already one code point shorter.
  // An empty s still gets its turn as bare dots before the result becomes "".
  for (std::string_view s = text.substr(0, dropLast(text));; s = s.substr(0, dropLast(s))) {
    std::string t = std::string(s) + "..";
    if (r.TextWidth(t, scale) <= width) return t;
    if (s.empty()) return "";
  }
}

std::string fitTail(kovui::Renderer& r, std::string_view text, int width, int scale) {
  if (r.TextWidth(text, scale) <= width) return std::string(text);
  for (std::string_view s = text.substr(dropFirst(text));; s = s.substr(dropFirst(s))) {
    std::string t = ".." + std::string(s);
    if (r.TextWidth(t, scale) <= width) return t;
    if (s.empty()) return "";
  }
}

std::vector<std::string> wrapToWidth(kovui::Renderer& r, std::string_view text, int width, int scale) {
  // Only here do inner spaces and line feeds survive; once wrapping starts, words are rejoined
  // with single spaces.
  if (width <= 0 || r.TextWidth(text, scale) <= width) return {std::string(text)};
  std::vector<std::string> lines;
  std::string line;
  const auto fits = [&](std::string_view s) { return r.TextWidth(s, scale) <= width; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !space(text[j])) ++j;
    std::string_view word = text.substr(i, j - i);
    i = j;
    if (word.empty()) break;
    const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (fits(joined)) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // A word too wide for a line of its own is broken between characters.
    while (!fits(word)) {
      std::size_t n = 0;
      while (n < word.size()) {
        std::size_t k = n + dropFirst(word.substr(n));
        if (!fits(word.substr(0, k))) break;
        n = k;
      }
      // At least one code point is taken even when it is wider than the line; otherwise word would
      // never shrink and the loop never end.
      if (n == 0) n = dropFirst(word);
      lines.emplace_back(word.substr(0, n));
      word = word.substr(n);
    }
    // The remainder opens the next line, so later words can join it; an empty remainder adds no
    // blank line.
    line = std::string(word);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace tarvo
