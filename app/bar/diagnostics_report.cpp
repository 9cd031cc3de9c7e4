/*
 * Builds a plain-text report of a machine's state as a list of lines and joins them at the end.
 * The section functions append to one shared vector in a fixed order, and a section that does not
 * apply to the machine adds nothing, not even its heading. Rows are a label and a value put
 * together by infoLine, while small word functions turn register values into text by masking out
 * the bits that count. The last section compares a few values with what they should be and marks a
 * mismatch with "CHECK: ".
 */
#include "app/bar/diagnostics_report.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/bar/info_reports.hpp"
#include "app/deck/deck.hpp"
#include "app/disk/fdc.hpp"
#include "app/next/devices.hpp"
#include "app/snapshot/debug_snapshot.hpp"
#include "app/tape/tape_summary.hpp"
#include "pkg/snapshot/names.hpp"

namespace tarvo {

namespace {

// The shift binds tighter than the mask, so this is (v >> n) & 1: for 0xD5 and bit 4 it is 0x0D &
// 1, which is 1.
int bit(u8 v, int n) { return v >> n & 1; }

// Puts a blank line on both sides of the heading. The leading one separates it from the section
// before, so sections need not end with a blank line themselves.
void section(std::vector<std::string>& lines, std::string_view heading) {
  lines.insert(lines.end(), {"", std::string(heading), ""});
}

// Writes its heading by hand instead of through section, because the report must not begin with a
// blank line.
void machineSection(std::vector<std::string>& lines, Tarvo& m, std::string_view modelKey) {
  lines.insert(lines.end(), {"## Machine", ""});
  lines.push_back(infoLine("Model", modelKey.empty() ? std::string("unknown") : modelLabel(modelKey)));
  lines.push_back(infoLine("State", m.paused ? "paused" : "running"));
  lines.push_back(infoLine("Frames run", fmt::format("{}", m.frameCount)));
  lines.push_back(
      infoLine("Frame", fmt::format("{} cycles, {} of them in the interrupt", m.cyclesPerFrame, m.interruptLength)));
  lines.push_back(infoLine("Cycles run", fmt::format("{}", m.cpu.Cycles)));
  lines.push_back(infoLine("Snapshots in", snapshotFormatWord(m)));
}

void cpuSection(std::vector<std::string>& lines, const z80::Z80& c) {
  section(lines, "## CPU");
  for (std::string& l : diagRegs(c)) lines.push_back(std::move(l));
  lines.push_back("");
  // Bits 5 and 3 of F are left out of the row. F = 0xD5 is 1101 0101 and reads S1 Z1 H1 P/V1 N0
  // C1.
  lines.push_back(infoLine("Flags", fmt::format("S{} Z{} H{} P/V{} N{} C{}", bit(c.F, 7), bit(c.F, 6), bit(c.F, 4),
                                                bit(c.F, 2), bit(c.F, 1), bit(c.F, 0))));
  lines.push_back(infoLine(
      "Interrupts", fmt::format("{}, mode {}, halted {}", c.IFF1 ? "enabled" : "disabled", c.IM, yesNo(c.Halted))));
  lines.push_back(infoLine("PC is in", diagWhere(c.PC)));
  // Names the routine by address alone and just for the ROM area; from 0x4000 up there is no row.
  // PC 0x003A with a routine at 0x0038 gives "+2".
  if (c.PC < 0x4000)
    if (const ROMRoutine r = nearestROMRoutine(c.PC); r.found)
      lines.push_back(infoLine("Near", fmt::format("{:04X} {}, +{}", r.address, r.label, c.PC - r.address)));
}

bool has128KPaging(const SpectrumMemory& mem) { return mem.is128K() || mem.isPlus3(); }

void memorySection(std::vector<std::string>& lines, Tarvo& m) {
  const SpectrumMemory& mem = m.memory;
  section(lines, "## Memory");
  // The tests run from the most specific model to the least: a +3 can count as a 128K as well, so
  // asking is128K first would give it the wrong layout.
  std::string_view layout = "48K: one ROM, 48K of RAM, no banking";
  if (mem.isNext())
    layout = "Next: ROMs in SRAM, 8K MMU slots, 128K paging";
  else if (mem.isPlus3())
    layout = "+3: four ROMs, eight RAM banks, special paging";
  else if (mem.is128K())
    layout = "128K: two ROMs, eight RAM banks";
  lines.push_back(infoLine("Layout", layout));
  // An empty result means the machine is not a Next, so NextOf is dereferenced only inside this
  // branch. The lock is bits 5 and 4 of the register: 0x90 shows as 1, 0x30 as 3.
  if (const auto live = nextROMWhat(m)) {
    const u8 alt = NextOf(m)->memory.nextAltROM;
    lines.push_back(infoLine("ROM live", *live));
    lines.push_back(infoLine("ROM lock", fmt::format("{} (NextREG 0x8C is {:02X})", alt >> 4 & 3, alt)));
    lines.push_back(infoLine("ROM by ports", fmt::format("{}", mem.romBank())));
  }
  // The 48K map is fixed, so there are no bank rows to show; checksSection verifies its banks
  // instead.
  if (!has128KPaging(mem)) return;
  const auto bank = [](int b) { return fmt::format("bank {}", b); };
  lines.push_back(infoLine("ROM", bank(mem.romBank())));
  lines.push_back(infoLine("RAM at 4000", bank(mem.ramBankLow())));
  lines.push_back(infoLine("RAM at 8000", bank(mem.ramBankHigh())));
  lines.push_back(infoLine("RAM at C000", bank(mem.ramBankTop())));
  lines.push_back(infoLine("Screen", bank(mem.screenBank())));
  lines.push_back(
      infoLine("Paging", fmt::format("{} (port 7FFD {:02X})", mem.pagingLocked() ? "locked" : "free", mem.port7FFD())));
  if (mem.isPlus3())
    lines.push_back(infoLine("Port 1FFD", fmt::format("{:02X}, special mode {}", mem.port1FFD(), mem.specialMode())));
}

void stackSection(std::vector<std::string>& lines, Tarvo& m) {
  const u16 sp = m.cpu.SP;
  section(lines, "## Stack");
  lines.push_back(infoLine("SP", fmt::format("{:04X}, in {}", sp, diagWhere(sp))));
  lines.push_back("");
  // Shows up to six words and stops before one that would run past 0xFFFF. The sum is an int and
  // cannot wrap: SP 0xFFF8 gives four rows, the last at FFFE, and SP 0xFFFF gives none.
  for (int i = 0; i < 6 && sp + 2 * i <= 0xFFFE; i++) {
    const u16 a = u16(sp + 2 * i);
    // The low byte comes first in memory: 3A then 5C is the word 5C3A. The region beside it is
    // that of the word, as if it were an address, not that of the stack slot.
    const u16 w = u16(m.memory.Read(a) | m.memory.Read(u16(a + 1)) << 8);
    lines.push_back(fmt::format("  {:04X}  {:04X}  {}", a, w, diagWhere(w)));
  }
}

void tapeSection(std::vector<std::string>& lines, Tarvo& m) {
  section(lines, "## Tape");
  const auto t = tapeSummaryOf(m);
  if (!t) {
    lines.push_back("  No tape is loaded.");
    return;
  }
  lines.push_back(infoLine("File", infoPath(t->file)));
  lines.push_back(infoLine("Mode", tapeModeWord(t->mode)));
  // Paused is tested first, so a tape that is both playing and paused reads "paused".
  const std::string_view state = t->paused ? "paused" : t->playing ? "playing" : "stopped";
  lines.push_back(infoLine("State", fmt::format("{}, block {} of {}", state, t->block, t->blocks)));
}

// Without a controller the section is left out entirely; with one but no disk the heading stays
// and says the drive is empty.
void floppySection(std::vector<std::string>& lines, Tarvo& m) {
  FDC765* fdc = m.io.hasFDC ? fdcOf(m.io) : nullptr;
  if (!fdc) return;
  section(lines, "## Floppy disk");
  if (!fdc->diskPresent()) {
    lines.push_back("  Drive A: is empty.");
    return;
  }
  const std::string file = fdc->diskFilename();
  // A disk without a file name exists in memory and has not been written to a file.
  lines.push_back(infoLine("Drive A:", file.empty() ? "a blank disk, not saved yet" : infoPath(file)));
  lines.push_back(infoLine("Changes", fdc->diskModified() ? "unsaved" : "none"));
}

// Needs both the DivMMC and the Next devices. Slot 1 comes from the caller, slot 2 from the
// machine.
void cardSection(std::vector<std::string>& lines, Tarvo& m, const CardSlot& bootCard) {
  if (!m.io.divMMC || !m.next) return;
  section(lines, "## SD cards");
  const CardSlot slots[] = {bootCard, secondCardOf(m)};
  for (int slot = 1; slot <= 2; slot++) {
    const CardSlot& c = slots[slot - 1];
    const std::string value =
        c.path.empty() ? "empty"
                       : fmt::format("{}, {}", c.writeProtected ? "write-protected" : "writable", infoPath(c.path));
    lines.push_back(infoLine(fmt::format("Slot {}", slot), value));
  }
}

void checksSection(std::vector<std::string>& lines, Tarvo& m, const std::string& snapshotsDir) {
  section(lines, "## Checks");
  lines.push_back(
      diagCheck("Byte order", snapshotByteOrderOK(), "a saved register set did not read back (snapshot files)"));
  const u16 sp = m.cpu.SP;
  // SP 0 is fine because a push decrements first and so writes to FFFF and FFFE, at the top of
  // RAM.
  lines.push_back(
      diagCheck("Stack pointer", sp == 0 || sp >= 0x4000, "SP points into the ROM, where nothing can be pushed"));
  const SpectrumMemory& mem = m.memory;
  if (has128KPaging(mem)) {
    const bool ok = mem.ramBankLow() <= 7 && mem.ramBankHigh() <= 7 && mem.ramBankTop() <= 7 && mem.screenBank() < 8;
    lines.push_back(diagCheck("Banks in range", ok, "a bank number is above 7"));
  } else {
    // A 48K has one possible map: bank 5 at 4000, 2 at 8000 and 0 at C000.
    const bool ok = mem.ramBankLow() == 5 && mem.ramBankHigh() == 2 && mem.ramBankTop() == 0;
    lines.push_back(
        diagCheck("48K memory map", ok,
                  fmt::format("banks {}/{}/{}, not 5/2/0", mem.ramBankLow(), mem.ramBankHigh(), mem.ramBankTop())));
  }
  // The row appears only when the file exists with no bytes in it. A missing file makes stat fail,
  // which is normal before the first quick save, and a file with content is not mentioned.
  const std::string quick = snapshotPath(snapshotsDir, snapshot::quickSaveName("tvs"));
  struct stat st {};
  if (::stat(quick.c_str(), &st) == 0 && st.st_size == 0)
    lines.push_back(infoLine("Quick save file", "CHECK: " + quick + " is empty"));
}

}  // namespace

std::string diagCheck(std::string_view label, bool ok, std::string_view problem) {
  return infoLine(label, ok ? std::string("ok") : "CHECK: " + std::string(problem));
}

// Each test relies on the ones before it, so the limits must stay in ascending order: 0x5800 fails
// the first two and is "attributes". It goes by the address alone, whatever bank is paged in
// there.
std::string_view diagWhere(u16 a) {
  if (a < 0x4000) return "ROM";
  if (a < 0x5800) return "screen";
  if (a < 0x5B00) return "attributes";
  if (a < 0x5C00) return "printer buffer";
  if (a < 0x6000) return "system variables";
  return "RAM";
}

std::string snapshotFormatWord(const Tarvo& m) {
  if (m.snapshotFormat.empty() || m.snapshotFormat == "auto") return "TVS (the -format option is auto)";
  return upperASCII(m.snapshotFormat) + " (the -format option)";
}

std::string_view yesNo(bool flag) { return flag ? "yes" : "no"; }

std::vector<std::string> diagRegs(const z80::Z80& c) {
  // The alternate set is kept as single bytes, so the pairs are joined here: 0xAA and 0x55 give
  // AA55.
  const auto pair = [](u8 hi, u8 lo) { return u16(hi << 8 | lo); };
  return {
      fmt::format("  AF {:04X}   BC {:04X}   DE {:04X}   HL {:04X}", c.AF(), c.BC(), c.DE(), c.HL()),
      fmt::format("  AF' {:04X}   BC' {:04X}   DE' {:04X}   HL' {:04X}", pair(c.A_, c.F_), pair(c.B_, c.C_),
                  pair(c.D_, c.E_), pair(c.H_, c.L_)),
      fmt::format("  IX {:04X}   IY {:04X}   SP {:04X}   PC {:04X}", c.IX(), c.IY(), c.SP, c.PC),
      fmt::format("  I {:02X}   R {:02X}   IM {}", c.I, c.R, c.IM),
  };
}

std::string nextCPUSpeedWord(u8 speed) {
  static constexpr std::string_view kWords[] = {"3.5 MHz", "7 MHz", "14 MHz", "28 MHz"};
  // The mask keeps the index inside the four words: 7 & 3 is 3, "28 MHz".
  return std::string(kWords[speed & 3]);
}

std::string nextTimingWord(u8 reg03) {
  switch (reg03 & 7) {
    case 1: return "48K";
    case 2: return "128K";
    case 3: return "+3";
    case 4: return "Pentagon";
    default: return fmt::format("{} (not a timing)", reg03 & 7);
  }
}

std::string nextLayerOrderWord(u8 reg15) {
  static constexpr std::string_view kOrders[] = {"S L U", "L S U", "S U L", "L U S", "U S L", "U L S"};
  // The order is in bits 4 to 2. 0x14 gives 5, "U L S"; 0x19 gives 6, which lies beyond the table
  // and is written in binary as 110.
  const int order = reg15 >> 2 & 7;
  if (order < 6) return std::string(kOrders[order]) + ", top first";
  return fmt::format("{:03b} (a blending mode)", order);
}

std::string nextTimexWord(u8 mode) {
  switch (mode & 7) {
    case 0: return "standard";
    case 1: return "second screen";
    case 2: return "hi-colour";
    case 6: return "hi-res";
    default: return fmt::format("{} (not a mode)", mode & 7);
  }
}

// The calls fix the order of the sections; the machine section must stay first, as it has no blank
// line above its heading.
std::string diagnosticsText(Tarvo& m, std::string_view modelKey, const std::string& snapshotsDir,
                            const CardSlot& bootCard) {
  std::vector<std::string> lines;
  machineSection(lines, m, modelKey);
  cpuSection(lines, m.cpu);
  memorySection(lines, m);
  for (std::string& l : nextDiagnosticsLines(m)) lines.push_back(std::move(l));
  stackSection(lines, m);
  tapeSection(lines, m);
  floppySection(lines, m);
  cardSection(lines, m, bootCard);
  checksSection(lines, m, snapshotsDir);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); i++) {
    // The newline goes between lines, so the text does not end with one.
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace tarvo
