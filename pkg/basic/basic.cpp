/*
 * Turns BASIC source text into the byte form a Spectrum stores and wraps it as a tape image.
 * Tokenise cuts the text into lines and hands each one that is not blank to tokeniseLine, which
 * walks it once from the left and asks matchToken whether a keyword starts at the current
 * position, except inside strings and after REM. matchToken needs its list ordered longest first;
 * that list is built on first use and only read afterwards. BasicTape tokenises with the default
 * settings and reads the auto-start line back from the first two bytes of the result. The first
 * bad line ends the run with its error, and no partial program is returned.
 */
#include "pkg/basic/basic.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/quote.hpp"
#include "pkg/tap/tap.hpp"

namespace basic {

namespace {

// Must stay equal to REM's code in the table below: index 71, and 0xA3 + 71 = 0xEA.
constexpr u8 kREM = 0xEA;

// The index decides the code, so a name can't be inserted, dropped or moved alone: GO TO at index
// 73 gets 0xA3 + 73 = 0xEC. Letters must be upper case, because matchToken folds only the source
// text.
constexpr std::array<std::string_view, 93> kKeywords = {
    "SPECTRUM", "PLAY",   "RND",   "INKEY$", "PI",     "FN",     "POINT",     "SCREEN$", "ATTR",    "AT",
    "TAB",      "VAL$",   "CODE",  "VAL",    "LEN",    "SIN",    "COS",       "TAN",     "ASN",     "ACS",
    "ATN",      "LN",     "EXP",   "INT",    "SQR",    "SGN",    "ABS",       "PEEK",    "IN",      "USR",
    "STR$",     "CHR$",   "NOT",   "BIN",    "OR",     "AND",    "<=",        ">=",      "<>",      "LINE",
    "THEN",     "TO",     "STEP",  "DEF FN", "CAT",    "FORMAT", "MOVE",      "ERASE",   "OPEN #",  "CLOSE #",
    "MERGE",    "VERIFY", "BEEP",  "CIRCLE", "INK",    "PAPER",  "FLASH",     "BRIGHT",  "INVERSE", "OVER",
    "OUT",      "LPRINT", "LLIST", "STOP",   "READ",   "DATA",   "RESTORE",   "NEW",     "BORDER",  "CONTINUE",
    "DIM",      "REM",    "FOR",   "GO TO",  "GO SUB", "INPUT",  "LOAD",      "LIST",    "LET",     "PAUSE",
    "NEXT",     "POKE",   "PRINT", "PLOT",   "RUN",    "SAVE",   "RANDOMIZE", "IF",      "CLS",     "DRAW",
    "CLEAR",    "RETURN", "COPY",
};

constexpr std::array<tokenEntry, 93> makeTable() {
  std::array<tokenEntry, 93> t{};
  for (std::size_t i = 0; i < t.size(); i++) t[i] = {kKeywords[i], u8(0xA3 + i)};
  return t;
}
constexpr std::array<tokenEntry, 93> kTable = makeTable();
// A list one name short would still compile with an empty last entry; this check catches that, but
// not two names swapped.
static_assert(kTable.back().token == 0xFF && kTable.back().text == "COPY");

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

const std::vector<tokenEntry>& sortedTokens() {
  static const std::vector<tokenEntry> sorted = buildTokenValues();
  return sorted;
}

// The value of a run of digits, saturated above limit (so a long run cannot
// overflow).
unsigned long digitsValue(std::string_view digits, unsigned long limit) {
  unsigned long v = 0;
  for (char c : digits) {
    v = v * 10 + unsigned(c - '0');
    // Checking after each digit keeps v at or below limit before the next multiplication. With
    // limit 9999, "12345" passes 1234, reaches 12345 and returns 10000.
    if (v > limit) return limit + 1;
  }
  return v;
}

}  // namespace

std::span<const tokenEntry> keywordTable() { return kTable; }

std::vector<tokenEntry> buildTokenValues() {
  std::vector<tokenEntry> v(kTable.begin(), kTable.end());
  // Length comes first because VAL would also match the start of VAL$, the $ being no letter.
  // Codes are unique, so no two entries compare equal.
  std::stable_sort(v.begin(), v.end(), [](const tokenEntry& a, const tokenEntry& b) {
    if (a.text.size() != b.text.size()) return a.text.size() > b.text.size();
    return a.token < b.token;
  });
  return v;
}

const tokenEntry* matchToken(std::string_view rest, const config& c) {
  for (const tokenEntry& e : sortedTokens()) {
    if (e.text.size() > rest.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < e.text.size() && same; i++)
      same = (c.caseInsensitive ? upper(rest[i]) : rest[i]) == e.text[i];
    if (!same) continue;
    // PRINT is refused in PRINTER because E follows, and the search goes on with shorter keywords.
    // The pointer leads into the static list, so it outlives the call.
    if (!isLetter(e.text.back()) || e.text.size() == rest.size() || !isLetter(rest[e.text.size()])) return &e;
  }
  return nullptr;
}

tarvo::Result<tokenisedLine> tokeniseLine(std::string_view line, const config& c) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') i++;
  const std::size_t start = i;
  while (i < line.size() && isDigit(line[i])) i++;
  if (i == start) return tarvo::Failf("line does not start with a line number: {}", tarvo::Quote(line));
  const std::string_view numberText = line.substr(start, i - start);
  const unsigned long number = digitsValue(numberText, 9999);
  if (number > 9999) {
    // The value as %d prints it: the digits without leading zeros.
    std::string_view shown = numberText.substr(std::min(numberText.find_first_not_of('0'), numberText.size()));
    return tarvo::Failf("line number out of range (0-9999): {}", shown);
  }

