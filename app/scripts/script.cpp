// The script reader: lines, offsets, verbs and the order of the actions.
#include "app/scripts/script.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

// The comparison is exact, so parseScript lowers the case of the word before it asks.
bool isScriptVerb(std::string_view verb) {
  return std::find(scriptVerbs.begin(), scriptVerbs.end(), verb) != scriptVerbs.end();
}

bool isBarrierVerb(std::string_view verb) {
  return std::find(kBarrierVerbs.begin(), kBarrierVerbs.end(), verb) != kBarrierVerbs.end();
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether s is a decimal floating-point number: sign, digits with an
// optional fraction (at least one digit in all), optional exponent.
bool decimalNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) i++, digits++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && isDigit(s[i])) i++, digits++;
  }
  // "5." and ".5" pass, a lone "." or sign does not. Checking the form here keeps out words strtod
  // would take, such as "inf", "nan" and "0x10".
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    std::size_t exp = 0;
    while (i < s.size() && isDigit(s[i])) i++, exp++;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// What a line looks like, for a line that is not one.
std::string lineShape() {
  std::string waits;
  for (std::size_t i = 0; i < kBarrierVerbs.size(); i++) {
    if (i > 0) waits += i + 1 == kBarrierVerbs.size() ? " or " : ", ";
    waits += kBarrierVerbs[i];
  }
  return "a line is '<offset> <verb> [args...]' with the time first (as in '2s shot'), or a wait with no time (" +
         waits + ") and its arguments";
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// Quotes have no meaning here: a quoted "a b" becomes two words, which joinWords and unquote can
// turn back into one text, though with a run of blanks cut to a single space.
std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) i++;
    std::size_t start = i;
    while (i < s.size() && !isBlank(s[i])) i++;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

Result<i64> parseOffset(std::string_view word) {
  std::string w = ToLower(TrimSpace(word));
  double scale = 1;
  auto cut = [&w](std::string_view unit) {
    if (w.size() < unit.size() || w.compare(w.size() - unit.size(), unit.size(), unit) != 0) return false;
    w.resize(w.size() - unit.size());
    return true;
  };
  // At 50 frames a second, "2s" gives 100, "100ms" gives 5, and "7" or "7f" gives 7. "ms" has to
  // be tried before "s", or "100ms" would be cut to "100m", which is no number.
  if (cut("ms"))
    scale = 50.0 / 1000.0;
  else if (cut("s"))
    scale = 50;
  else
    cut("f");
  if (!decimalNumber(w)) return Failf("invalid offset {}", Quote(word));
  const double n = std::strtod(w.c_str(), nullptr);
  // "1e999" is a well-formed number that strtod turns into infinity.
  if (std::isnan(n) || std::isinf(n)) return Failf("invalid offset {}", Quote(word));
  if (n < 0) return Failf("negative offset {}", Quote(word));
  // A half rounds away from zero, so "0.5f" is frame 1.
  const double frames = std::round(scale == 50.0 / 1000.0 ? n / 1000 * 50 : n * scale);
  // Beyond the range of i64 the cast below would be undefined; 9.2e18 lies just under 2^63.
  if (!(frames < 9.2e18)) return Failf("invalid offset {}", Quote(word));
  return static_cast<i64>(frames);
}

Result<Script> parseScript(std::string_view text, std::string_view path) {
  Script s;
  i64 lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = last ? text.size() : end + 1;
    lineNo++;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // The check comes before comments are skipped, so an overlong comment line fails as well; a
    // trailing '\r' is not counted.
    if (raw.size() > kMaxScriptLine)
      return Failf("{}: read error: line {} is longer than {} bytes", path, lineNo, kMaxScriptLine);

    std::string_view line = TrimSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> words = fields(line);
    if (words.empty()) continue;

    Action a;
    a.Line = lineNo;
    // Tested before the word count and the offset, since a wait may be a single word and has no
    // time. Its Frame keeps the default.
    if (std::string first = ToLower(words[0]); isBarrierVerb(first)) {
      a.Verb = std::move(first);
      a.Args.assign(words.begin() + 1, words.end());
      s.Actions.push_back(std::move(a));
      continue;
    }
    if (words.size() < 2) return Failf("{}:{}: expected '<offset> <verb> [args...]', got {}", path, lineNo, Quote(raw));
    auto frames = parseOffset(words[0]);
    // A first word that is no time at all is most likely a line of another
    // shape (a verb first, say): the message shows what a line looks like.
    if (!frames && frames.error().Text().starts_with("invalid"))
      return Failf("{}:{}: {}: {}", path, lineNo, frames.error(), lineShape());
    if (!frames) return Failf("{}:{}: {}", path, lineNo, frames.error());
    std::string verb = ToLower(words[1]);
    if (!isScriptVerb(verb)) return Failf("{}:{}: unknown verb {}", path, lineNo, Quote(words[1]));
    a.Frame = *frames;
    a.Verb = std::move(verb);
    a.Args.assign(words.begin() + 2, words.end());
    s.Actions.push_back(std::move(a));
  }
  // Timed lines may stand in any order between two waits; after sorting, Line still tells where
  // each action was written.
  sortPartitions(s.Actions);
  return s;
}

// The script holds its own copies of the words, so the file's bytes may go when this returns.
Result<Script> ParseScriptFile(const std::string& path) {
  auto data = ReadFile(path, kMaxScriptFile);
  if (!data) return std::unexpected(data.error());
  return parseScript(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), path);
}

// A wait is a wall that no action crosses: frames 100, 50, wait, 10 become 50, 100, wait, 10. The
// stable sort keeps actions of the same frame in their given order.
void sortPartitions(std::vector<Action>& actions) {
  auto begin = actions.begin();
  while (begin != actions.end()) {
    auto end = std::find_if(begin, actions.end(), [](const Action& a) { return isBarrierVerb(a.Verb); });
    std::stable_sort(begin, end, [](const Action& a, const Action& b) { return a.Frame < b.Frame; });
    // Steps over the wait itself, which stays in place. Two waits in a row give an empty range,
    // and sorting that does nothing.
    begin = end == actions.end() ? end : end + 1;
  }
}

std::string joinWords(std::span<const std::string> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); i++) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

// The quotes go only if a space or tab lies between them: "a b" loses them, "ab" keeps them. The
// size check stops a lone quote mark from counting as both ends.
std::string unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.find_first_of(" \t") != std::string_view::npos) return std::string(inner);
  }
  return std::string(text);
}

}  // namespace tarvo
