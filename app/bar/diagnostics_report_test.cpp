/*
 * Checks the diagnostics report by putting a machine into a known state and comparing text. Two
 * tests compare the whole report, for a 48K and a +3, so a change in a heading, a space or the
 * order of rows shows up there. The others change one value at a time and pick out the affected
 * line with row, or call the word functions directly. The Next tests cover its picture rows, the
 * place of its sections in the report and the description of its ROM area. Snapshot folders are
 * temporary directories, so a quick save file on the real disk cannot add a row.
 */
#include "app/bar/diagnostics_report.hpp"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/deck/factory.hpp"
#include "app/disk/fdc.hpp"
#include "app/next/devices_testing.hpp"
#include "app/tape/tape.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

std::unique_ptr<Tarvo> bareMachine() { return NewTarvo(kAudioBackendSilent); }

// Stores the low byte first, the order in which stackSection reads a word back.
void poke16(Tarvo& m, u16 a, u16 w) {
  m.memory.Write(a, u8(w));
  m.memory.Write(u16(a + 1), u8(w >> 8));
}

// A fixed register set with the stack at 0xFFF8.
void fixedState(Tarvo& m) {
  z80::Z80& c = m.cpu;
  // The low half is the flags: 0xD5 sets bits 7, 6, 4, 2 and 0, so N is the one flag in the row
  // that reads 0.
  c.SetAF(0x12D5);
  c.SetBC(0x5678);
  c.SetDE(0x9ABC);
  c.SetHL(0xDEF0);
  // The eight values all differ, so a swapped pair or half in the report would be noticed.
  c.A_ = 0xAA, c.F_ = 0x55, c.B_ = 1, c.C_ = 2, c.D_ = 3, c.E_ = 4, c.H_ = 5, c.L_ = 6;
  c.IXH = 0x11, c.IXL = 0x22, c.IYH = 0x5C, c.IYL = 0x3A;
  // Two bytes past the routine at 0x0038, so the "Near" row must read "+2".
  c.PC = 0x003A;
  c.SP = 0xFFF8;
  c.I = 0x3F;
  c.R = 0x85;
  c.IFF1 = c.IFF2 = true;
  c.IM = 1;
  c.Cycles = 1000;
  m.frameCount = 7;
  // The three words are chosen for the regions they name as addresses: system variables, ROM and
  // RAM. The fourth slot, at 0xFFFE, is left alone and the reports expect 0000 there.
  poke16(m, 0xFFF8, 0x5C3A);
  poke16(m, 0xFFFA, 0x1303);
  poke16(m, 0xFFFC, 0x8000);
}

