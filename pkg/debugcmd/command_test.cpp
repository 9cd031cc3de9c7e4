// Command lines read into commands, alone and with an engine's symbols, and
// the reference text.
#include "pkg/debugcmd/command.hpp"

#include <ostream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/debug/engine.hpp"

namespace debugcmd {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in Command's own
// namespace, outside the unnamed one below; otherwise a failed comparison dumps raw bytes. A field
// added to Command has to be added here too, or two commands that differ in it print alike.
void PrintTo(const Command& c, std::ostream* os) {
  *os << fmt::format("{{kind {} addr {:04X} has {} page {} count {} remove {} reg {} value {} mem {} args {}}}",
                     static_cast<int>(c.Kind), c.Addr, c.HasAddr, c.Page, c.Count, c.Remove, c.Reg, c.Value, c.ToMem,
                     fmt::join(c.Args, ","));
}

namespace {

using K = CommandKind;

// The line's command, or its error text.
struct Case {
  const char* line;
  // Fields a row leaves out keep Command's defaults, and Page defaults to 0, a real page, so a row
  // for the 64K space has to spell out .Page = -1. Rows that expect an error leave this as {}, and
  // it is not looked at.
  Command want;
  // Empty means the line must parse; otherwise the full message has to match, not a part of it.
  // check reads the first character, so the pointer must not be null.
  const char* err = "";
};

// The ASSERT macros return from this function alone, so a bad row ends its own check and the
// caller's loop goes on to the next.
void check(const Case& c, const tarvo::Result<Command>& got) {
  SCOPED_TRACE(c.line);
  if (*c.err) {
    // error() may be read on the next line only if the result holds no value, so a line that
    // parsed against expectation has to leave here.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.err);
    return;
  }
  // Guards the dereference below. The streamed message is evaluated just on failure, so error() is
  // not touched when there is a value.
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, c.want);
}

// Parse gets no engine, so a name in an address is read as digits and refused. Addresses and set
// values are hex without a prefix, counts are decimal: "dis 3 8000" means address 3 and 8000
// instructions, and "s $10" fails because a count takes no hex prefix.
TEST(Parse, LinesToCommands) {
  // Ranges include both ends: 4000..400F gives 0x400F - 0x4000 + 1 = 16 bytes, a reversed range
  // gives 1, and 0..FFFF gives 0x10000, which needs a Count wider than 16 bits. For set, the value
  // is judged before the address, so "(nowhere) 300" reports the value. The hint "#171 is decimal"
  // appears because 171 fits in a byte though $171 = 369 does not; "set a 10000" gets none, since
  // 10000 is too big in either base.
  const Case cases[] = {
      {"", {.Page = -1}},
      {"  \t  ", {.Page = -1}},
      {"BREAK 8000", {.Kind = K::Break, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"brake 1", {}, "unknown command \"brake\" (try 'help')"},
      {"Brake\t1", {}, "unknown command \"Brake\" (try 'help')"},
      {"b", {.Kind = K::Break, .Page = -1}},
      {"b 3:8000", {}, "break: a breakpoint is on the memory as the CPU sees it; \"3:8000\" names a page"},
      {"bp -3:8000", {}, "break: a breakpoint is on the memory as the CPU sees it; \"-3:8000\" names a page"},
      {"b zz:8000", {}, "address \"zz:8000\": not a base-16 number"},
      {"b -8000", {.Kind = K::Break, .Addr = 0x8000, .HasAddr = true, .Page = -1, .Remove = true}},
      {"b 10000", {}, "address 0x10000 exceeds the 64K address space"},
      {"w 3:0100", {.Kind = K::Watch, .Addr = 0x0100, .HasAddr = true, .Page = 3}},
      {"watch", {.Kind = K::Watch, .Page = -1}},
      {"w -3:0100", {.Kind = K::Watch, .Addr = 0x0100, .HasAddr = true, .Page = 3, .Remove = true}},
      {"w #40000", {.Kind = K::Watch, .Addr = 0x9C40, .HasAddr = true, .Page = -1}},
      {"w x:100", {}, "page \"x\": not a number (hex, or #ddd for decimal)"},
      {"s", {.Kind = K::Step, .Page = -1, .Count = 1}},
      {"s 1", {.Kind = K::Step, .Page = -1, .Count = 1}},
      {"step 1", {.Kind = K::Step, .Page = -1, .Count = 1}},
      {"step 12 more", {.Kind = K::Step, .Page = -1, .Count = 12}},
      {"s 0", {}, "step count \"0\": want a positive integer"},
      {"s -2", {}, "step count \"-2\": want a positive integer"},
      {"s $10", {}, "step count \"$10\": want a positive integer"},
      {"s 99999999999", {}, "step count \"99999999999\": want a positive integer"},
      {"c", {.Kind = K::Run, .Page = -1}},
      {"cont", {.Kind = K::Run, .Page = -1}},
      {"continue", {.Kind = K::Run, .Page = -1}},
      {"r", {.Kind = K::Run, .Page = -1}},
      {"run", {.Kind = K::Run, .Page = -1}},
      {"c 8000", {.Kind = K::RunTo, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"run 8000", {.Kind = K::RunTo, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"run to 8000", {.Kind = K::RunTo, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"run TO #32768", {.Kind = K::RunTo, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"run to", {}, "address \"to\": not a base-16 number"},
      {"m 4000", {.Kind = K::Mem, .Addr = 0x4000, .HasAddr = true, .Page = -1, .Count = 64}},
      {"x 4000..400F", {.Kind = K::Mem, .Addr = 0x4000, .HasAddr = true, .Page = -1, .Count = 16}},
      {"mem 4010..4000", {.Kind = K::Mem, .Addr = 0x4010, .HasAddr = true, .Page = -1, .Count = 1}},
      {"mem 3:3FF0..3FFF", {.Kind = K::Mem, .Addr = 0x3FF0, .HasAddr = true, .Page = 3, .Count = 16}},
      {"mem 0..FFFF 3", {.Kind = K::Mem, .HasAddr = true, .Page = -1, .Count = 0x10000}},
      {"mem 4000..3:4010", {}, "address \"3:4010\": not a base-16 number"},
      {"mem", {}, "mem: want an address"},
      {"mem 4000 0", {}, "mem length \"0\": want a positive integer"},
      {"mem 4000 +16", {.Kind = K::Mem, .Addr = 0x4000, .HasAddr = true, .Page = -1, .Count = 16}},
      {"u", {.Kind = K::Dis, .Page = -1, .Count = 8}},
      {"d", {.Kind = K::Dis, .Page = -1, .Count = 8}},
      {"dis", {.Kind = K::Dis, .Page = -1, .Count = 8}},
      {"dis 8000 3", {.Kind = K::Dis, .Addr = 0x8000, .HasAddr = true, .Page = -1, .Count = 3}},
      {"dis 3 8000", {.Kind = K::Dis, .Addr = 3, .HasAddr = true, .Page = -1, .Count = 8000}},
      {"disasm 5:0100", {.Kind = K::Dis, .Addr = 0x0100, .HasAddr = true, .Page = 5, .Count = 8}},
      {"dis 8000 x", {}, "dis count \"x\": want a positive integer"},
      {"set hl #100", {.Kind = K::Set, .Page = -1, .Reg = "HL", .Value = 0x64}},
      {"set (3:0100) 5", {.Kind = K::Set, .Addr = 0x0100, .Page = 3, .Value = 5, .ToMem = true}},
      {"set (4000) %101", {.Kind = K::Set, .Addr = 0x4000, .Page = -1, .Value = 5, .ToMem = true}},
      {"set (4000 5", {.Kind = K::Set, .Page = -1, .Reg = "(4000", .Value = 5}},
      {"set () 5", {}, "address \"\": not a base-16 number"},
      {"set a", {}, "set: want REG VALUE or (ADDR) VALUE"},
      {"set", {}, "set: want REG VALUE or (ADDR) VALUE"},
      // A value is refused when it does not fit what it goes into; a bare
      // number is hexadecimal, and the message says so where the digits
      // read as decimal would fit.
      {"set a 10000",
       {},
       "set: 10000 does not fit in A, an 8-bit register (at most $FF): a number without a prefix is hexadecimal, "
       "$10000 = 65536"},
      {"set (C000) 171",
       {},
       "set: 171 does not fit in a byte (at most $FF): a number without a prefix is hexadecimal, $171 = 369; #171 "
       "is decimal"},
      {"set (C000) #171", {.Kind = K::Set, .Addr = 0xC000, .Page = -1, .Value = 0xAB, .ToMem = true}},
      {"set (7:0000) $FF", {.Kind = K::Set, .Addr = 0x0000, .Page = 7, .Value = 0xFF, .ToMem = true}},
      {"set (C000) 0x100", {}, "set: 0x100 does not fit in a byte (at most $FF)"},
      {"set (nowhere) 300",
       {},
       "set: 300 does not fit in a byte (at most $FF): a number without a prefix is "
       "hexadecimal, $300 = 768"},
      {"set a' 1FF", {}, "set: 1FF does not fit in A', an 8-bit register (at most $FF)"},
      {"set ixl %100000000", {}, "set: %100000000 does not fit in IXL, an 8-bit register (at most $FF)"},
      {"set im 2", {.Kind = K::Set, .Page = -1, .Reg = "IM", .Value = 2}},
      {"set im 3", {}, "set: 3 does not fit in IM, the interrupt mode (0, 1 or 2)"},
      {"set hl 10000",
       {},
       "set: 10000 does not fit in HL, a 16-bit register (at most $FFFF): a number without a prefix is hexadecimal, "
       "$10000 = 65536; #10000 is decimal"},
      {"set sp #70000", {}, "set: #70000 does not fit in SP, a 16-bit register (at most $FFFF)"},
      {"set qq 10000",
       {},
       "set: 10000 does not fit in 16 bits (at most $FFFF): a number without a prefix is hexadecimal, $10000 = "
       "65536; #10000 is decimal"},
      {"set a xyz", {}, "address \"xyz\": not a base-16 number"},
      {"regs 1 2", {.Kind = K::Regs, .Page = -1}},
      {"reset", {.Kind = K::Reset, .Page = -1}},
      {"i 3:8000", {.Kind = K::Info, .Page = -1}},
      {"?", {.Kind = K::Help, .Page = -1}},
      {"Exit", {.Kind = K::Quit, .Page = -1}},
      {"sym a b", {.Kind = K::Sym, .Page = -1, .Args = {"a", "b"}}},
      {"v 5B00 u16 HEX as Score", {.Kind = K::View, .Page = -1, .Args = {"5B00", "u16", "HEX", "as", "Score"}}},
      {"stop", {.Kind = K::Stop, .Page = -1}},
  };
  for (const Case& c : cases) check(c, Parse(c.line));
}

// A machine with nothing in it: the engine is here for its symbols.
struct NoMachine final : debug::MachineView {
  bool Halted() override { return false; }
  u16 PC() override { return 0; }
  void ReadMem(u16, std::span<u8> out) override { std::ranges::fill(out, u8{0}); }
  debug::Regs Regs() override { return {}; }
  void SetPC(u16) override {}
  bool SetReg(std::string_view, u16) override { return false; }
  int Step() override { return 4; }
  void WriteMem(u16, std::span<const u8>) override {}
};

// The rows show where a name is replaced: in addresses, at both ends of a range, after a page or a
// minus sign and as the value of set, but not as the register of set, a step count or a word of
// view or stop.
TEST(Parse, SymbolNamesGiveTheirValues) {
  debug::Engine e(std::make_unique<NoMachine>(), nullptr, disasm::TargetZ80);
  symfile::Table t = symfile::NewTable();
  // BEEF is a name that also reads as a hex number, and its value 0x1234 differs from 0xBEEF, so
  // the result shows which reading won. end lies 0xFF above start, so start..end covers 256 bytes.
  const symfile::Symbol syms[] = {{.Name = "start", .Value = 0x8000, .Kind = symfile::Kind::Address},
                                  {.Name = "end", .Value = 0x80FF, .Kind = symfile::Kind::Address},
                                  {.Name = "BEEF", .Value = 0x1234, .Kind = symfile::Kind::Address}};
  t.Add(syms);
  e.SetSymbols(std::move(t));
  // Lookup ignores case: "beef" finds BEEF and gives 0x1234, so a name wins over the same letters
  // read as hex, and "$beef" is the way to write the number. A name used as a set value appears in
  // the error as its value: "set (3:end) start" complains about $8000. An unknown name is left as
  // it is and fails as an address.
  const Case cases[] = {
      {"b start", {.Kind = K::Break, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"b START", {.Kind = K::Break, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"b -start", {.Kind = K::Break, .Addr = 0x8000, .HasAddr = true, .Page = -1, .Remove = true}},
      {"b 8000", {.Kind = K::Break, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"b beef", {.Kind = K::Break, .Addr = 0x1234, .HasAddr = true, .Page = -1}},
      {"b $beef", {.Kind = K::Break, .Addr = 0xBEEF, .HasAddr = true, .Page = -1}},
      {"b nowhere", {}, "address \"nowhere\": not a base-16 number"},
      {"mem start..end", {.Kind = K::Mem, .Addr = 0x8000, .HasAddr = true, .Page = -1, .Count = 256}},
      {"mem 3:start..end", {.Kind = K::Mem, .Addr = 0x8000, .HasAddr = true, .Page = 3, .Count = 256}},
      {"mem start 16", {.Kind = K::Mem, .Addr = 0x8000, .HasAddr = true, .Page = -1, .Count = 16}},
      {"w -3:start", {.Kind = K::Watch, .Addr = 0x8000, .HasAddr = true, .Page = 3, .Remove = true}},
      {"set (start) 1", {.Kind = K::Set, .Addr = 0x8000, .Page = -1, .Value = 1, .ToMem = true}},
      {"set (3:end) 7F", {.Kind = K::Set, .Addr = 0x80FF, .Page = 3, .Value = 0x7F, .ToMem = true}},
      {"set (3:end) start", {}, "set: $8000 does not fit in a byte (at most $FF)"},
      {"set hl start", {.Kind = K::Set, .Page = -1, .Reg = "HL", .Value = 0x8000}},
      {"set start 1", {.Kind = K::Set, .Page = -1, .Reg = "START", .Value = 1}},
      {"run to start", {.Kind = K::RunTo, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"c start", {.Kind = K::RunTo, .Addr = 0x8000, .HasAddr = true, .Page = -1}},
      {"step start", {}, "step count \"start\": want a positive integer"},
      {"S start", {}, "step count \"start\": want a positive integer"},
      {"view start", {.Kind = K::View, .Page = -1, .Args = {"start"}}},
      {"stop start == 1", {.Kind = K::Stop, .Page = -1, .Args = {"start", "==", "1"}}},
      {"b", {.Kind = K::Break, .Page = -1}},
  };
  for (const Case& c : cases) check(c, ParseFor(&e, c.line));

  // Without symbols, or without an engine, nothing is rewritten.
  e.SetSymbols(std::nullopt);
  // An engine without a table and no engine at all must give the same results, so both go through
  // the same two checks.
  const debug::Engine* engines[] = {&e, nullptr};
  for (const debug::Engine* engine : engines) {
    check({"b start", {}, "address \"start\": not a base-16 number"}, ParseFor(engine, "b start"));
    // With the table loaded this line gave 0x1234; now the word is read as hex digits.
    check({"b beef", {.Kind = K::Break, .Addr = 0xBEEF, .HasAddr = true, .Page = -1}}, ParseFor(engine, "b beef"));
  }
}

TEST(Help, ReferenceText) {
  // The raw string begins with a line feed right after the opening parenthesis, which makes the
  // first line empty, and closes directly after the last character, so none stands at the end. A
  // change to helpText has to be made here as well, blanks included.
  const std::string_view golden = R"(
 commands:
  break ADDR | break | break -ADDR     arm / list / remove a breakpoint
  watch ADDR | watch | watch -ADDR     arm / list / remove a memory watch
  step [N] | s                         execute N instructions (default 1)
  run | r | continue                   run until breakpoint, watch or HALT
  run [to] ADDR                        run until PC reaches ADDR
  regs                                 register dump
  mem ADDR [LEN] | mem ADDR..END       hex+ASCII memory dump (default 64)
  dis [ADDR] [N] | u                   disassemble N instrs (default 8, from PC)
  set REG VALUE | set (ADDR) VALUE     poke a register or a memory byte
  sym FILE | sym | sym -               read a symbol file / count / forget
  view ADDR [TYPE] [as NAME] [in GROUP]  show a variable (Watches window)
  view | view -NAME | view -           list the views / remove one / all
  stop NAME OP VALUE | stop NAME changes  stop a run when a variable is ==
                                       != < > <= >= a value (or eq ne lt
                                       gt le ge), or changes
  stop | stop -NAME | stop -           list the stops / remove one / all
  reset                                reset the machine
  info                                 target, PC, cycles, armed breaks/watches
  help | ?                             this list
  quit | q                             leave
 addresses: $hhhh or 0xhhhh hex, #ddd decimal, bare token hex, or a symbol's name;
   PAGE:ADDR reaches a RAM page of a 128K (16K banks 0-7) or a Next (8K pages 0-DF) whether
   paged in or not; the page is written as an address is (hex, #ddd decimal) and the offset
   runs to the end of that machine's page (mem 3:0000, dis 3:0100, set (3:0100) 5,
   view DF:0100 u16, watch 3:0100)
 types: u8 u16 u32 with dec hex bin bcd; asciiz; pascal; char N)";
  EXPECT_EQ(helpText, golden);

  std::vector<std::string_view> lines;
  // The exit is the break after the push, so the last line, which has no line feed behind it, is
  // still collected.
  for (size_t i = 0;;) {
    const size_t nl = helpText.find('\n', i);
    // On the last line nl is npos and nl - i is far larger than what is left; substr cuts the
    // length down to the end of the text.
    lines.push_back(helpText.substr(i, nl - i));
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
  // Fatal, because the loop below indexes lines up to 21 and would read past the end of a shorter
  // list.
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "");
  // The command lines: a description in column 40, or two blanks after a
  // syntax too long for that; two continuation lines under the stop line.
  for (size_t i = 2; i < 22; i++) {
    const std::string_view l = lines[i];
    SCOPED_TRACE(l);
    // These two lines carry on the stop line's description and have no syntax of their own, so
    // just their indent is checked. The indexes are fixed: a line added above them shifts both, as
    // well as the loop's bound.
    if (i == 15 || i == 16) {
      EXPECT_EQ(l.find_first_not_of(' '), 39u);
      continue;
    }
    // The search starts at 2 to skip the two blanks that open a command line. A syntax has single
    // blanks inside, so the first double blank is its end.
    const size_t gap = l.find("  ", 2);
    ASSERT_NE(gap, std::string_view::npos);
    const size_t desc = l.find_first_not_of(' ', gap);
    // Positions count from 0, so column 40 is 39. "regs" ends at 6 and its description starts at
    // 39; the long view line ends at 39, so its description starts at 41. At exactly 37 both rules
    // give 39.
    if (gap < 37) {
      EXPECT_EQ(desc, 39u);
    } else {
      EXPECT_EQ(desc, gap + 2);
    }
  }
}

}  // namespace
}  // namespace debugcmd
