// Reading a command line: the command words, the grammar of each command,
// and the symbol names put in by ParseFor.
#include "pkg/debugcmd/command.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debug/address.hpp"
#include "pkg/debug/engine.hpp"

namespace debugcmd {

using tarvo::Fail;
using tarvo::Failf;
using tarvo::Result;

namespace {

// Parse looks up the lowercased first word as a whole, so entries must be in lower case and a
// shortened form works only if it is listed. RunTo has no word of its own; parseRun chooses it
// when "run" has an operand.
constexpr std::pair<std::string_view, CommandKind> kWords[] = {
    {"break", CommandKind::Break},  {"bp", CommandKind::Break},    {"b", CommandKind::Break},
    {"watch", CommandKind::Watch},  {"w", CommandKind::Watch},     {"step", CommandKind::Step},
    {"s", CommandKind::Step},       {"run", CommandKind::Run},     {"r", CommandKind::Run},
    {"continue", CommandKind::Run}, {"cont", CommandKind::Run},    {"c", CommandKind::Run},
    {"regs", CommandKind::Regs},    {"reg", CommandKind::Regs},    {"mem", CommandKind::Mem},
    {"m", CommandKind::Mem},        {"x", CommandKind::Mem},       {"dis", CommandKind::Dis},
    {"disasm", CommandKind::Dis},   {"d", CommandKind::Dis},       {"u", CommandKind::Dis},
    {"set", CommandKind::Set},      {"reset", CommandKind::Reset}, {"info", CommandKind::Info},
    {"i", CommandKind::Info},       {"help", CommandKind::Help},   {"h", CommandKind::Help},
    {"?", CommandKind::Help},       {"quit", CommandKind::Quit},   {"exit", CommandKind::Quit},
    {"q", CommandKind::Quit},       {"sym", CommandKind::Sym},     {"symbols", CommandKind::Sym},
    {"view", CommandKind::View},    {"v", CommandKind::View},      {"stop", CommandKind::Stop},
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The words are views into line and are valid only as long as its text is.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < line.size();) {
    if (isSpace(line[i])) {
      i++;
      continue;
    }
    size_t j = i;
    while (j < line.size() && !isSpace(line[j])) j++;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// A whole decimal number, optionally signed, without prefixes.
std::optional<int> wholeNumber(std::string_view w) {
  // from_chars takes a minus sign but no plus sign, so the plus is dropped first.
  if (w.starts_with('+')) w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  int n = 0;
  const char* end = w.data() + w.size();
  const auto [p, ec] = std::from_chars(w.data(), end, n);
  // The error code catches a number too large for int, the end pointer a tail such as the "x" of
  // "12x".
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

// A count word: positive, or the error named by what.
Result<int> positive(std::string_view w, std::string_view what) {
  // Zero, a negative number, a non-number and one too large for int all get the same message.
  const auto n = wholeNumber(w);
  if (!n || *n < 1) return Failf("{} {}: want a positive integer", what, tarvo::Quote(w));
  return *n;
}

struct Paged {
  // -1 stands for an address without a page.
  int page = -1;
  u16 addr = 0;
};

// PAGE:ADDR or ADDR, either error unchanged.
Result<Paged> pagedAddr(std::string_view w) {
  auto split = debug::SplitPage(w);
  if (!split) return Fail(split.error());
  auto a = debug::ParseAddr(split->Rest);
  if (!a) return Fail(a.error());
  return Paged{split->Page, *a};
}

// A leading "-" asks for removal and is cut off before the address is read. Without an operand
// only Page is set.
Result<void> parseBreak(std::span<const std::string_view> args, Command& c) {
  c.Page = -1;
  if (args.empty()) return {};
  const std::string_view arg = args[0];
  c.Remove = arg.starts_with('-');
  const std::string_view body = c.Remove ? arg.substr(1) : arg;
  // Only a split that succeeds and names a page is refused here. If the split itself fails,
  // ParseAddr below decides and supplies the error.
  if (auto split = debug::SplitPage(body); split && split->Page != -1)
    return Failf("break: a breakpoint is on the memory as the CPU sees it; {} names a page", tarvo::Quote(arg));
  auto a = debug::ParseAddr(body);
  if (!a) return Fail(a.error());
  c.Addr = *a;
  c.HasAddr = true;
  return {};
}

// Unlike a breakpoint, a watch may name a page, so "-5:C000" removes one on page 5.
Result<void> parseWatch(std::span<const std::string_view> args, Command& c) {
  c.Page = -1;
  if (args.empty()) return {};
  const std::string_view arg = args[0];
  c.Remove = arg.starts_with('-');
  auto p = pagedAddr(c.Remove ? arg.substr(1) : arg);
  if (!p) return Fail(p.error());
  c.Page = p->page;
  c.Addr = p->addr;
  c.HasAddr = true;
  return {};
}

Result<void> parseRun(std::span<const std::string_view> args, Command& c) {
  if (args.empty()) return {};
  // "to" is skipped only when another word follows: "run to 8000" reads 8000, but in "run to" the
  // word "to" itself is read as the address.
  const std::string_view word = (args.size() > 1 && tarvo::ToLower(args[0]) == "to") ? args[1] : args[0];
  auto a = debug::ParseAddr(word);
  if (!a) return Fail(a.error());
  c.Kind = CommandKind::RunTo;
  c.Addr = *a;
  c.HasAddr = true;
  return {};
}

Result<void> parseMem(std::span<const std::string_view> args, Command& c) {
  if (args.empty()) return Failf("mem: want an address");
  const std::string_view arg = args[0];
  // The range form takes its page from the start alone, and its end is a plain address. A second
  // operand is not read.
  if (const size_t dots = arg.find(".."); dots != std::string_view::npos) {
    auto start = pagedAddr(arg.substr(0, dots));
    if (!start) return Fail(start.error());
    auto end = debug::ParseAddr(arg.substr(dots + 2));
    if (!end) return Fail(end.error());
    c.Page = start->page;
    c.Addr = start->addr;
    c.HasAddr = true;
    // Both ends count: 8000..800F gives 15 + 1 = 16 bytes, and 0000..FFFF gives 65536, which fits
    // the int. An end below the start gives 1 byte.
    c.Count = *end >= start->addr ? *end - start->addr + 1 : 1;
    return {};
  }
  auto p = pagedAddr(arg);
  if (!p) return Fail(p.error());
  c.Page = p->page;
  c.Addr = p->addr;
  c.HasAddr = true;
  // The length when no second operand is given.
  c.Count = 64;
  if (args.size() > 1) {
    auto n = positive(args[1], "mem length");
    if (!n) return Fail(n.error());
    c.Count = *n;
  }
  return {};
}

Result<void> parseDis(std::span<const std::string_view> args, Command& c) {
  c.Page = -1;
  // Set before the early return, so that a bare "dis" has its count and no page as well.
  c.Count = 8;
  if (args.empty()) return {};
  auto p = pagedAddr(args[0]);
  if (!p) return Fail(p.error());
  c.Page = p->page;
  c.Addr = p->addr;
  c.HasAddr = true;
  if (args.size() > 1) {
    auto n = positive(args[1], "dis count");
    if (!n) return Fail(n.error());
    c.Count = *n;
  }
  return {};
}

// What a value of "set" goes into: its name in messages and the largest
// value it holds. The Z80's 8-bit registers hold a byte and the interrupt
// mode 0 to 2; every other name (an unknown one too, which the machine
// refuses when the command runs) takes 16 bits.
struct SetTarget {
  std::string what;
  // The defaults describe a 16-bit target, so setTarget names only what for those. A target with
  // another limit must give both most and range, as the message prints range and the test uses
  // most.
  u16 most = 0xFFFF;
  std::string range = "at most $FFFF";
};

// Needs ToMem and the upper-case Reg that parseSet puts into the command first; a lower-case name
// would miss both lists and get the 16-bit limit.
SetTarget setTarget(const Command& c) {
  if (c.ToMem) return {"a byte", 0xFF, "at most $FF"};
  static constexpr std::string_view kBytes[] = {"A",  "F",  "B",  "C",  "D",  "E",  "H",  "L",   "I",   "R",   "A'",
                                                "F'", "B'", "C'", "D'", "E'", "H'", "L'", "IXH", "IXL", "IYH", "IYL"};
  // This list changes only the wording of the message; the limit is the same as for an unknown
  // name.
  static constexpr std::string_view kPairs[] = {"AF",  "BC",  "DE", "HL", "AF'", "BC'",
                                                "DE'", "HL'", "IX", "IY", "SP",  "PC"};
  if (std::ranges::find(kBytes, c.Reg) != std::end(kBytes)) return {c.Reg + ", an 8-bit register", 0xFF, "at most $FF"};
  if (c.Reg == "IM") return {"IM, the interrupt mode", 2, "0, 1 or 2"};
  if (std::ranges::find(kPairs, c.Reg) != std::end(kPairs)) return {c.Reg + ", a 16-bit register"};
  return {"16 bits"};
}

// The value of "set" for its target, or why it does not fit. A bare number
// is hexadecimal, which a decimal-minded user may not expect: when its
// digits read as decimal would fit, the message says how to write that.
Result<u16> setValue(std::string_view word, const SetTarget& to) {
  const std::string_view token = tarvo::TrimSpace(word);
  const auto [base, digits] = tarvo::SplitRadix(token);
  // The limit is 32 bits and not the target's, so that a value too large for the target is still
  // read and can be named in the message.
  const auto v = tarvo::ParseDigits(digits, base, 0xFFFFFFFF);
  if (!v) {
    auto a = debug::ParseAddr(word);  // its error, unchanged
    if (!a) return Fail(a.error());
    return *a;
  }
  if (*v <= to.most) return static_cast<u16>(*v);
  std::string why = fmt::format("set: {} does not fit in {} ({})", token, to.what, to.range);
  // No prefix was cut off when the digits are as long as the token.
  const bool bare = base == 16 && digits.size() == token.size();
  const auto decimal = tarvo::ParseDigits(digits, 10, 0xFFFFFFFF);
  // "100" for a byte is $100 = 256, too large, but 100 in decimal fits, so the message offers
  // "#100". For "300" neither reading fits, and only the hexadecimal value is explained. "5" for
  // IM gets no hint, since both readings are 5.
  if (bare && decimal && *decimal != *v) {
    why += fmt::format(": a number without a prefix is hexadecimal, ${:X} = {}", *v, *v);
    if (*decimal <= to.most) why += fmt::format("; #{} is decimal", digits);
  }
  return Fail(tarvo::Error(why));
}

Result<void> parseSet(std::span<const std::string_view> args, Command& c) {
  if (args.size() < 2) return Failf("set: want REG VALUE or (ADDR) VALUE");
  const std::string_view first = args[0];
  // Parentheses mean a byte in memory; anything else is taken as a register name.
  if (first.size() >= 2 && first.starts_with('(') && first.ends_with(')')) {
    c.ToMem = true;
  } else {
    c.Reg.reserve(first.size());
    // Only the letters a to z change, so "af'" becomes "AF'" and matches the lists in setTarget.
    for (char ch : first) c.Reg += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  // The value is read first, so that its error comes before the address's.
  auto v = setValue(args[1], setTarget(c));
  if (!v) return Fail(v.error());
  c.Value = *v;
  if (c.ToMem) {
    auto p = pagedAddr(first.substr(1, first.size() - 2));
    if (!p) return Fail(p.error());
    c.Page = p->page;
    c.Addr = p->addr;
    return {};
  }
  c.Page = -1;
  return {};
}

}  // namespace

// A blank line is no error: it gives a command with the default Kind and no page.
Result<Command> Parse(std::string_view line) {
  const std::vector<std::string_view> words = fields(line);
  if (words.empty()) return Command{.Page = -1};
  const std::string name = tarvo::ToLower(words[0]);
  const auto it = std::ranges::find(kWords, std::string_view(name), &std::pair<std::string_view, CommandKind>::first);
  if (it == std::end(kWords)) return Failf("unknown command {} (try 'help')", tarvo::Quote(words[0]));
  Command c{.Kind = it->second};
  const std::span<const std::string_view> args = std::span(words).subspan(1);
  // Starts as success, so commands without a parser of their own pass the check below.
  Result<void> ok;
  switch (c.Kind) {
    case CommandKind::Break: ok = parseBreak(args, c); break;
    case CommandKind::Watch: ok = parseWatch(args, c); break;
    case CommandKind::Step:
      c.Count = 1;
      if (!args.empty()) {
        auto n = positive(args[0], "step count");
        if (!n) return Fail(n.error());
        c.Count = *n;
      }
      break;
    case CommandKind::Run: ok = parseRun(args, c); break;
    case CommandKind::Mem: ok = parseMem(args, c); break;
    case CommandKind::Dis: ok = parseDis(args, c); break;
    case CommandKind::Set: ok = parseSet(args, c); break;
    case CommandKind::Sym:
    case CommandKind::View:
    case CommandKind::Stop: c.Args.assign(args.begin(), args.end()); break;
    // The remaining commands take no operands; further words after them are ignored.
    default: break;
  }
  if (!ok) return Fail(ok.error());
  // Kind is looked at again because parseRun may have changed it to RunTo. The five kinds listed
  // have set Page themselves; for the others it becomes -1 here.
  switch (c.Kind) {
    case CommandKind::Break:
    case CommandKind::Watch:
    case CommandKind::Mem:
    case CommandKind::Dis:
    case CommandKind::Set: break;
    default: c.Page = -1;
  }
  return c;
}

// ---- symbol names ----

namespace {

// Words that begin with a digit, "$", "#" or "%" are never looked up. Hexadecimal ones such as
// BEEF are, so a symbol that resolves under that name wins over the number.
bool startsSymbol(char c) {
  return c == '.' || c == '_' || c == '@' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One operand with a symbol's name replaced by "$" and its value; a word
// that names none stays as it was.
std::string substituteOne(const debug::Symbols& syms, std::string_view word) {
  // The wrapping comes off from the outside in, first the minus, then the parentheses, then the
  // page, and is put back around the value. With buf at C000, "(5:buf)" becomes "(5:$C000)" and
  // "-buf" becomes "-$C000".
  std::string_view rest = word;
  std::string_view minus, open, close, page;
  if (rest.starts_with('-')) minus = rest.substr(0, 1), rest.remove_prefix(1);
  if (rest.size() >= 2 && rest.starts_with('(') && rest.ends_with(')')) {
    open = rest.substr(0, 1), close = rest.substr(rest.size() - 1);
    rest = rest.substr(1, rest.size() - 2);
  }
  if (auto split = debug::SplitPage(rest); split && split->Page != -1) {
    // Rest is the tail of the operand, so what stands before it is the page with its colon.
    page = rest.substr(0, rest.size() - split->Rest.size());
    rest = split->Rest;
  }
  if (rest.empty() || !startsSymbol(rest[0])) return std::string(word);
  const auto value = syms.Resolve(rest);
  if (!value) return std::string(word);
  return fmt::format("{}{}{}${:04X}{}", minus, open, page, *value, close);
}

// Each side of every ".." (past the first character) on its own.
std::string substitute(const debug::Symbols& syms, std::string_view word) {
  std::string out;
  // The search starts at the second character, so dots that open a word stay with it. With start
  // at 8000 and end at 8010, "start..end" becomes "$8000..$8010". After "start.." an empty word
  // remains, which substituteOne returns unchanged.
  for (size_t dots; (dots = word.find("..", 1)) != std::string_view::npos;) {
    out += substituteOne(syms, word.substr(0, dots)) + "..";
    word.remove_prefix(dots + 2);
  }
  return out + substituteOne(syms, word);
}

}  // namespace

// Rewrites the line as text and leaves the grammar to Parse. Without an engine, symbols or
// operands there is nothing to replace, and the line goes through as it is.
Result<Command> ParseFor(const debug::Engine* engine, std::string_view line) {
  const std::vector<std::string_view> words = fields(line);
  if (!engine || engine->SymbolCount() == 0 || words.size() < 2) return Parse(line);
  const std::string name = tarvo::ToLower(words[0]);
  // "step" takes a count, and the other commands get their operands as typed. Another word for one
  // of them in kWords belongs here too, or its operands would be replaced.
  static constexpr std::string_view kOwnWords[] = {"s", "v", "sym", "symbols", "step", "stop", "view"};
  if (std::ranges::find(kOwnWords, name) != std::end(kOwnWords)) return Parse(line);
  std::string rewritten(words[0]);
  for (size_t i = 1; i < words.size(); i++) {
    const std::string_view w = words[i];
    // The register keeps its name even if a symbol is called the same: "set a 5" still means A. An
    // operand in parentheses is an address and is looked up.
    const bool reg = name == "set" && i == 1 && !w.starts_with('(');
    // Same condition as in parseRun: "to" is a filler only when a word follows it.
    const bool to = i == 1 && words.size() > 2 && tarvo::ToLower(w) == "to";
    rewritten += ' ';
    rewritten += (reg || to) ? std::string(w) : substitute(engine->Symbols(), w);
  }
  // Messages that quote an operand show it after the replacement, such as "5:$C000" for "5:buf".
  return Parse(rewritten);
}

}  // namespace debugcmd
