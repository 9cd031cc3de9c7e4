// Debugger commands carried out on real 48K and 128K machines, with small
// programs poked into RAM; every text compared whole.
#include "pkg/debugcmd/exec.hpp"

#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// The text of the line carried out, or "error: " and the error's text.
std::string run(debug::Engine& e, std::string_view line) {
  // The two prefixes tell where a line was refused: "set (9000) 171" fails here in the parser,
  // while "set qq 1" parses and fails only in Exec.
  auto cmd = debugcmd::ParseFor(&e, line);
  if (!cmd) return "parse error: " + cmd.error().Message();
  auto out = debugcmd::Exec(e, *cmd);
  if (!out) return "error: " + out.error().Message();
  // Every line given to this helper must leave the session open. The check is not fatal, so the
  // text is still returned for comparison; the test of "quit" calls Exec itself.
  EXPECT_FALSE(out->Quit) << line;
  return out->Text;
}

// A machine ready for a poked program. roms is declared before m because members are initialised
// in that order and m is built from it; it is also destroyed after m. The engine does not exist
// until the first call of e().
struct Machine {
  RomFolder roms;
  std::unique_ptr<Tarvo> m;
  explicit Machine(std::string_view model) : m(ModelMachine(roms, model)) {
    m->cpu.PC = 0x8000;
    // With interrupts off, a run follows the poked program alone and the expected PC and register
    // values hold.
    m->cpu.IFF1 = m->cpu.IFF2 = false;
  }
  debug::Engine& e() { return Engine(*m); }
  void poke(u16 addr, std::vector<u8> bytes) { m->memory.Load(addr, bytes); }
};

TEST(Render, RegisterLines) {
  debug::Regs r;
  r.PC = 0x8003;
  r.SP = 0xFF4A;
  // F=0xC5 is 1100 0101 in binary, so S, Z, P and C are set and print as "SZ...P.C", with a dot
  // for each clear bit.
  r.A = 0x12, r.F = 0xC5, r.B = 0x00, r.C = 0x0F, r.D = 0xAB, r.E = 0xCD, r.H = 0x5B, r.L = 0x00;
  r.IXH = 0x5C, r.IXL = 0x3A, r.IYH = 0x12, r.IYL = 0x34, r.I = 0x3F, r.R = 0x7A;
  r.Cycles = 123456;
  EXPECT_EQ(debugcmd::RenderRegs(r),
            " PC=8003  SP=FF4A  AF=12C5  BC=000F  DE=ABCD  HL=5B00\n"
            " IX=5C3A  IY=1234  IR=3F7A  F=[SZ...P.C]  (DI)  cyc=123456");
  // IFF1 alone turns "(DI)" into "(EI)". The first line is cut off below because clearing F
  // changes its AF field as well.
  r.IFF1 = true;
  r.F = 0;
  const std::string both = debugcmd::RenderRegs(r);
  EXPECT_EQ(both.substr(both.find('\n') + 1), " IX=5C3A  IY=1234  IR=3F7A  F=[........]  (EI)  cyc=123456");
}

