// Views: named, typed variables in the debugged machine's memory, each with
// an optional stop condition.
//
//   debug::View v{.Name = "score", .Addr = 0x5B00, .Kind = debug::ViewKind::U16};
//   auto rest = debug::ParseViewType(words, v);   // "u16 hex as score" ...
//   engine.SetView("", v);                        // into "Variables"
//   auto op = debug::ParseStopOp("==");
//   auto n = v.ParseNumber("10");
//   engine.SetStop("score", *op, *n, "");
//   engine.Run();   // ... "score == 10, it is 10 (by PC 8003)"
//
// A view reads memory only through a ByteReader (the engine's Reader of its
// page), so a view on a page that cannot be read shows zero bytes. A view's
// reading is what its "changes" stop compares: the raw bytes of a number,
// the shown text of a text.
//
// Sections (file that defines them):
//   view.cpp    the view's texts, numbers and comparisons, the conditions,
//               the parsers of type words and operators
//   views.cpp   the engine's groups of views and the stop check
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace debug {

// Reads exactly count bytes at an address of one page or of the 64K space.
using ByteReader = std::function<std::vector<u8>(u16 addr, int count)>;

enum class ViewKind : int { U8 = 0, U16 = 1, U32 = 2, Asciiz = 3, Pascal = 4, Char = 5 };
enum class ViewBase : int { Dec = 0, Hex = 1, Bin = 2, Bcd = 3 };

// The comparison of a stop; None is no stop.
enum class StopOp : int { None = 0, Eq = 1, Ne = 2, Lt = 3, Gt = 4, Le = 5, Ge = 6, Changes = 7 };
// "", "==", "!=", "<", ">", "<=", ">=", "changes".
[[nodiscard]] std::string_view String(StopOp op);

struct StopCond {
  StopOp Op = StopOp::None;
  u32 Value = 0;     // compared with a numeric view
  std::string Text;  // compared with a text view
  [[nodiscard]] bool Armed() const { return Op != StopOp::None; }
  friend bool operator==(const StopCond&, const StopCond&) = default;
};

struct View;

// A stop condition with what it saw at its last test.
struct Condition {
  StopCond Cond;
  bool was = false;  // the comparison held at the last test
  std::string last;  // the view's reading at the last test

  [[nodiscard]] bool Armed() const { return Cond.Armed(); }
  // Takes the comparison and the reading as they are now.
  void Seed(const ByteReader& reader, const View& view);
  // "changes": the reading differs from the last one. Any other operator:
  // the comparison has become true since the last test. Advances either way.
  bool Fired(const ByteReader& reader, const View& view);
  // The view's holds with this condition's operator, value and text.
  [[nodiscard]] bool Holds(const ByteReader& reader, const View& view) const;
  friend bool operator==(const Condition&, const Condition&) = default;
};

struct View {
  std::string Name;  // compared without regard to case
  u16 Addr = 0;      // or the offset inside Page
  bool Paged = false;
  int Page = 0;  // 0 when not paged
  ViewKind Kind = ViewKind::U8;
  ViewBase Base = ViewBase::Dec;
  int Len = 0;         // characters of a char view
  std::string Symbol;  // when set, Addr follows this symbol
  Condition Stop;
  bool Hit = false;  // this view's stop made the last stop

  // Bytes of a number: 1, 2 or 4; 0 for the text kinds.
  [[nodiscard]] int Size() const;
  // Bytes the view starts with that must lie in its page: the size of a
  // number, 1 for asciiz and pascal, the count of a char view.
  [[nodiscard]] int Extent() const;
  [[nodiscard]] bool IsText() const;
  // Characters of a char view: Len, 8 when 0 or less, at most 64.
  [[nodiscard]] int chars() const;
  // Page when paged, else -1.
  [[nodiscard]] int page() const { return Paged ? Page : -1; }
  // "5B00", "5:C000".
  [[nodiscard]] std::string Where() const;
  // "u8", "u16", "u32", "asciiz", "pascal", "char 8".
  [[nodiscard]] std::string KindWord() const;
  // "dec", "hex", "bin", "bcd".
  [[nodiscard]] std::string_view BaseWord() const;
  // "u8 dec", "asciiz".
  [[nodiscard]] std::string TypeString() const;

  // The display text: "$0A", "%00010010 00110100", "0123", "1234",
  // "\"HELLO\"", "\"...64 characters...\"...".
  [[nodiscard]] std::string Format(const ByteReader& reader) const;
  // The value of a number (a bcd one only when every nibble is a digit).
  [[nodiscard]] std::optional<u32> Number(const ByteReader& reader) const;
  // What "changes" compares: the raw bytes of a number, the text shown.
  [[nodiscard]] std::string reading(const ByteReader& reader) const;
  // The text shown without the quotes and a trailing "...".
  [[nodiscard]] std::string text(const ByteReader& reader) const;
  // The comparison: ==/!= on the text of a text view, any order on the
  // number of a numeric one; never true without a number.
  [[nodiscard]] bool holds(StopOp op, u32 value, std::string_view text, const ByteReader& reader) const;
  // A number written in the view's base ("$00FF", "%00000001", "0010").
  [[nodiscard]] std::string FormatNumber(u32 value) const;
  // A stop value: "$", "0x", "#" and "%" prefixes, else the view's own
  // radix. Fails with "%q is not a number in base %d" or "%s does not fit in
  // %d bits".
  [[nodiscard]] tarvo::Result<u32> ParseNumber(std::string_view text) const;
  // "== 10", "!= $FF", "changes", "== \"GAME OVER\""; "" without a stop.
  [[nodiscard]] std::string StopString() const;
};

struct ViewGroup {
  std::string Name;
  bool Collapsed = false;  // folded in the watches window
  std::vector<View> Views;
};

inline constexpr std::string_view kDefaultViewGroup = "Variables";

// Applies the type words at the start of words to the view (kind words,
// base words, "char N"); the first word that is none of them and all after
// it come back. Fails with "char %d: want 1 to %d characters".
[[nodiscard]] tarvo::Result<std::vector<std::string>> ParseViewType(std::span<const std::string> words, View& view);
// "==", "=", "eq", ..., "changes"; nothing for any other word.
[[nodiscard]] std::optional<StopOp> ParseStopOp(std::string_view word);

}  // namespace debug
