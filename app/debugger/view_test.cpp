// The machine view and pager, paged addresses and listings on real machines.
#include <sstream>

#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/debugger/debugger_test_util.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

using debugtest::err;
using debugtest::tableOf;

// Sets registers by name through the engine and compares the full register set after each try, so
// a write that also touches some other register fails the test.
TEST(DebugView, SetRegByName) {
  RomFolder roms;
  struct Case {
    const char* name;
    u16 value;
    bool ok;
    std::function<void(debug::Regs&)> change;  // what it does to the registers
  };
  // Names are matched with their case, so "hl" is refused. A value too wide for an 8-bit register
  // keeps its low byte: 0x0199 leaves 0x99 in A'. IM is cut the same way before its range is
  // checked, so 0x0102 gives mode 2 while 3 is refused. Refused cases have no change function.
  const Case cases[] = {
      {"hl", 0x1234, false, nullptr},
      {"IM", 3, false, nullptr},
      {"XY", 1, false, nullptr},
      {"IM", 0x0102, true, [](debug::Regs& r) { r.IM = 2; }},
      {"AF", 0x1234, true, [](debug::Regs& r) { r.A = 0x12, r.F = 0x34; }},
      {"IX", 0xABCD, true, [](debug::Regs& r) { r.IXH = 0xAB, r.IXL = 0xCD; }},
      {"IY", 0x0102, true, [](debug::Regs& r) { r.IYH = 0x01, r.IYL = 0x02; }},
      {"HL'", 0x5678, true, [](debug::Regs& r) { r.Hp = 0x56, r.Lp = 0x78; }},
      {"A'", 0x0199, true, [](debug::Regs& r) { r.Ap = 0x99; }},
      {"R", 0x017F, true, [](debug::Regs& r) { r.R = 0x7F; }},
      {"IYL", 0x0042, true, [](debug::Regs& r) { r.IYL = 0x42; }},
      {"SP", 0xFFF0, true, [](debug::Regs& r) { r.SP = 0xFFF0; }},
      {"PC", 0x8000, true, [](debug::Regs& r) { r.PC = 0x8000; }},
  };
  auto m = ModelMachine(roms, "48k");
  debug::Engine& e = Engine(*m);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken afresh for each case because all cases share one machine and earlier changes stay in
    // place. With no change function, want remains the state before the call, which proves that a
    // refused name alters nothing.
    debug::Regs want = e.Regs();
    if (c.change) c.change(want);
    EXPECT_EQ(e.SetReg(c.name, c.value), c.ok);
    EXPECT_EQ(e.Regs(), want);
  }
  EXPECT_EQ(m->cpu.IX(), 0xABCD);  // the view reads the processor itself
  // The engine's pager and its machine view are the same object here. The cast to a reference
  // throws if that ever stops being so, which fails the test.
  dynamic_cast<debug::MachineView&>(*e.Pager()).SetPC(0x1234);
  EXPECT_EQ(m->cpu.PC, 0x1234);
}

// Two bytes from 0xFFFF cover 0xFFFF and 0x0000. The write puts 0x11 in RAM, and the 0x22 meant
// for address 0 is dropped because ROM lies there, so the second byte still reads 0xC3.
TEST(DebugView, MemoryWrapsAtTheTopAndROMStays) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  debug::Engine& e = Engine(*m);
  m->memory.Write(0xFFFF, 0xAA);
  EXPECT_EQ(e.ReadMem(0xFFFF, 2), (std::vector<u8>{0xAA, 0xC3}));  // 0x0000: the ROM's JP
  e.WriteMem(0xFFFF, std::vector<u8>{0x11, 0x22});
  EXPECT_EQ(e.ReadMem(0xFFFF, 2), (std::vector<u8>{0x11, 0xC3}));
  EXPECT_TRUE(e.ReadMem(0, 0).empty());
}

// Models without paging still have a pager, one whose layout is empty, so callers must look at the
// page count or size and not at the pointer to learn whether there are pages.
TEST(DebugView, PagesPerModel) {
  RomFolder roms;
  const std::tuple<const char*, debug::PageLayout, disasm::Target> cases[] = {
      {"48k", {}, disasm::TargetZ80},
      {"ts2068", {}, disasm::TargetZ80},
      {"128k", {8, 16384, "bank"}, disasm::TargetZ80},
      {"plus2a", {8, 16384, "bank"}, disasm::TargetZ80},
      {"next", {224, 8192, "page"}, disasm::TargetZ80N},
  };
  for (const auto& [model, layout, target] : cases) {
    SCOPED_TRACE(model);
    auto m = ModelMachine(roms, model);
    debug::Engine& e = Engine(*m);
    // The next lines dereference the pager, so a null one has to end the test here.
    ASSERT_NE(e.Pager(), nullptr);
    EXPECT_EQ(e.Pager()->PageInfo(), layout);
    EXPECT_EQ(e.PageSize(), layout.Size);
    EXPECT_EQ(e.PageWord(), layout.Word);
    EXPECT_EQ(e.Target(), target);
  }
}