TEST(Exec, MemoryDumps) {
  struct Case {
    const char* model;
    const char* line;
    const char* want;
  };
  // Addresses are hexadecimal but lengths are decimal: "10" prints ten bytes, eight on the first
  // row and two on the second. The dump from FFFC wraps after four bytes and goes on in the ROM at
  // 0000, while the one in bank 7 stops at 3FFF and says how much it left out.
  const Case cases[] = {
      {"48k", "mem 4000 10",
       " 4000  48 65 6C 6C 6F 00 7F 20  Hello.. \n"
       " 4008  41 FF                    A.      "},
      // The test ROM starts C3 00 00 and the first letter of its file name.
      {"48k", "mem FFFC 8", " FFFC  01 02 03 04 C3 00 00 34  .......4"},
      {"128k", "mem 7:3FF8 16",
       " 7:3FF8  37 37 37 37 37 37 37 37  77777777\n"
       " the last bank ends here: 8 of 16 bytes"},
      {"128k", "mem 8:0000 4", "error: mem: no bank 8: the banks are 0 to 7"},
      {"48k", "mem 3:0100 4", "error: mem: this machine has no paged memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Machine x(c.model);
    x.poke(0x4000, {'H', 'e', 'l', 'l', 'o', 0x00, 0x7F, ' ', 'A', 0xFF});
    x.poke(0xFFFC, {1, 2, 3, 4});
    // Only the 128K gets paged data, as the 48K refuses paged addresses. Eight bytes from 3FF8
    // fill the bank exactly to its last byte, 3FFF.
    if (std::string_view(c.model) == "128k") {
      const std::vector<u8> sevens(8, '7');
      ASSERT_TRUE(x.e().WritePaged(7, 0x3FF8, sevens));
    }
    EXPECT_EQ(run(x.e(), c.line), c.want);
  }
}

TEST(Exec, Listings) {
  // 8000  CD 00 80  CALL 0x8000
  // 8003  00        NOP
  Machine x("48k");
  // The CALL targets its own address, so one symbol at 8000 shows up later both as a label line
  // and as the operand.
  x.poke(0x8000, {0xCD, 0x00, 0x80, 0x00});
  // The count is in instructions, not bytes: 2 covers the three-byte CALL and the NOP.
  EXPECT_EQ(run(x.e(), "dis 8000 2"),
            " 8000  CD 00 80     CALL 0x8000\n"
            " 8003  00           NOP");
  // Without an address the listing starts at the PC.
  EXPECT_EQ(run(x.e(), "dis"), run(x.e(), "dis 8000"));

  test::TempDir dir("sym");
  const std::string path = dir.Write("game.sym", std::string_view("main EQU 08000H\n"));
  EXPECT_EQ(run(x.e(), "sym " + path), " 1 symbol(s) read from " + path + "; 1 name(s) in all");
  // The symbols read by the previous command stay with the engine, so the same bytes now list with
  // names. The plain listings above therefore have to come before "sym".
  EXPECT_EQ(run(x.e(), "dis 8000 1"),
            " main:\n"
            " 8000  CD 00 80     CALL main");

  Machine y("128k");
  // 3FFE  3E 05  LD A,0x05 fits; nothing follows in bank 7.
  ASSERT_TRUE(y.e().WritePaged(7, 0x3FFE, std::vector<u8>{0x3E, 0x05}));
  // Eight instructions are asked for and one is listed: it takes 3FFE and 3FFF, and the next would
  // start past the bank's end.
  EXPECT_EQ(run(y.e(), "dis 7:3FFE 8"),
            " 7:3FFE  3E 05        LD A,0x05\n"
            " bank 7 ends here (3FFF is its last byte)");
}

TEST(Exec, BreakpointsAndWatches) {
  struct Step {
    const char* line;
    const char* want;
  };
  struct Case {
    const char* model;
    std::vector<Step> steps;
  };
  // The steps of a case share one machine, so each answer depends on those before it. Adding 8000
  // twice still lists it once, the list is in address order and not in order of entry, and
  // removing an absent entry answers as usual. A refused watch adds nothing: offset 4000 is one
  // past bank 7's last byte.
  const Case cases[] = {
      {"48k",
       {{"break", " no breakpoints"},
        {"break 8000", " breakpoint @8000"},
        {"break 0038", " breakpoint @0038"},
        {"break 8000", " breakpoint @8000"},
        {"break", " 2 breakpoint(s):\n  @0038\n  @8000"},
        {"break -8000", " breakpoint @8000 removed"},
        {"break -8000", " breakpoint @8000 removed"},
        {"break", " 1 breakpoint(s):\n  @0038"},
        {"watch", " no watchpoints"},
        {"watch -4000", " watch @4000 removed"},
        {"watch 3:0100", "error: watch: this machine has no paged memory"},
        {"watch", " no watchpoints"},
        {"watch 5B00", " watch @5B00"},
        {"watch", " 1 watchpoint(s):\n  @5B00"}}},
      {"128k",
       {{"watch 8:0000", "error: watch: no bank 8: the banks are 0 to 7"},
        {"watch 7:4000", "error: watch: 4000 is past the end of bank 7, which has 4000 bytes (0000 to 3FFF)"},
        {"watch", " no watchpoints"},
        {"watch 7:0100", " watch @7:0100"},
        {"watch C000", " watch @C000"},
        {"watch", " 2 watchpoint(s):\n  @C000\n  @7:0100"},
        {"info", " target=Z80  PC=8000  cyc=0  breaks=0  watches=1  last=\u2014"},
        {"watch -7:0100", " watch @7:0100 removed"},
        {"watch", " 1 watchpoint(s):\n  @C000"}}},
  };
  for (const Case& c : cases) {
    Machine x(c.model);
    // "info" prints the cycle count, so it is set to a known value first.
    x.m->cpu.Cycles = 0;
    for (const Step& s : c.steps) EXPECT_EQ(run(x.e(), s.line), s.want) << c.model << ": " << s.line;
  }
}

TEST(Exec, SetRunAndInfo) {
  Machine x("48k");
  // 8000  3E 01  LD A,0x01
  // 8002  3C     INC A
  // 8003  18 FD  JR 0x8002
  x.poke(0x8000, {0x3E, 0x01, 0x3C, 0x18, 0xFD});
  debug::Engine& e = x.e();

  EXPECT_EQ(run(e, "set (9000) 34"), " (9000)=34");
  EXPECT_EQ(x.m->memory.Read(0x9000), 0x34);
  EXPECT_EQ(run(e, "set hl 1234"), " HL=1234");
  EXPECT_EQ(e.Regs().HL(), 0x1234);
  // Kept to show that the refused commands below leave every register as it was.
  const debug::Regs before = e.Regs();
  EXPECT_EQ(run(e, "set qq 1"), "error: set: unknown register \"QQ\"");
  EXPECT_EQ(e.Regs(), before);
  // A value that does not fit is refused with the reason, and nothing is
  // written; a bare number is hexadecimal, decimal is written with "#".
  EXPECT_EQ(run(e, "set (9000) 171"),
            "parse error: set: 171 does not fit in a byte (at most $FF): a number without a prefix is hexadecimal, "
            "$171 = 369; #171 is decimal");
  EXPECT_EQ(x.m->memory.Read(0x9000), 0x34);
  EXPECT_EQ(run(e, "set a 100"),
            "parse error: set: 100 does not fit in A, an 8-bit register (at most $FF): a number without a prefix is "
            "hexadecimal, $100 = 256; #100 is decimal");
  EXPECT_EQ(run(e, "set im 3"), "parse error: set: 3 does not fit in IM, the interrupt mode (0, 1 or 2)");
  EXPECT_EQ(e.Regs(), before);
  // Decimal 171 is 0xAB (10 * 16 + 11), which fits in a byte; the bare 171 refused above is 0x171,
  // or 369.
  EXPECT_EQ(run(e, "set (9000) #171"), " (9000)=AB");
  EXPECT_EQ(x.m->memory.Read(0x9000), 0xAB);
  EXPECT_EQ(run(e, "set a FF"), " A=00FF");
  EXPECT_EQ(e.Regs().A, 0xFF);
  EXPECT_EQ(run(e, "set im 2"), " IM=0002");
  EXPECT_EQ(x.m->cpu.IM, 2);

  x.m->cpu.Cycles = 0;
  EXPECT_EQ(run(e, "info"), " target=Z80  PC=8000  cyc=0  breaks=0  watches=0  last=\u2014");
  // The target changes only the name that "info" prints here; it is put back before the program is
  // run.
  e.SetTarget(disasm::TargetZ80N);
  EXPECT_EQ(run(e, "info"), " target=Z80N  PC=8000  cyc=0  breaks=0  watches=0  last=\u2014");
  e.SetTarget(disasm::TargetZ80);

  // Every run's text is the stop and the registers after it.
  // (The text is taken before the registers are read again.)
  std::string out = run(e, "step 2");
  EXPECT_EQ(out, " stopped: stepped 2\n" + debugcmd::RenderRegs(e.Regs()));
  // Two steps run LD A,0x01 and INC A, which leaves A at 2 and the PC on the JR at 8003.
  EXPECT_EQ(e.Regs().PC, 0x8003);
  EXPECT_EQ(e.Regs().A, 2);
  EXPECT_EQ(run(e, "break 8002"), " breakpoint @8002");
  // From 8003 the JR goes back to 8002 (8005 - 3), where the breakpoint holds before INC A runs.
  out = run(e, "run");
  EXPECT_EQ(out, " stopped: breakpoint @8002\n" + debugcmd::RenderRegs(e.Regs()));
  EXPECT_EQ(e.Regs().PC, 0x8002);
  // The run starts on the breakpoint at 8002 and must get past it. The stop at 8003 reads as a
  // breakpoint but is not kept: "info" below still counts one.
  out = run(e, "run to 8003");
  EXPECT_EQ(out, " stopped: breakpoint @8003\n" + debugcmd::RenderRegs(e.Regs()));
  EXPECT_EQ(e.Regs().PC, 0x8003);
  const u64 cyc = e.Regs().Cycles;
  EXPECT_EQ(run(e, "info"),
            fmt::format(" target=Z80  PC=8003  cyc={}  breaks=1  watches=0  last=breakpoint @8003", cyc));
  EXPECT_EQ(run(e, "regs"), debugcmd::RenderRegs(e.Regs()));
}

TEST(Exec, ResetQuitAndHelp) {
  Machine x("48k");
  debug::Engine& e = x.e();
  const debug::Regs before = e.Regs();
  EXPECT_EQ(run(e, "reset"), "error: reset: handled by the surface, not the engine");
  EXPECT_EQ(e.Regs(), before);

  // Exec is called directly because run() expects Quit to be false.
  auto quit = debugcmd::Exec(e, *debugcmd::Parse("quit"));
  ASSERT_TRUE(quit);
  EXPECT_TRUE(quit->Quit);
  EXPECT_EQ(quit->Text, "");

  const std::string help = run(e, "help");
  EXPECT_FALSE(help.ends_with('\n'));
  // The text has no final newline, so its 28 lines hold 27 newlines and one is added.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n') + 1, 28);
  // A prefix is enough: helpText may go on after what the command prints.
  EXPECT_TRUE(std::string_view(debugcmd::helpText).starts_with(help));
}

}  // namespace
}  // namespace tarvo
