// A view's texts, numbers and comparisons; conditions; the parsers of type
// words and stop operators.
#include "pkg/debug/view.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debug/address.hpp"

namespace debug {

using tarvo::Failf;

namespace {

// The most characters a text view shows.
constexpr int kMaxChars = 64;

// Between double quotes, each byte as itself when printable ASCII, else ".".
std::string quoteChars(std::string_view bytes) {
  std::string s = "\"";
  // Bytes from 0x80 up become dots whether char is signed (negative) or unsigned (above 0x7E).
  for (char c : bytes) s += (c >= 0x20 && c <= 0x7E) ? c : '.';
  return s + "\"";
}

std::string quoteChars(const std::vector<u8>& bytes) {
  return quoteChars(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Little-endian, the first byte lowest.
u32 littleEndian(const std::vector<u8>& b) {
  u32 v = 0;
  // Goes from the last byte down, so {0x34, 0x12} gives 0x1234.
  for (size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
  return v;
}

// BCD falls under ten: its stop values are typed as the decimal number that Number reads from
// memory.
int radix(ViewBase b) {
  switch (b) {
    case ViewBase::Hex: return 16;
    case ViewBase::Bin: return 2;
    default: return 10;
  }
}

}  // namespace

std::string_view String(StopOp op) {
  // Indexed by the enum's value, so the order here must follow StopOp.
  static constexpr std::string_view kTexts[] = {"", "==", "!=", "<", ">", "<=", ">=", "changes"};
  const int i = static_cast<int>(op);
  return i >= 0 && i < 8 ? kTexts[i] : "";
}

// ---- kinds and words ----

int View::Size() const {
  switch (Kind) {
    case ViewKind::U8: return 1;
    case ViewKind::U16: return 2;
    case ViewKind::U32: return 4;
    default: return 0;
  }
}

// The bytes a view is sure to cover. The length of an asciiz or pascal text depends on memory, so
// it counts as its first byte alone.
int View::Extent() const {
  if (Kind == ViewKind::Char) return chars();
  return IsText() ? 1 : Size();
}

bool View::IsText() const { return Kind == ViewKind::Asciiz || Kind == ViewKind::Pascal || Kind == ViewKind::Char; }

// A Len of zero or less means 8 characters, and a larger one is capped at kMaxChars.
int View::chars() const { return Len <= 0 ? 8 : std::min(Len, kMaxChars); }

std::string View::Where() const { return FormatPagedAddr(page(), Addr); }

std::string View::KindWord() const {
  switch (Kind) {
    case ViewKind::U8: return "u8";
    case ViewKind::U16: return "u16";
    case ViewKind::U32: return "u32";
    case ViewKind::Asciiz: return "asciiz";
    case ViewKind::Pascal: return "pascal";
    case ViewKind::Char: return fmt::format("char {}", chars());
  }
  return "";
}

std::string_view View::BaseWord() const {
  static constexpr std::string_view kWords[] = {"dec", "hex", "bin", "bcd"};
  // The mask keeps the index within the four words, whose order must follow ViewBase.
  return kWords[static_cast<int>(Base) & 3];
}

std::string View::TypeString() const {
  if (IsText()) return KindWord();
  return KindWord() + " " + std::string(BaseWord());
}

// ---- reading ----

std::string View::Format(const ByteReader& reader) const {
  switch (Kind) {
    case ViewKind::Asciiz: {
      const std::vector<u8> b = reader(Addr, kMaxChars);
      const auto zero = std::ranges::find(b, u8{0});
      if (zero != b.end()) return quoteChars(std::vector<u8>(b.begin(), zero));
      // No zero within kMaxChars bytes: the dots go outside the quotes, where text() can tell them
      // from dots in memory.
      return quoteChars(b) + "...";
    }
    case ViewKind::Pascal: {
      const int n = reader(Addr, 1).at(0);
      // The characters follow the length byte; the cast wraps a length byte at 0xFFFF round to 0.
      const u16 from = static_cast<u16>(Addr + 1);
      if (n == 0) return "\"\"";
      if (n > kMaxChars) return quoteChars(reader(from, kMaxChars)) + "...";
      return quoteChars(reader(from, n));
    }
    case ViewKind::Char: return quoteChars(reader(Addr, chars()));
    default: break;
  }
  const std::vector<u8> b = reader(Addr, Size());
  switch (Base) {
    // Two digits for every byte read, so a u16 of 0x12 shows as $0012.
    case ViewBase::Hex: return fmt::format("${:0{}X}", littleEndian(b), 2 * b.size());
    case ViewBase::Bin: {
      std::string s = "%";
      // Highest byte first with a space between bytes: a u16 of 0x0102 shows as %00000001
      // 00000010.
      for (size_t i = b.size(); i-- > 0;) s += fmt::format("{:08b}{}", b[i], i > 0 ? " " : "");
      return s;
    }
    case ViewBase::Bcd: {
      std::string s;
      for (size_t i = b.size(); i-- > 0;) {
        // A nibble above 9 is no decimal digit and shows as "?", so 0x1A reads "1?".
        for (int nib : {b[i] >> 4, b[i] & 0xF}) s += nib > 9 ? '?' : static_cast<char>('0' + nib);
      }
      return s;
    }
    case ViewBase::Dec: break;
  }
  return fmt::format("{}", littleEndian(b));
}

// The value that conditions compare. A text view has none, nor has a BCD view whose bytes hold a
// nibble above 9.
std::optional<u32> View::Number(const ByteReader& reader) const {
  if (IsText()) return std::nullopt;
  const std::vector<u8> b = reader(Addr, Size());
  if (Base != ViewBase::Bcd) return littleEndian(b);
  u32 v = 0;
  for (size_t i = b.size(); i-- > 0;) {
    // From 0xA0 up the high nibble is above 9; the second test covers the low one.
    if (b[i] >= 0xA0 || (b[i] & 0xF) > 9) return std::nullopt;
    // Two decimal digits a byte: {0x34, 0x12} gives 12, then 12 * 100 + 30 + 4 = 1234. Four bytes
    // reach 99999999 at most, which fits in u32.
    v = v * 100 + (b[i] >> 4) * 10 + (b[i] & 0xF);
  }
  return v;
}

// What a "changes" condition compares. Numbers use the raw bytes, so a change between two bad BCD
// nibbles counts although both show as "?". Texts use the shown form, so bytes after the
// terminator do not count.
std::string View::reading(const ByteReader& reader) const {
  if (IsText()) return Format(reader);
  const std::vector<u8> b = reader(Addr, Size());
  return std::string(b.begin(), b.end());
}

std::string View::text(const ByteReader& reader) const {
  std::string t = Format(reader);
  // The dots must go first, since they stand after the closing quote. Dots that belong to the text
  // are still followed by that quote and stay.
  if (t.ends_with("...")) t.resize(t.size() - 3);
  if (t.starts_with('"')) t.erase(0, 1);
  if (t.ends_with('"')) t.pop_back();
  return t;
}

// Tells whether the comparison is true at this moment; Condition::Fired turns that into a stop.
// Texts know only == and !=, and Changes gives false because Fired handles it itself.
bool View::holds(StopOp op, u32 value, std::string_view want, const ByteReader& reader) const {
  if (IsText()) {
    if (op == StopOp::Eq) return text(reader) == want;
    if (op == StopOp::Ne) return text(reader) != want;
    return false;
  }
  const auto n = Number(reader);
  // An unreadable BCD value satisfies no operator, not even !=.
  if (!n) return false;
  switch (op) {
    case StopOp::Eq: return *n == value;
    case StopOp::Ne: return *n != value;
    case StopOp::Lt: return *n < value;
    case StopOp::Gt: return *n > value;
    case StopOp::Le: return *n <= value;
    case StopOp::Ge: return *n >= value;
    default: return false;
  }
}

// ---- stop values ----

std::string View::FormatNumber(u32 value) const {
  // Size() is 0 for a text view, so 1 is used to keep a sensible width.
  const int s = IsText() ? 1 : Size();
  switch (Base) {
    case ViewBase::Hex: return fmt::format("${:0{}X}", value, 2 * s);
    case ViewBase::Bin: return fmt::format("%{:0{}b}", value, 8 * s);
    // The value is a plain number here, not packed digits: 5 in a u16 view gives "0005".
    case ViewBase::Bcd: return fmt::format("{:0{}d}", value, 2 * s);
    case ViewBase::Dec: break;
  }
  return fmt::format("{}", value);
}

// The view's base applies only to a bare number; a prefix overrides it. In a hex view "10" is 16,
// while "#10" is ten and "%10" is two.
tarvo::Result<u32> View::ParseNumber(std::string_view t) const {
  int base = radix(Base);
  std::string_view digits = t;
  if (t.starts_with('$')) {
    base = 16, digits = t.substr(1);
  } else if (t.starts_with("0x") || t.starts_with("0X")) {
    base = 16, digits = t.substr(2);
  } else if (t.starts_with('#')) {
    base = 10, digits = t.substr(1);
  } else if (t.starts_with('%')) {
    base = 2, digits = t.substr(1);
  }
  const auto v = tarvo::ParseDigits(digits, base, 0xFFFFFFFF);
  if (!v) return Failf("{} is not a number in base {}", tarvo::Quote(t), base);
  const int size = Size();
  // A u8 takes up to 255 and refuses 256. Other sizes skip this test; a text view's size of 0
  // would otherwise refuse everything above 0.
  if ((size == 1 || size == 2) && *v >= (u64{1} << (8 * size))) return Failf("{} does not fit in {} bits", t, 8 * size);
  return static_cast<u32>(*v);
}

std::string View::StopString() const {
  const StopCond& c = Stop.Cond;
  if (c.Op == StopOp::None) return "";
  if (c.Op == StopOp::Changes) return "changes";
  const std::string op(String(c.Op));
  if (IsText()) return op + " " + quoteChars(c.Text);
  return op + " " + FormatNumber(c.Value);
}

// ---- conditions ----

bool Condition::Holds(const ByteReader& reader, const View& view) const {
  return view.holds(Cond.Op, Cond.Value, Cond.Text, reader);
}

// Records the present state, to be called before the first Fired, so that a comparison already
// true does not stop the run at once.
void Condition::Seed(const ByteReader& reader, const View& view) {
  was = Holds(reader, view);
  last = view.reading(reader);
}

// Fires when the comparison turns true, not while it stays true. Seeded at 1, "== 0" over the
// readings 0, 0, 1, 0 fires on the first and the last. Each call stores the new state, so an extra
// call can use up a stop.
bool Condition::Fired(const ByteReader& reader, const View& view) {
  if (Cond.Op == StopOp::Changes) {
    std::string r = view.reading(reader);
    const bool fired = r != last;
    last = std::move(r);
    return fired;
  }
  const bool h = Holds(reader, view);
  const bool fired = h && !was;
  was = h;
  return fired;
}

// ---- parsers ----

namespace {

// Each entry in the table below sets either a kind or a base and leaves the other empty, so the
// two can be given in either order.
struct TypeWord {
  std::string_view word;
  std::optional<ViewKind> kind;
  std::optional<ViewBase> base;
};

constexpr TypeWord kTypeWords[] = {
    {"u8", ViewKind::U8, {}},         {"byte", ViewKind::U8, {}},     {"u16", ViewKind::U16, {}},
    {"word", ViewKind::U16, {}},      {"u32", ViewKind::U32, {}},     {"long", ViewKind::U32, {}},
    {"asciiz", ViewKind::Asciiz, {}}, {"cstr", ViewKind::Asciiz, {}}, {"pascal", ViewKind::Pascal, {}},
    {"pstr", ViewKind::Pascal, {}},   {"char", ViewKind::Char, {}},   {"chars", ViewKind::Char, {}},
    {"dec", {}, ViewBase::Dec},       {"decimal", {}, ViewBase::Dec}, {"hex", {}, ViewBase::Hex},
    {"hexa", {}, ViewBase::Hex},      {"bin", {}, ViewBase::Bin},     {"binary", {}, ViewBase::Bin},
    {"bcd", {}, ViewBase::Bcd},
};

// A whole decimal integer, optionally signed.
std::optional<int> decimal(std::string_view w) {
  int n = 0;
  const char* end = w.data() + w.size();
  const auto [p, ec] = std::from_chars(w.data(), end, n);
  // from_chars stops at the first character that does not belong, so p != end refuses "12x". It
  // takes a minus but no plus.
  if (ec != std::errc() || p != end || w.empty()) return std::nullopt;
  return n;
}

}  // namespace

// Reads type words into view up to the first unknown one and returns the rest from there. {"char",
// "16", "==", "x"} sets a Char view of 16 and returns {"==", "x"}. A later word overrides an
// earlier one, and on an error the words already read have changed view.
tarvo::Result<std::vector<std::string>> ParseViewType(std::span<const std::string> words, View& view) {
  for (size_t i = 0; i < words.size(); i++) {
    const std::string w = tarvo::ToLower(words[i]);
    const auto it = std::ranges::find(kTypeWords, std::string_view(w), &TypeWord::word);
    if (it == std::end(kTypeWords)) return std::vector<std::string>(words.begin() + static_cast<long>(i), words.end());
    if (it->base) view.Base = *it->base;
    if (!it->kind) continue;
    view.Kind = *it->kind;
    if (view.Kind != ViewKind::Char) continue;
    // A positive length set earlier is kept when no count follows.
    if (view.Len <= 0) view.Len = 8;
    if (i + 1 < words.size()) {
      // A next word that is no number is not used up; the following pass reads it as a type word.
      if (const auto n = decimal(words[i + 1])) {
        if (*n < 1 || *n > kMaxChars) return Failf("char {}: want 1 to {} characters", *n, kMaxChars);
        view.Len = *n;
        // Steps over the count, which would otherwise end the parse as an unknown word.
        i++;
      }
    }
  }
  return std::vector<std::string>{};
}

std::optional<StopOp> ParseStopOp(std::string_view word) {
  static constexpr std::pair<std::string_view, StopOp> kOps[] = {
      {"==", StopOp::Eq},
      {"=", StopOp::Eq},
      {"eq", StopOp::Eq},
      {"!=", StopOp::Ne},
      {"<>", StopOp::Ne},
      {"ne", StopOp::Ne},
      {"<", StopOp::Lt},
      {"lt", StopOp::Lt},
      {">", StopOp::Gt},
      {"gt", StopOp::Gt},
      {"<=", StopOp::Le},
      {"le", StopOp::Le},
      {">=", StopOp::Ge},
      {"ge", StopOp::Ge},
      {"changes", StopOp::Changes},
      {"changed", StopOp::Changes},
      {"change", StopOp::Changes},
  };
  // The whole word must match, in any case; an unknown or empty word gives no operator, which
  // differs from StopOp::None.
  const std::string w = tarvo::ToLower(word);
  for (const auto& [text, op] : kOps)
    if (text == w) return op;
  return std::nullopt;
}

}  // namespace debug
