// The verbs that read memory through the machine's debugger: symbols,
// memory conditions, expect-mem and dump-mem.
#include <fstream>

#include "app/debugger/debugger.hpp"
#include "app/scripts/scheduler.hpp"
#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debug/engine.hpp"
#include "pkg/debug/symbols.hpp"

namespace tarvo {

namespace {

// The value words joined, with the double quotes at either end removed.
std::string textValue(std::span<const std::string> words) {
  std::string s = joinWords(words);
  // Both loops share the bounds b and e, so they can't cross. For a value of just two quotes b
  // stops at 2, e stays at 2, and the result is empty.
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == '"') b++;
  while (e > b && s[e - 1] == '"') e--;
  return s.substr(b, e - b);
}

}  // namespace

Result<MemCondition> Scheduler::memCondition(Tarvo& m, std::span<const std::string> words) {
  if (words.size() < 2) return Failf("usage: <symbol|addr> [type] <op> <value>");
  std::size_t opAt = 0;
  std::optional<debug::StopOp> op;
  // Word 0 is the operand, so the search starts at 1 and stops at the first operator. In "score
  // u16 == $1234" opAt becomes 2: the words before it are the type, those after it the value.
  for (std::size_t i = 1; i < words.size() && !op; i++)
    if ((op = debug::ParseStopOp(words[i]))) opAt = i;
  if (!op) return Failf("want an operator (== != < > <= >= or changes)");

  auto where = Engine(m).PagedOperand(words[0]);
  if (!where) return std::unexpected(where.error());
  MemCondition c;
  c.view.Name = words[0];
  c.view.Kind = debug::ViewKind::U8;
  c.view.Base = debug::ViewBase::Dec;
  c.view.Len = 8;
  c.view.Addr = where->second;
  // A negative page means a plain address; the view then keeps its unpaged form.
  if (where->first >= 0) {
    c.view.Paged = true;
    c.view.Page = where->first;
  }
  // With no type words, as in "9000 > 100", opAt is 1 and this span is empty, so the unsigned
  // decimal byte set above stays. Words the parser hands back are reported as a bad type.
  auto rest = debug::ParseViewType(std::span(words).subspan(1, opAt - 1), c.view);
  if (!rest) return std::unexpected(rest.error());
  if (!rest->empty()) return Failf("{} is not a type", Quote(rest->front()));
  const auto values = std::span(words).subspan(opAt + 1);
  c.cond.Op = *op;
  if (*op == debug::StopOp::Changes) {
    if (!values.empty()) return Failf("changes takes no value");
  } else if (!c.view.IsText()) {
    if (values.size() != 1) return Failf("{} is not one number", Quote(joinWords(values)));
    auto n = c.view.ParseNumber(values[0]);
    if (!n) return std::unexpected(n.error());
    c.cond.Value = *n;
  } else {
    if (*op != debug::StopOp::Eq && *op != debug::StopOp::Ne)
      return Failf("text is compared with == or !=, or changes");
    c.cond.Text = textValue(values);
  }
  // StopString takes its text from the view, so the condition has to be stored there before desc
  // is built. The result reads like "score (0x9000) == 4660".
  c.view.Stop.Cond = c.cond;
  c.desc = fmt::format("{} (0x{:04X}) {}", words[0], c.view.Addr, c.view.StopString());
  return c;
}

Result<void> Scheduler::doSym(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: sym <path>, or sym - to forget");
  debug::Symbols& syms = Symbols(m);
  if (a.Args[0] == "-") {
    syms.Forget();
    progress("frame {} -> sym - (symbols forgotten)", frame);
    return {};
  }
  const std::string& path = a.Args[0];
  std::ifstream f(path, std::ios::binary);
  if (!f) return Failf("open {}: {}", path, ErrnoText(errno));
  // n counts the symbols of this file, while Len gives the total in the table.
  auto n = syms.AddFile(f);
  if (!n) return std::unexpected(n.error());
  progress("frame {} -> sym {} ({}; {} in all)", frame, path, CountOf(*n, "symbol"), syms.Len());
  return {};
}

Result<void> Scheduler::doExpectMem(Tarvo& m, const Action& a) {
  auto c = memCondition(m, a.Args);
  if (!c) return Failf("usage: expect-mem <symbol|addr> [type] <op> <value>: {}", c.error());
  if (c->cond.Op == debug::StopOp::Changes)
    return Failf("expect-mem: changes is for wait-mem, not an instant assertion");
  const debug::Engine& e = Engine(m);
  const auto reader = e.ViewReader(c->view);
  const std::string value = c->view.Format(reader);
  // A comparison that does not hold is reported here and the method still returns success, so
  // runDue adds no second warning.
  if (c->view.holds(c->cond.Op, c->cond.Value, c->cond.Text, reader))
    progress("frame {} -> expect-mem {}: PASS (value {})", frame, c->desc, value);
  else
    warn("frame {}: expect-mem {} FAILED (value {})", frame, c->desc, value);
  return {};
}

Result<void> Scheduler::doDumpMem(Tarvo& m, const Action& a) {
  if (a.Args.size() != 3) return Failf("usage: dump-mem <symbol|addr> <size> <label>");
  const debug::Engine& e = Engine(m);
  auto where = e.PagedOperand(a.Args[0]);
  if (!where) return std::unexpected(where.error());
  if (a.Args[1] != "8" && a.Args[1] != "16") return Failf("size must be 8 or 16, got {}", Quote(a.Args[1]));
  const auto b = e.ReadPaged(where->first, where->second, 2);
  // Both sizes read two bytes. For 16 the low byte comes first: 0x34 then 0x12 gives 0x1234,
  // printed as 4660.
  const int v = a.Args[1] == "8" ? b.at(0) : b.at(0) | b.at(1) << 8;
  // This goes straight to out instead of through progress, so a quiet script still prints it.
  out->Write(fmt::format("{}={}\n", a.Args[2], v));
  return {};
}

}  // namespace tarvo