  tokenisedLine out{int(number), {}};
  std::vector<u8>& body = out.body;
  while (i < line.size()) {
    const char ch = line[i];
    if (ch == '"') {
      const std::size_t close = line.find('"', i + 1);
      // An unclosed string takes the rest of the line. A doubled quote inside a string reads as
      // two adjacent strings and is copied unchanged.
      const std::size_t end = close == std::string_view::npos ? line.size() : close + 1;
      body.insert(body.end(), line.begin() + i, line.begin() + end);
      i = end;
      continue;
    }
    if (const tokenEntry* k = matchToken(line.substr(i), c)) {
      // The blank after the line number was stored as ordinary text; a keyword takes back one such
      // blank before it, so "10 PRINT" starts directly with the code 0xF5.
      if (!body.empty() && body.back() == ' ') body.pop_back();
      body.push_back(k->token);
      i += k->text.size();
      if (k->token == kREM) {
        // Copied before the blank-skipping step below, so the space after REM stays and digits get
        // no hidden number.
        body.insert(body.end(), line.begin() + i, line.end());
        i = line.size();
        break;
      }
      if (i < line.size() && line[i] == ' ') i++;
      continue;
    }
    if (!isDigit(ch)) {
      body.push_back(u8(ch));
      i++;
      continue;
    }
    const std::size_t from = i;
    while (i < line.size() && isDigit(line[i])) i++;
    const std::string_view digits = line.substr(from, i - from);
    const unsigned long v = digitsValue(digits, 65535);
    if (v > 65535) return tarvo::Failf("numeric constant out of range (0-65535): {}", digits);
    body.insert(body.end(), digits.begin(), digits.end());
    // The hidden number follows its visible digits: a 0x0E marker, then five bytes with the value
    // low byte first. For 1000 = 0x03E8 they are 00 00 E8 03 00, which is why 65535 is the limit.
    body.insert(body.end(), {0x0E, 0x00, 0x00, u8(v & 0xFF), u8(v >> 8), 0x00});
  }
  body.push_back(0x0D);
  return out;
}

tarvo::Result<std::vector<u8>> Tokenise(std::string_view text, std::span<const Option> options) {
  config c;
  for (const Option& o : options)
    if (o) o(c);
  std::vector<u8> program;
  std::size_t pos = 0;
  // With pos equal to the size, one last empty line is read and skipped; pos then passes the size
  // and the loop ends.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // CR LF became LF above; any CR, space or tab left at the end goes.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
    auto l = tokeniseLine(line, c);
    if (!l) return std::unexpected(l.error());
    program.push_back(u8(l->number >> 8));
    program.push_back(u8(l->number & 0xFF));
    // A line of a few thousand characters fits; the length word keeps its low 16 bits.
    program.push_back(u8(l->body.size() & 0xFF));
    program.push_back(u8((l->body.size() >> 8) & 0xFF));
    program.insert(program.end(), l->body.begin(), l->body.end());
  }
  return program;
}

tarvo::Result<std::vector<u8>> BasicTape(std::string_view name, std::string_view text) {
  auto program = Tokenise(text);
  if (!program) return std::unexpected(program.error());
  // The shortest stored line has five bytes, four of header and the 0x0D, so this is true only for
  // an empty program.
  if (program->size() <= 3) return tarvo::Failf("no BASIC lines: each line must begin with a line number");
  // The tape's length words hold 16 bits: a longer program would be cut.
  if (program->size() > 0xFFFF)
    return tarvo::Failf("BASIC program too long for a tape block: {} bytes (the most is 65535)", program->size());
  // This is the first line in the text, not the lowest number: "20 PRINT 1" before "10 STOP"
  // starts at 20.
  const u16 autostart = u16((*program)[0] << 8 | (*program)[1]);
  return tap::EncodeProgram(name, *program, autostart);
}

}  // namespace basic