// Returns the first line that starts with two spaces and the label, without its newline, or ""
// when there is none. The leading newline in the key keeps a label from matching in the middle of
// a line, and at + 1 then skips it. The label is matched as a prefix, so "ROM" would also find
// "ROM live"; pass enough of it to be unique.
std::string row(std::string_view text, std::string_view label) {
  const std::string key = "\n  " + std::string(label);
  const auto at = text.find(key);
  if (at == std::string_view::npos) return "";
  const auto end = text.find('\n', at + 1);
  return std::string(text.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
}

// A new machine needs no model flags to be a 48K. The folder is empty, so the checks end with the
// memory map and there is no quick save row; the expected text has no newline at its end.
TEST(Diagnostics, WholeReportOfAFixed48K) {
  test::TempDir dir("diag48");
  auto m = bareMachine();
  fixedState(*m);
  EXPECT_EQ(diagnosticsText(*m, "48k", dir.Path()),
            "## Machine\n\n"
            "  Model           48K\n"
            "  State           running\n"
            "  Frames run      7\n"
            "  Frame           69888 cycles, 32 of them in the interrupt\n"
            "  Cycles run      1000\n"
            "  Snapshots in    TVS (the -format option)\n"
            "\n## CPU\n\n"
            "  AF 12D5   BC 5678   DE 9ABC   HL DEF0\n"
            "  AF' AA55   BC' 0102   DE' 0304   HL' 0506\n"
            "  IX 1122   IY 5C3A   SP FFF8   PC 003A\n"
            "  I 3F   R 85   IM 1\n"
            "\n"
            "  Flags           S1 Z1 H1 P/V1 N0 C1\n"
            "  Interrupts      enabled, mode 1, halted no\n"
            "  PC is in        ROM\n"
            "  Near            0038 MASK-INT - Maskable interrupt, +2\n"
            "\n## Memory\n\n"
            "  Layout          48K: one ROM, 48K of RAM, no banking\n"
            "\n## Stack\n\n"
            "  SP              FFF8, in RAM\n"
            "\n"
            "  FFF8  5C3A  system variables\n"
            "  FFFA  1303  ROM\n"
            "  FFFC  8000  RAM\n"
            "  FFFE  0000  ROM\n"
            "\n## Tape\n\n"
            "  No tape is loaded.\n"
            "\n## Checks\n\n"
            "  Byte order      ok\n"
            "  Stack pointer   ok\n"
            "  48K memory map  ok");
}

TEST(Diagnostics, WholeReportOfAFixedPlus3WithATapeAndAnEmptyDrive) {
  test::TempDir dir("diagp3");
  auto m = bareMachine();
  m->paused = true;
  m->snapshotFormat = "auto";
  m->cyclesPerFrame = kFrame128K;
  m->interruptLength = 36;
  m->memory.SetModelFlags(true, true);
  // The arguments reappear in the rows below: ROM 3, bank 4 at C000, screen bank 7, locked, and 1C
  // and 04 for the two ports. Banks 5 and 2 are not passed in; the report expects them at 4000 and
  // 8000.
  m->memory.restorePaging(3, 4, 7, true, 0x1C, 0x04, 0);
  fixedState(*m);  // the stack is written into the banks now paged in
  m->cpu.Halted = true;
  m->cpu.IFF1 = false;
  m->cpu.IM = 2;
  // With a drive and a controller but no disk, the floppy section appears and says the drive is
  // empty.
  InstallDrive(*m);
  m->io.EnableFDC();
  TapePlayer& tape = InstallTape(*m);
  // The encoded program makes a tape of two blocks, which is where "of 2" in the State row comes
  // from.
  const std::string tapePath = dir.Write("game.tap", tap::EncodeProgram("game", std::vector<u8>{1, 2}, 10));
  ASSERT_TRUE(tape.LoadFile(tapePath));
  // Position counts from 0 and the report from 1, so 1 is shown as block 2.
  tape.st.Position = 1;
  tape.Play();
  EXPECT_EQ(diagnosticsText(*m, "plus3", dir.Path()),
            "## Machine\n\n"
            "  Model           +3\n"
            "  State           paused\n"
            "  Frames run      7\n"
            "  Frame           70908 cycles, 36 of them in the interrupt\n"
            "  Cycles run      1000\n"
            "  Snapshots in    TVS (the -format option is auto)\n"
            "\n## CPU\n\n"
            "  AF 12D5   BC 5678   DE 9ABC   HL DEF0\n"
            "  AF' AA55   BC' 0102   DE' 0304   HL' 0506\n"
            "  IX 1122   IY 5C3A   SP FFF8   PC 003A\n"
            "  I 3F   R 85   IM 2\n"
            "\n"
            "  Flags           S1 Z1 H1 P/V1 N0 C1\n"
            "  Interrupts      disabled, mode 2, halted yes\n"
            "  PC is in        ROM\n"
            "  Near            0038 MASK-INT - Maskable interrupt, +2\n"
            "\n## Memory\n\n"
            "  Layout          +3: four ROMs, eight RAM banks, special paging\n"
            "  ROM             bank 3\n"
            "  RAM at 4000     bank 5\n"
            "  RAM at 8000     bank 2\n"
            "  RAM at C000     bank 4\n"
            "  Screen          bank 7\n"
            "  Paging          locked (port 7FFD 1C)\n"
            "  Port 1FFD       04, special mode 0\n"
            "\n## Stack\n\n"
            "  SP              FFF8, in RAM\n"
            "\n"
            "  FFF8  5C3A  system variables\n"
            "  FFFA  1303  ROM\n"
            "  FFFC  8000  RAM\n"
            "  FFFE  0000  ROM\n"
            "\n## Tape\n\n"
            "  File            " +
                tapePath +
                "\n"
                "  Mode            fast\n"
                "  State           playing, block 2 of 2\n"
                "\n## Floppy disk\n\n"
                "  Drive A: is empty.\n"
                "\n## Checks\n\n"
                "  Byte order      ok\n"
                "  Stack pointer   ok\n"
                "  Banks in range  ok");
}

TEST(Diagnostics, ModelAndFormatWords) {
  test::TempDir dir("diagwords");
  auto m = bareMachine();
  EXPECT_EQ(row(diagnosticsText(*m, "", dir.Path()), "Model"), "  Model           unknown");
  // An empty format and "auto" must give the same words; the others are put in capitals.
  struct Case {
    std::string_view format, word;
  } cases[] = {{"auto", "TVS (the -format option is auto)"},
               {"", "TVS (the -format option is auto)"},
               {"sna", "SNA (the -format option)"},
               {"z80", "Z80 (the -format option)"}};
  for (const Case& c : cases) {
    m->snapshotFormat = c.format;
    EXPECT_EQ(snapshotFormatWord(*m), c.word);
  }
}

TEST(Diagnostics, FlagsNearRowAndStackChecks) {
  test::TempDir dir("diagcpu");
  // 0xFF sets each flag shown. 0x28 sets just bits 5 and 3, which the row leaves out, so it must
  // read as zeros throughout.
  struct Case {
    u8 f;
    std::string_view flags;
  } flags[] = {{0xFF, "S1 Z1 H1 P/V1 N1 C1"}, {0x28, "S0 Z0 H0 P/V0 N0 C0"}};
  for (const Case& c : flags) {
    auto m = bareMachine();
    m->cpu.F = c.f;
    EXPECT_EQ(row(diagnosticsText(*m, "48k", dir.Path()), "Flags"), "  Flags           " + std::string(c.flags));
  }
  auto m = bareMachine();
  // The first address after the ROM: the region changes to "screen" and the "Near" row must go.
  m->cpu.PC = 0x4000;
  std::string text = diagnosticsText(*m, "48k", dir.Path());
  EXPECT_EQ(row(text, "PC is in"), "  PC is in        screen");
  EXPECT_EQ(row(text, "Near"), "");

  // SP 0 counts as ok because the first push lands at the top of RAM, while 0x3FFE lies in the
  // ROM. From 0xFFFA there is room for three words: FFFA, FFFC and FFFE.
  struct SP {
    u16 sp;
    std::string check;
    int lines;
  } sps[] = {
      {0x0000, "  Stack pointer   ok", 6},
      {0x3FFE, "  Stack pointer   CHECK: SP points into the ROM, where nothing can be pushed", 6},
      {0xFFFA, "  Stack pointer   ok", 3},
      {0xFFFF, "  Stack pointer   ok", 0},
  };
  for (const SP& c : sps) {
    m->cpu.SP = c.sp;
    text = diagnosticsText(*m, "48k", dir.Path());
    EXPECT_EQ(row(text, "Stack pointer"), c.check) << c.sp;
    // The 10 skips "## Stack" and the two newlines after it, so the next blank line found is the
    // one below the SP row. The stack words lie between that and the Tape heading.
    const auto from = text.find("\n\n", text.find("## Stack") + 10), to = text.find("\n\n## Tape");
    const std::string lines = text.substr(from + 2, to - from - 2);
    // The last word has no newline after it in the cut text, hence the + 1.
    EXPECT_EQ(c.lines == 0 ? 0 : std::count(lines.begin(), lines.end(), '\n') + 1, c.lines) << lines;
  }
}

TEST(Diagnostics, MemoryMapChecks) {
  test::TempDir dir("diagmem");
  auto m = bareMachine();
  // Puts bank 1 at C000 on a 48K, where it has to be 0, so the check must fail and name the banks
  // it found.
  m->memory.restorePaging(0, 1, 5, false, 0, 0, 0);
  const std::string text = diagnosticsText(*m, "48k", dir.Path());
  EXPECT_EQ(row(text, "48K memory map"), "  48K memory map  CHECK: banks 5/2/1, not 5/2/0");
  EXPECT_EQ(text.find("RAM at"), std::string::npos);
  EXPECT_EQ(text.find("Banks in range"), std::string::npos);

  m->memory.SetModelFlags(true, false);
  // The port value agrees with the banks: 0x16 is 0001 0110, with 6 in the low three bits, bit 3
  // clear for screen bank 5, bit 4 set for ROM 1 and bit 5 clear for free paging.
  m->memory.restorePaging(1, 6, 5, false, 0x16, 0, 0);
  const std::string k128 = diagnosticsText(*m, "128k", dir.Path());
  EXPECT_EQ(row(k128, "Layout"), "  Layout          128K: two ROMs, eight RAM banks");
  EXPECT_EQ(row(k128, "Paging"), "  Paging          free (port 7FFD 16)");
  EXPECT_EQ(row(k128, "Banks in range"), "  Banks in range  ok");
  EXPECT_EQ(k128.find("Port 1FFD"), std::string::npos);
  EXPECT_EQ(k128.find("48K memory map"), std::string::npos);
}

// Goes through the three states in turn: no file and no row, an empty file and a CHECK row, then
// one byte in the file and no row again.
TEST(Diagnostics, AnEmptyQuickSaveFileIsAProblem) {
  test::TempDir dir("diagquick");
  auto m = bareMachine();
  const std::string path = dir.Path() + "/quicksave.tvs";
  EXPECT_EQ(row(diagnosticsText(*m, "48k", dir.Path()), "Quick save file"), "");
  dir.Write("quicksave.tvs", "");
  EXPECT_EQ(row(diagnosticsText(*m, "48k", dir.Path()), "Quick save file"),
            "  Quick save file CHECK: " + path + " is empty");
  dir.Write("quicksave.tvs", "x");
  EXPECT_EQ(row(diagnosticsText(*m, "48k", dir.Path()), "Quick save file"), "");
}

TEST(Diagnostics, DriveAndCardSlotRows) {
  test::TempDir dir("diagmedia");
  auto m = bareMachine();
  InstallDrive(*m);
  m->io.EnableFDC();
  FDC765* fdc = fdcOf(m->io);
  // A blank disk has no file name yet, which gives the "not saved yet" wording, and starts out
  // unmodified.
  fdc->CreateBlankDisk();
  std::string text = diagnosticsText(*m, "plus3", dir.Path());
  EXPECT_EQ(row(text, "Drive A:"), "  Drive A:        a blank disk, not saved yet");
  EXPECT_EQ(row(text, "Changes"), "  Changes         none");
  // Sets the flag directly instead of writing sectors, since the row depends on nothing else.
  fdc->diskModified_ = true;
  EXPECT_EQ(row(diagnosticsText(*m, "plus3", dir.Path()), "Changes"), "  Changes         unsaved");
}

// Takes the first and last address of each region, so a limit that is off by one fails here.
TEST(DiagWhere, RegionsOfTheAddressSpace) {
  struct Case {
    u16 a;
    std::string_view where;
  } cases[] = {{0x0000, "ROM"},
               {0x3FFF, "ROM"},
               {0x4000, "screen"},
               {0x57FF, "screen"},
               {0x5800, "attributes"},
               {0x5AFF, "attributes"},
               {0x5B00, "printer buffer"},
               {0x5BFF, "printer buffer"},
               {0x5C00, "system variables"},
               {0x5FFF, "system variables"},
               {0x6000, "RAM"},
               {0xFFFF, "RAM"}};
  for (const Case& c : cases) EXPECT_EQ(diagWhere(c.a), c.where) << c.a;
}

TEST(NextWords, RegisterValuesInWords) {
  EXPECT_EQ(nextCPUSpeedWord(0), "3.5 MHz");
  // The speed is masked to two bits: 7 becomes 3.
  EXPECT_EQ(nextCPUSpeedWord(7), "28 MHz");
  struct Case {
    // One input serves both functions, as both look at the low three bits. 0x0F becomes 7, which
    // has no meaning in either table; 3 is a timing but not a Timex mode, and 6 the other way
    // round.
    u8 in;
    std::string_view timing, timex;
  } cases[] = {{0, "0 (not a timing)", "standard"},
               {1, "48K", "second screen"},
               {2, "128K", "hi-colour"},
               {3, "+3", "3 (not a mode)"},
               {4, "Pentagon", "4 (not a mode)"},
               {6, "6 (not a timing)", "hi-res"},
               {0x0F, "7 (not a timing)", "7 (not a mode)"}};
  for (const Case& c : cases) {
    EXPECT_EQ(nextTimingWord(c.in), c.timing) << int(c.in);
    EXPECT_EQ(nextTimexWord(c.in), c.timex) << int(c.in);
  }
  // The order is in bits 4 to 2: 0x04 gives 1, 0x14 gives 5, and 0x19 and 0x1C give the blending
  // values 6 and 7. 0x83 has bits set on both sides of the field and must still read as order 0.
  struct Order {
    u8 reg;
    std::string_view word;
  } orders[] = {{0x00, "S L U, top first"},      {0x04, "L S U, top first"},      {0x14, "U L S, top first"},
                {0x19, "110 (a blending mode)"}, {0x1C, "111 (a blending mode)"}, {0x83, "S L U, top first"}};
  for (const Order& o : orders) EXPECT_EQ(nextLayerOrderWord(o.reg), o.word) << int(o.reg);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(NextDiagnostics, PictureRowsFromTheRegisters) {
  NextRig rig;
  // 0x19 is 0001 1001: bits 4 to 2 are 110, a blending mode, and bit 0 turns the sprites on, while
  // the clear bit 7 leaves LoRes off.
  rig.nx.SetNextRegister(0x15, 0x19);
  rig.nx.SetNextRegister(0x70, 0x10);
  // The expected row says bank 9, so the top bit of 0x89 must not be counted in the bank number.
  rig.nx.SetNextRegister(0x12, 0x89);
  rig.m->io.layer2AccessPort = 0x02;
  const std::vector<std::string> lines = nextDiagnosticsLines(*rig.m);
  // Compares whole lines, with their indentation and label padding, so a partial match is not
  // enough.
  const auto has = [&](std::string_view l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("  Layer order     110 (a blending mode)"));
  EXPECT_TRUE(has("  Sprites         on"));
  EXPECT_TRUE(has("  LoRes           off"));
  EXPECT_TRUE(has("  Layer 2         on, 320x256, from bank 9"));

  // 0x83 sets bit 7 for LoRes, bit 1 for sprites over the border and bit 0 for the sprites
  // themselves.
  rig.nx.SetNextRegister(0x15, 0x83);
  // Bit 7 turns the tilemap on and bit 6 selects 80 columns.
  rig.nx.SetNextRegister(0x6B, 0xC0);
  rig.m->io.layer2AccessPort = 0;
  // The first list holds finished text and does not follow the registers, so the lines are fetched
  // again.
  const std::vector<std::string> more = nextDiagnosticsLines(*rig.m);
  const auto hasMore = [&](std::string_view l) { return std::find(more.begin(), more.end(), l) != more.end(); };
  EXPECT_TRUE(hasMore("  Sprites         on, over the border too"));
  EXPECT_TRUE(hasMore("  LoRes           on"));
  EXPECT_TRUE(hasMore("  Layer 2         off"));
  EXPECT_TRUE(hasMore("  Tilemap         on, 80x32"));
}

TEST(NextDiagnostics, SectionsSitBetweenMemoryAndStack) {
  NextRig rig;
  test::TempDir dir("diagnext");
  const std::string text = diagnosticsText(*rig.m, "next", dir.Path());
  // The Next headings are searched for with their blank lines, so this checks the spacing as well
  // as the order.
  const auto memory = text.find("\n## Memory\n"), cpu = text.find("\n\n## Next: CPU and memory\n\n"),
             picture = text.find("\n\n## Next: picture\n\n"), devices = text.find("\n\n## Next: devices\n\n"),
             stack = text.find("\n\n## Stack\n\n");
  ASSERT_NE(cpu, std::string::npos) << text;
  EXPECT_LT(memory, cpu);
  EXPECT_LT(cpu, picture);
  EXPECT_LT(picture, devices);
  EXPECT_LT(devices, stack);
  EXPECT_NE(text.find("  Layout          Next: ROMs in SRAM, 8K MMU slots, 128K paging\n"), std::string::npos) << text;
  // The MMU numbers are 8K pages, two to a 16K bank: 0A and 0B are pages 10 and 11, the halves of
  // bank 5 at 0x4000.
  EXPECT_NE(text.find("  MMU 0 to 3      FF FF 0A 0B  (FF is ROM)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Copper at       instruction 0 of 1024\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  DivMMC          absent\n"), std::string::npos) << text;

  auto plain = bareMachine();
  // On another model the list is empty, so diagnosticsText adds nothing between the memory and
  // stack sections.
  EXPECT_TRUE(nextDiagnosticsLines(*plain).empty());
}

// What a Next made by the deck's factory has in its ROM area, by the first
// of the boot ROM, configuration mode, the DivMMC, the MMU and register 0x8C
// that applies; the report shows it with the lock and the ports' ROM.
TEST(NextDiagnostics, WhatTheROMAreaHolds) {
  // The factory configuration refers to roms and hooks without owning them, so both must live
  // until the last machine has been made.
  RomFolder roms;
  machineHooks hooks;
  machineFactoryConfig fc;
  fc.hooks = &hooks;
  fc.romDir = [&roms] { return roms.path; };
  struct Case {
    std::string name;
    std::function<void(Tarvo&, NextDevices&)> set;
    std::string live;
  };
  // Every case starts from a newly made machine, so a setting does not carry over into the next
  // one.
  const Case cases[] = {
      {"as made", [](Tarvo&, NextDevices&) {}, "ROM 0, SRAM bank 0"},
      {"ROM 1 by the ports", [](Tarvo& m, NextDevices&) { m.io.WritePort(0x7FFD, 0x10); }, "ROM 1, SRAM bank 1"},
      {"locked to ROM 3", [](Tarvo&, NextDevices& nx) { nx.nextRegWriteDirect(0x8C, 0x30); }, "ROM 3, SRAM bank 3"},
      {"alternate ROM by the ports",
       [](Tarvo& m, NextDevices& nx) {
         // The port picks ROM 1 and 0x80 has no lock bits, so the ports decide which alternate ROM
         // is live: SRAM bank 7. With 0x90 in the case below, the lock decides instead and the
         // answer is bank 6.
         m.io.WritePort(0x7FFD, 0x10);
         nx.nextRegWriteDirect(0x8C, 0x80);
       },
       "the alternate ROM, SRAM bank 7"},
      {"alternate ROM 0", [](Tarvo&, NextDevices& nx) { nx.nextRegWriteDirect(0x8C, 0x90); },
       "the alternate ROM, SRAM bank 6"},
      {"alternate ROM for writes only", [](Tarvo&, NextDevices& nx) { nx.nextRegWriteDirect(0x8C, 0xD0); },
       "ROM 1, SRAM bank 1"},
      {"RAM in slots 0 and 1",
       [](Tarvo&, NextDevices& nx) {
         // Slots 0 and 1 together cover the whole ROM area. The pages are given in hex here and
         // shown in decimal: 0x20 is 32, 0x21 is 33.
         nx.nextRegWriteDirect(0x50, 0x20);
         nx.nextRegWriteDirect(0x51, 0x21);
       },
       "RAM pages 32 and 33, paged over the ROM by the MMU"},
      {"the DivMMC's automap",
       [](Tarvo& m, NextDevices&) {
         DivMMC& div = EnableDivMMC(m, std::make_unique<test::MemoryCardImage>(std::vector<u8>(512)), 512,
                                    std::vector<u8>(kDivMMCROMSize));
         // Pages the DivMMC in by hand instead of running code at an address that would trigger
         // the automap.
         div.paged = true;
       },
       "the DivMMC's ROM, paged over the ROM by the automap, for 0x0000-0x1FFF"},
      {"configuration mode",
       [](Tarvo&, NextDevices& nx) {
         // The bank is different from those in the other cases, so the text must come from
         // nextCfg.bank.
         nx.memory.nextCfg.active = true;
         nx.memory.nextCfg.bank = 9;
       },
       "the config window on SRAM bank 9 (config mode)"},
      {"the boot ROM",
       [](Tarvo& m, NextDevices& nx) {
         // Configuration mode is on as well, to show that the boot ROM comes first when both
         // apply.
         nx.memory.nextCfg.active = true;
         m.memory.SetBootROMEnabled(true);
       },
       "the boot ROM (config mode before the firmware has chosen the machine)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = makeMachineFactory(fc)("next");
    NextDevices* nx = NextOf(*m);
    ASSERT_NE(nx, nullptr);
    c.set(*m, *nx);
    // Checks the function by itself first; the rows below then show that the report passes its
    // text on unchanged.
    EXPECT_EQ(nextROMWhat(*m), c.live);
    test::TempDir dir("diagnext");
    const std::string text = diagnosticsText(*m, "next", dir.Path());
    EXPECT_EQ(row(text, "ROM live"), "  ROM live        " + c.live);
    const u8 alt = nx->memory.nextAltROM;
    // The lock is worked out again from the register: 0xD0 >> 4 is 0x0D, and & 3 leaves 1.
    EXPECT_EQ(row(text, "ROM lock"), fmt::format("  ROM lock        {} (NextREG 0x8C is {:02X})", alt >> 4 & 3, alt));
    EXPECT_EQ(row(text, "ROM by ports"), fmt::format("  ROM by ports    {}", m->memory.romBank()));
  }
  // Not a Next: nothing to describe, no rows.
  auto plain = makeMachineFactory(fc)("128k");
  // No value at all, as opposed to an empty string, is what makes memorySection skip the three ROM
  // rows.
  EXPECT_EQ(nextROMWhat(*plain), std::nullopt);
  test::TempDir dir("diag128");
  EXPECT_EQ(row(diagnosticsText(*plain, "128k", dir.Path()), "ROM live"), "");
}

}  // namespace
}  // namespace tarvo