// Treats the banks as one run of bytes in bank order, whatever the processor has mapped.
TEST(DebugView, PageReadsRunOnIntoTheNextBank) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  // Eight bytes from 0x3FFC put 1 to 4 at the end of bank 0 and 5 to 8 at the start of bank 1.
  ASSERT_EQ(err(m->memory.PokePage(0, 0x3FFC, std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8})), "ok");
  debug::Pager& p = *Engine(*m).Pager();
  EXPECT_EQ(p.PageRead(0, 0x3FFC, 8), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Bank 7 is the last, so a read there comes back short with the 4 bytes that exist. A bank or an
  // offset out of range gives an empty result instead.
  EXPECT_EQ(p.PageRead(7, 0x3FFC, 8).size(), 4u);
  EXPECT_TRUE(p.PageRead(8, 0, 8).empty());
  EXPECT_TRUE(p.PageRead(0, 0x4000, 8).empty());
  // A write is stricter than a read: one that would run past the last bank is refused with an
  // error and is not shortened.
  EXPECT_EQ(err(p.PageWrite(7, 0x3FFF, std::vector<u8>{1, 2})),
            "2 bytes from there would pass the last bank, 7, by 1 byte");
}

// An operand is an address or "page:offset", and page -1 in the result means the processor's own
// address space. Numbers are hex, for pages too: E0 is 224, one past the last of the 224 pages on
// the next model.
TEST(PagedAddresses, OperandsAndChecks) {
  RomFolder roms;
  auto m128 = ModelMachine(roms, "128k");
  auto m48 = ModelMachine(roms, "48k");
  auto next = ModelMachine(roms, "next");
  // The name is also a valid hex number on purpose. The symbol wins, so "ff" gives 8123 on this
  // machine, "$ff" forces the number 00FF, and the 48k machine without the symbol reads plain "ff"
  // as 00FF.
  Engine(*m128).SetSymbols(tableOf({{.Name = "ff", .Value = 0x8123, .Kind = symfile::Kind::Address}}));
  struct Case {
    // Borrowed from the three machines above, which outlive the table.
    Tarvo* m;
    const char* text;
    const char* want;  // "page:value" or the error
  };
  const Case cases[] = {
      {m128.get(), "7:4000", "4000 is past the end of bank 7, which has 4000 bytes (0000 to 3FFF)"},
      {m128.get(), "8:0", "no bank 8: the banks are 0 to 7"},
      {m128.get(), "7:3FFF", "7:3FFF"},
      {m128.get(), "x:100", "page \"x\": not a number (hex, or #ddd for decimal)"},
      {m128.get(), "ff", "-1:8123"},
      {m128.get(), "2:ff", "8123 is past the end of bank 2, which has 4000 bytes (0000 to 3FFF)"},
      {m128.get(), "$ff", "-1:00FF"},
      {m128.get(), " $C000 ", "-1:C000"},
      {m48.get(), "0:0", "this machine has no paged memory"},
      {m48.get(), "ff", "-1:00FF"},
      {next.get(), "E0:0", "no page E0: the pages are 0 to DF"},
      {next.get(), "DF:1FFF", "DF:1FFF"},
      {next.get(), "DF:2000", "2000 is past the end of page DF, which has 2000 bytes (0000 to 1FFF)"},
  };
  for (const Case& c : cases) {
    auto r = Engine(*c.m).PagedOperand(c.text);
    const std::string got = r ? fmt::format("{:X}:{:04X}", r->first, r->second) : r.error().Message();
    EXPECT_EQ(got, c.want) << c.text;
  }
  debug::Engine& e = Engine(*m128);
  // Offset 3FFE plus 4 bytes ends at 4002, past the bank's 4000. The same length from FFFE with
  // page -1 passes, because the processor's space wraps round to 0.
  EXPECT_EQ(err(e.checkSpan(5, 0x3FFE, 4)), "4 bytes at 5:3FFE would pass the end of bank 5 (3FFF is its last byte)");
  EXPECT_EQ(err(e.checkSpan(5, 0x3FFE, 2)), "ok");
  EXPECT_EQ(err(e.checkSpan(-1, 0xFFFE, 4)), "ok");
  EXPECT_EQ(err(Engine(*m48).checkSpan(5, 0, 1)), "this machine has no paged memory");
}

