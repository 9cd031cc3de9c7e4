/*
 * Checks the diagnostics by comparing their printed text, mostly whole sections character by
 * character, so a change of wording or spacing in the report has to be made here too. The tests
 * build a machine with zeroed memory, set the registers, paging or stack words they need, and
 * capture what one section prints. The last test runs the complete report and so also fixes the
 * order of the sections. The label lookup, the hex-dump line and the byte-order check are also
 * called directly.
 */
#include "app/snapshot/debug_snapshot.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/log_capture_testing.hpp"

namespace tarvo {
namespace {

// A machine without ROM (all memory zero, so every instruction is a NOP of
// 4 T-states), 48K layout, no contention.
std::unique_ptr<Tarvo> bareMachine() { return NewTarvo(kAudioBackendSilent); }

// Stores the low byte first, the order in which CheckStackContents puts a word together again. The
// address cast lets a word at 0xFFFF continue at 0x0000.
void poke16(Tarvo& m, u16 a, u16 w) {
  m.memory.Write(a, u8(w));
  m.memory.Write(u16(a + 1), u8(w >> 8));
}

// One section's output.
template <typename F>
std::string section(Tarvo& m, F step) {
  // The capture has to exist before the section runs, and its text is taken before it goes out of
  // scope.
  test::LogCapture out;
  DebugSnapshot d = NewDebugSnapshot(m);
  (d.*step)();
  return out.text();
}

// Covers an address exactly on a row, one just below the next row (0x0037 still belongs to
// 0x0030), and one far past the last row, which keeps that row's label however great the distance.
TEST(NearestROMRoutine, FindsTheRowAtOrBelowPC) {
  struct Case {
    u16 pc;
    u16 address;
    std::string_view label;
  } cases[] = {
      {0x0000, 0x0000, "RESET - Cold start"},
      {0x0037, 0x0030, "BC-SPACES - Create BC spaces"},
      {0x0038, 0x0038, "MASK-INT - Maskable interrupt"},
      {0x11D0, 0x11CB, "START/NEW - Basic initialization"},
      {0x3FFF, 0x1219, "RAM-CHECK - Memory check routine"},
  };
  for (const Case& c : cases) {
    const ROMRoutine r = nearestROMRoutine(c.pc);
    EXPECT_TRUE(r.found) << c.pc;
    EXPECT_EQ(r.address, c.address) << c.pc;
    EXPECT_EQ(r.label, c.label) << c.pc;
  }
}

// The distance is PC minus the row's address: 0x11D0 - 0x11CB = 5, and 0x3FFF - 0x1219 = 11750.
TEST(DebugSnapshot, ROMLocationNamesTheRoutineAndItsDistance) {
  struct Case {
    u16 pc;
    std::string near;  // the Near line, empty when the section stops at PC
  } cases[] = {
      {0x0038, "Near: 0038 MASK-INT - Maskable interrupt (+0 bytes)\n"},
      {0x11D0, "Near: 11CB START/NEW - Basic initialization (+5 bytes)\n"},
      {0x3FFF, "Near: 1219 RAM-CHECK - Memory check routine (+11750 bytes)\n"},
  };
  for (const Case& c : cases) {
    auto m = bareMachine();
    m->cpu.PC = c.pc;
    const std::string text = section(*m, &DebugSnapshot::CheckROMLocation);
    std::string bytes;
    // For PC 0x3FFF the eight addresses cross into RAM, up to 0x4006; they read 00 as well because
    // the whole memory is zero.
    for (int i = 0; i < 8; i++) bytes += fmt::format("  [{:04X}]: 00\n", u16(c.pc + i));
    EXPECT_EQ(text,
              fmt::format("\n=== ROM Location Analysis ===\nPC = {:04X}\nExecuting from ROM\n{}\nBytes at PC:\n{}",
                          c.pc, c.near, bytes));
  }
  // 0x4000 is the first address that no longer counts as ROM, so the section ends after the PC
  // line, with no label and no bytes.
  auto m = bareMachine();
  m->cpu.PC = 0x4000;
  EXPECT_EQ(section(*m, &DebugSnapshot::CheckROMLocation), "\n=== ROM Location Analysis ===\nPC = 4000\n");
}

TEST(DebugSnapshot, StackListStopsWhereTheHighByteWouldWrap) {
  const std::string head =
      "\n=== Stack Analysis ===\nStack Pointer: {:04X}\n"
      "Stack contents (next 16 words that would be popped):\n";
  auto m = bareMachine();
  // The first word would already wrap between its two bytes, so only the heading is printed.
  m->cpu.SP = 0xFFFF;
  EXPECT_EQ(section(*m, &DebugSnapshot::CheckStackContents), fmt::format(fmt::runtime(head), 0xFFFF));
  // One word fits at 0xFFFD; the next address is 0xFFFF, where the list stops.
  m->cpu.SP = 0xFFFD;
  EXPECT_EQ(section(*m, &DebugSnapshot::CheckStackContents),
            fmt::format(fmt::runtime(head), 0xFFFD) + "  [FFFD]: 0000 (ROM address)\n");
  // With an even SP no word is split by the wrap, so the list goes on at 0x0000: one word at
  // 0xFFFE and fifteen from 0 to 28 make the full 16.
  m->cpu.SP = 0xFFFE;
  std::string wrapped = fmt::format(fmt::runtime(head), 0xFFFE) + "  [FFFE]: 0000 (ROM address)\n";
  for (int a = 0; a <= 28; a += 2) wrapped += fmt::format("  [{:04X}]: 0000 (ROM address)\n", a);
  EXPECT_EQ(section(*m, &DebugSnapshot::CheckStackContents), wrapped);
}

// The words sit on both sides of the region limits, such as 0x3FFF and 0x4000 or 0x57FF and
// 0x5800. 0x5B10 falls in the gap between attributes and system variables, and 0x6000 is just past
// the last region; both must stay without a note.
TEST(DebugSnapshot, StackedWordsAreNotedByRegion) {
  struct Case {
    u16 word;
    std::string_view note;
  } cases[] = {
      {0x3FFF, " (ROM address)"},      {0x4000, " (Screen memory)"},    {0x57FF, " (Screen memory)"},
      {0x5800, " (Attributes)"},       {0x5AFF, " (Attributes)"},       {0x5B10, ""},
      {0x5C3A, " (System variables)"}, {0x5FFF, " (System variables)"}, {0x6000, ""},
  };
  for (const Case& c : cases) {
    auto m = bareMachine();
    m->cpu.SP = 0xFFFC;
    poke16(*m, 0xFFFC, c.word);
    const std::string text = section(*m, &DebugSnapshot::CheckStackContents);
    // The search text runs on into the start of the next line, so an empty note matches only when
    // nothing at all follows the word.
    EXPECT_NE(text.find(fmt::format("  [FFFC]: {:04X}{}\n  [FFFE]", c.word, c.note)), std::string::npos) << text;
  }
}

TEST(DebugSnapshot, MemorySectionByModel) {
  auto m = bareMachine();
  // The second argument is the bank at 0xC000. Setting it to 1 shows that the section prints the
  // real number beside its fixed "should be 0" text.
  m->memory.restorePaging(0, 1, 5, false, 0, 0, 0);
  EXPECT_EQ(section(*m, &DebugSnapshot::AnalyzeMemoryState),
            "\n=== Memory State Analysis ===\nModel Configuration:\n"
            "  48K mode: true\n  128K mode: false\n  +3 mode: false\n"
            "\n48K Mode - No banking, but internal state shows:\n"
            "  ramBankLow: 5 (should be 5 for 48K)\n  ramBankHigh: 2 (should be 2 for 48K)\n"
            "  ramBankTop: 1 (should be 0 for 48K)\n  screenBank: 5 (should be 5, but irrelevant for 48K)\n");

  // With both flags set the report names only the +3 mode; its 128K line means 128K without +3.
  m->memory.SetModelFlags(true, true);
  // The values differ from one another so that a mixed-up field would show. Special mode 2 puts
  // bank 6 at 0x8000, where the 48K layout above has bank 2.
  m->memory.restorePaging(2, 3, 7, true, 0x3B, 0x05, 2);
  EXPECT_EQ(section(*m, &DebugSnapshot::AnalyzeMemoryState),
            "\n=== Memory State Analysis ===\nModel Configuration:\n"
            "  48K mode: false\n  128K mode: false\n  +3 mode: true\n"
            "\nBanking State:\n  ROM Bank: 2\n  RAM Bank at 0x4000: 5\n  RAM Bank at 0x8000: 6\n"
            "  RAM Bank at 0xC000: 3\n  Screen Bank: 7\n  Paging Locked: true\n"
            "  Port 0x7FFD: 3B\n  Port 0x1FFD: 05\n  Special Mode: 2\n");
}

TEST(DebugSnapshot, RRegisterTestRunsOnlyARunningMachine) {
  auto m = bareMachine();
  // 0x7C is close enough to the seven-bit limit for ten increments to wrap: 7D, 7E, 7F, 00 and on
  // to 06. Bit 7 is clear and must stay clear.
  m->cpu.R = 0x7C;
  // With the flag off no instruction runs, yet the summary is still printed: an increase of 0
  // beside the fixed expectation of 10.
  m->running = false;
  const u64 cycles = m->cpu.Cycles;
  EXPECT_EQ(section(*m, &DebugSnapshot::AnalyzeRRegister),
            "\n=== R Register Analysis ===\nCurrent R value: 7C\n  Bit 7: 0 (preserved)\n  Lower 7 bits: 7C (counter)\n"
            "\nTesting R register increment...\n"
            "\nR changed from 7C to 7C\nCycles executed: 0\nExpected R increase: ~10\nActual R increase: 0\n");
  EXPECT_EQ(m->cpu.R, 0x7C);
  EXPECT_EQ(m->cpu.Cycles, cycles);

  // The same machine now runs ten NOPs of 4 T-states each, 40 cycles in all. Because R wraps, the
  // reported increase is 10 only if it is taken modulo 128.
  m->running = true;
  const std::string text = section(*m, &DebugSnapshot::AnalyzeRRegister);
  EXPECT_NE(text.find("  Step 1: 4 cycles, R=7D\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Step 10: 4 cycles, R=06\n\nR changed from 7C to 06\nCycles executed: 40\n"
                      "Expected R increase: ~10\nActual R increase: 10\n"),
            std::string::npos)
      << text;
  // The section steps the processor directly, so the machine's frame counters must not move even
  // though its cycle total does.
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(m->cycleCount, 0);
}

// The yes/no check and the printed section are tested side by side, as they judge the same record
// separately. PC does not appear in the 16 dumped bytes, only among the loaded values.
TEST(DebugSnapshot, ByteOrderOfTheProcessorRecord) {
  EXPECT_TRUE(snapshotByteOrderOK());
  auto m = bareMachine();
  EXPECT_EQ(section(*m, &DebugSnapshot::TestEndianness),
            "\n=== Endianness Test ===\n"
            "Test values written (hex dump of first 16 bytes):\n"
            "00000000  34 12 78 56 00 00 00 00  00 00 00 00 00 00 00 00  |4.xV............|\n\n"
            "\nVerifying saved values:\n"
            "  AF=0x1234 saved as: 34 12 (should be 34 12)\n"
            "  BC=0x5678 saved as: 78 56 (should be 78 56)\n"
            "\nLoaded values:\n  AF: 1234 (should be 1234)\n  BC: 5678 (should be 5678)\n  PC: ABCD (should be ABCD)\n"
            "\n✓ Endianness is CORRECT\n");
}

// The six bytes include both ends of the printable range, 0x20 and 0x7E, and two values outside
// it, 0x00 and 0x7F, which become dots. The long run of spaces stands for the ten missing bytes
// and the middle gap, while the text column is not padded.
TEST(HexDumpLine, PrintsTheCanonicalLayout) {
  const std::vector<u8> bytes{'H', 'i', 0x00, 0x7F, 0x20, 0x7E};
  EXPECT_EQ(hexDumpLine(bytes, 0x10), "00000010  48 69 00 7f 20 7e                                 |Hi.. ~|\n");
}

// The running flag is not set here, so the ten steps at the end of the expected text depend on a
// new machine having it on.
TEST(DebugSnapshot, WholeReportOfAFixed48K) {
  auto m = bareMachine();
  z80::Z80& c = m->cpu;
  // Register halves have distinct values, so a swapped pair would show in the text. F = 0x34 is
  // 0011 0100 in binary, which gives Y, H and P as 1 and the other flags as 0.
  c.SetAF(0x1234);
  c.SetBC(0x5678);
  c.SetDE(0x9ABC);
  c.SetHL(0xDEF0);
  c.A_ = 0xAA, c.F_ = 0x55, c.B_ = 1, c.C_ = 2, c.D_ = 3, c.E_ = 4, c.H_ = 5, c.L_ = 6;
  c.IXH = 0x11, c.IXL = 0x22, c.IYH = 0x5C, c.IYL = 0x3A;
  // One past the 0x0038 row, so the distance is printed in the singular, "+1 byte".
  c.PC = 0x0039;
  c.SP = 0xFFF8;
  c.I = 0x3F;
  // Bit 7 is set here, unlike in the R register test above: ten steps take 85 to 8F without a
  // wrap, and the top bit must survive.
  c.R = 0x85;
  c.IFF1 = c.IFF2 = true;
  c.IM = 1;
  // The processor section prints this total before any instruction runs; the R section reports
  // only the difference, 40.
  c.Cycles = 1000;
  m->frameCount = 7;
  m->cycleCount = 123;
  // Three words for three outcomes: system variables, ROM, and no note. The fourth word, at
  // 0xFFFE, is left zero, and the remaining twelve come from 0x0000 to 0x0016 after the wrap.
  poke16(*m, 0xFFF8, 0x5C3A);
  poke16(*m, 0xFFFA, 0x1303);
  poke16(*m, 0xFFFC, 0x8000);
  test::LogCapture out;
  NewDebugSnapshot(*m).RunFullDiagnostics();
  EXPECT_EQ(out.text(),
            "====================\nSNAPSHOT DIAGNOSTICS\n====================\n"
            "\n=== Endianness Test ===\n"
            "Test values written (hex dump of first 16 bytes):\n"
            "00000000  34 12 78 56 00 00 00 00  00 00 00 00 00 00 00 00  |4.xV............|\n\n"
            "\nVerifying saved values:\n"
            "  AF=0x1234 saved as: 34 12 (should be 34 12)\n"
            "  BC=0x5678 saved as: 78 56 (should be 78 56)\n"
            "\nLoaded values:\n  AF: 1234 (should be 1234)\n  BC: 5678 (should be 5678)\n  PC: ABCD (should be ABCD)\n"
            "\n✓ Endianness is CORRECT\n"
            "\n=== CPU State Analysis ===\nMain Registers:\n"
            "  AF = 1234 (A=12, F=34)\n  BC = 5678 (B=56, C=78)\n  DE = 9ABC (D=9A, E=BC)\n  HL = DEF0 (H=DE, L=F0)\n"
            "\nAlternate Registers:\n"
            "  AF' = AA55 (A'=AA, F'=55)\n  BC' = 0102 (B'=01, C'=02)\n  DE' = 0304 (D'=03, E'=04)\n"
            "  HL' = 0506 (H'=05, L'=06)\n"
            "\nIndex Registers:\n  IX = 1122 (IXH=11, IXL=22)\n  IY = 5C3A (IYH=5C, IYL=3A)\n"
            "\nSpecial Registers:\n  PC = 0039\n  SP = FFF8\n  I  = 3F\n  R  = 85 (bit 7=1, lower=05)\n"
            "\nFlags (F=34):\n  S=0 Z=0 Y=1 H=1 X=0 P=1 N=0 C=0\n"
            "\nInterrupt State:\n  IFF1=true, IFF2=true, IM=1\n  INT=false, NMI=false, Halted=false\n"
            "\nTiming:\n  Total Cycles: 1000\n  Frame Count: 7\n  Cycle in Frame: 123 / 69888\n"
            "\n=== Memory State Analysis ===\nModel Configuration:\n"
            "  48K mode: true\n  128K mode: false\n  +3 mode: false\n"
            "\n48K Mode - No banking, but internal state shows:\n"
            "  ramBankLow: 5 (should be 5 for 48K)\n  ramBankHigh: 2 (should be 2 for 48K)\n"
            "  ramBankTop: 0 (should be 0 for 48K)\n  screenBank: 5 (should be 5, but irrelevant for 48K)\n"
            "\n=== ROM Location Analysis ===\nPC = 0039\nExecuting from ROM\n"
            "Near: 0038 MASK-INT - Maskable interrupt (+1 byte)\n"
            "\nBytes at PC:\n  [0039]: 00\n  [003A]: 00\n  [003B]: 00\n  [003C]: 00\n"
            "  [003D]: 00\n  [003E]: 00\n  [003F]: 00\n  [0040]: 00\n"
            "\n=== Stack Analysis ===\nStack Pointer: FFF8\n"
            "Stack contents (next 16 words that would be popped):\n"
            "  [FFF8]: 5C3A (System variables)\n  [FFFA]: 1303 (ROM address)\n  [FFFC]: 8000\n"
            "  [FFFE]: 0000 (ROM address)\n  [0000]: 0000 (ROM address)\n  [0002]: 0000 (ROM address)\n"
            "  [0004]: 0000 (ROM address)\n  [0006]: 0000 (ROM address)\n  [0008]: 0000 (ROM address)\n"
            "  [000A]: 0000 (ROM address)\n  [000C]: 0000 (ROM address)\n  [000E]: 0000 (ROM address)\n"
            "  [0010]: 0000 (ROM address)\n  [0012]: 0000 (ROM address)\n  [0014]: 0000 (ROM address)\n"
            "  [0016]: 0000 (ROM address)\n"
            "\n=== R Register Analysis ===\nCurrent R value: 85\n  Bit 7: 1 (preserved)\n  Lower 7 bits: 05 (counter)\n"
            "\nTesting R register increment...\n"
            "  Step 1: 4 cycles, R=86\n  Step 2: 4 cycles, R=87\n  Step 3: 4 cycles, R=88\n  Step 4: 4 cycles, R=89\n"
            "  Step 5: 4 cycles, R=8A\n  Step 6: 4 cycles, R=8B\n  Step 7: 4 cycles, R=8C\n  Step 8: 4 cycles, R=8D\n"
            "  Step 9: 4 cycles, R=8E\n  Step 10: 4 cycles, R=8F\n"
            "\nR changed from 85 to 8F\nCycles executed: 40\nExpected R increase: ~10\nActual R increase: 10\n"
            "\n===============\nEND DIAGNOSTICS\n===============\n");
}

}  // namespace
}  // namespace tarvo