// ReadPagedRuns returns one run for each page touched and may give less than was asked, while
// ReadPaged returns one flat block of exactly the length asked.
TEST(PagedAddresses, ReadsSplitByPage) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  std::vector<u8> bytes(0x20);
  // The bytes run from A0 to BF, all different, so a split in the wrong place shows up.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<u8>(0xA0 + i);
  ASSERT_EQ(err(m->memory.PokePage(5, 0x3FF0, bytes)), "ok");
  debug::Engine& e = Engine(*m);
  // From 0x3FF0 there are 16 bytes left in bank 5, so the 0x20 bytes split evenly, and the second
  // run starts at offset 0 of bank 6.
  const std::vector<debug::PageRun> want{{5, 0x3FF0, {bytes.begin(), bytes.begin() + 16}},
                                         {6, 0x0000, {bytes.begin() + 16, bytes.end()}}};
  EXPECT_EQ(e.ReadPagedRuns(5, 0x3FF0, 0x20), want);
  EXPECT_TRUE(e.ReadPagedRuns(5, 0x3FF0, 0).empty());
  // An empty read of the processor's space still gives one run with no data, unlike an empty paged
  // read, which gives no runs.
  EXPECT_EQ(e.ReadPagedRuns(-1, 0x8000, 0), (std::vector<debug::PageRun>{{-1, 0x8000, {}}}));
  EXPECT_TRUE(e.ReadPagedRuns(5, 0x4000, 4).empty());                   // offset past the page
  EXPECT_EQ(e.ReadPagedRuns(7, 0x3FFE, 8).back().Data.size(), 2u);      // ends at the last bank
  EXPECT_EQ(e.ReadPaged(7, 0x3FFE, 4), (std::vector<u8>{0, 0, 0, 0}));  // padded
  EXPECT_EQ(e.ReadPaged(5, 0x3FFF, 2), (std::vector<u8>{0xAF, 0xB0}));

  auto m48 = ModelMachine(roms, "48k");
  // Without pages the flat read is all padding, so its zeros do not prove that memory was read.
  // The runs are what tell the two apart.
  EXPECT_EQ(Engine(*m48).ReadPaged(5, 0, 3), (std::vector<u8>{0, 0, 0}));
  EXPECT_TRUE(Engine(*m48).ReadPagedRuns(5, 0, 3).empty());  // a pager of no pages
}

// A write may cross from bank 6 into bank 7, where the 2 lands at offset 0, but not past bank 7.
// With page -1 the address wraps, and the call reports ok even though the second byte falls on ROM
// at address 0.
TEST(PagedAddresses, Writes) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  debug::Engine& e = Engine(*m);
  EXPECT_EQ(err(e.WritePaged(6, 0x3FFF, std::vector<u8>{1, 2})), "ok");
  EXPECT_EQ(e.ReadPaged(7, 0, 1), (std::vector<u8>{2}));
  EXPECT_EQ(err(e.WritePaged(7, 0x3FFF, std::vector<u8>{1, 2})),
            "2 bytes from there would pass the last bank, 7, by 1 byte");
  EXPECT_EQ(err(e.WritePaged(9, 0, std::vector<u8>{1})), "no bank 9: the banks are 0 to 7");
  EXPECT_EQ(err(e.WritePaged(-1, 0xFFFF, std::vector<u8>{7, 8})), "ok");
  EXPECT_EQ(e.ReadMem(0xFFFF, 1), (std::vector<u8>{7}));
}

// The listing, with the bytes poked where each case needs them.
TEST(Listing, WrapsInTheProcessorSpaceAndStopsAtAPagesEnd) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  m->memory.Write(0xFFFE, 0xCD);  // CALL needs three bytes: only two are left
  m->memory.Write(0xFFFF, 0x00);
  // The CALL is not completed with bytes from address 0: its first byte becomes a one-byte DB line
  // and decoding goes on at 0xFFFF. The listing itself does wrap, so its third line is the ROM's
  // jump at 0x0000.
  const auto lines = Engine(*m).DisasmPaged(-1, 0xFFFE, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (debug::Instruction{0xFFFE, {0xCD}, "DB", "0xCD", 1, true, ""}));
  EXPECT_EQ(lines[1], (debug::Instruction{0xFFFF, {0x00}, "NOP", "", 1, false, ""}));
  EXPECT_EQ(lines[2], (debug::Instruction{0x0000, {0xC3, 0x00, 0x00}, "JP", "0x0000", 3, false, ""}));

  auto m128 = ModelMachine(roms, "128k");
  debug::Engine& e = Engine(*m128);
  ASSERT_EQ(err(m128->memory.PokePage(5, 0x3FFC, std::vector<u8>{0x3E, 0x01, 0x21, 0x34})), "ok");
  // Ten lines are asked for and three come back, at 3FFC, 3FFE and 3FFF. Although bank 6 follows,
  // a paged listing does not run on into it as a paged read does.
  const auto paged = e.DisasmPaged(5, 0x3FFC, 10);
  ASSERT_EQ(paged.size(), 3u);
  EXPECT_EQ(paged[0], (debug::Instruction{0x3FFC, {0x3E, 0x01}, "LD", "A,0x01", 2, false, ""}));
  EXPECT_EQ(paged[1].Mnemonic, "DB");
  // From 0x3FFE: LD HL,nn is cut by the page's end, so its first byte is a
  // DB line; the listing stops at 0x4000.
  const auto cut = e.DisasmPaged(5, 0x3FFE, 10);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], (debug::Instruction{0x3FFE, {0x21}, "DB", "0x21", 1, true, ""}));
  EXPECT_EQ(cut[1].Addr, 0x3FFF);
  EXPECT_TRUE(e.DisasmPaged(5, 0x3FFE, 0).empty());
  EXPECT_TRUE(Engine(*m).DisasmPaged(5, 0, 4).empty());  // no pages on a 48K
}

// A name replaces a number when the instruction jumps to that address or reads memory there. The
// symbol's kind matters: a constant may name a branch target but not a memory operand, so SEVEN
// appears for the JP and not for the LD.
TEST(Listing, NamesBranchTargetsAndMemoryOperands) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  debug::Engine& e = Engine(*m);
  e.SetSymbols(tableOf({
      {.Name = "main", .Value = 0x8000, .Kind = symfile::Kind::Address},
      {.Name = "LASTK", .Value = 0x5C08, .Kind = symfile::Kind::Address},
      {.Name = "SEVEN", .Value = 0x7000, .Kind = symfile::Kind::Constant},
  }));
  struct Case {
    std::vector<u8> code;  // at 0x6000
    const char* operands;
  };
  const Case cases[] = {
      {{0xCD, 0x00, 0x80}, "main"},         // CALL 0x8000
      {{0x3A, 0x08, 0x5C}, "A,(LASTK)"},    // LD A,(0x5C08)
      {{0x21, 0x08, 0x5C}, "HL,0x5C08"},    // LD HL,0x5C08: an immediate keeps its number
      {{0xE9}, "(HL)"},                     // JP (HL): no branch target
      {{0xC3, 0x00, 0x70}, "SEVEN"},        // JP 0x7000: a constant names a branch
      {{0x3A, 0x00, 0x70}, "A,(0x7000)"},   // LD A,(0x7000): but not a memory operand
      {{0xC2, 0x02, 0x60}, "NZ,0x6002"},    // JP NZ,0x6002: nothing named there
      {{0x10, 0xFE}, "0x6000"},             // DJNZ 0x6000
      {{0xDD, 0x7E, 0x05}, "A,(IX+0x05)"},  // LD A,(IX+5)
  };
  for (const Case& c : cases) {
    // Each case overwrites the last at the same address. Bytes left from a longer case do no harm,
    // since one line is listed and it starts at 0x6000.
    m->memory.Load(0x6000, c.code);
    const auto line = e.DisasmPaged(-1, 0x6000, 1);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].Operands, c.operands);
  }
  m->memory.Load(0x8000, std::vector<u8>{0x00});
  // The label is the name of the line's own address, separate from the names put into operands.
  EXPECT_EQ(e.DisasmPaged(-1, 0x8000, 1).at(0).Label, "main");
}

// A new machine has no engine until one is asked for. Symbols added through the machine are the
// ones the engine resolves, since both calls return the same table, and asking again returns the
// same engine, so references to it stay good.
TEST(Symbols, MadeOnFirstUseAndKeptByTheEngine) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  EXPECT_EQ(m->engine, nullptr);
  std::istringstream file("main EQU 08000H\n");
  ASSERT_TRUE(Symbols(*m).AddFile(file).has_value());
  debug::Engine& e = Engine(*m);
  EXPECT_EQ(e.Resolve("main"), 0x8000);
  EXPECT_EQ(&Engine(*m), &e);
  EXPECT_EQ(&e.Symbols(), &Symbols(*m));
  // The machine has its gate by the time the engine exists, so frames can be held for breakpoints
  // without further setup.
  EXPECT_NE(m->gate, nullptr);
}

}  // namespace
}  // namespace tarvo
