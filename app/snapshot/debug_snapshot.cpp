/*
 * Writes a diagnostic report on one machine to the log, section after section. RunFullDiagnostics
 * fixes the order: the sections up to the stack listing only describe the machine, while the last
 * one executes instructions and so changes it. The sections share no state apart from the machine
 * itself, so they can also be called one at a time. The byte-order section and the yes/no check
 * both encode the same small test record and decode it again. The ROM section takes its label from
 * the table lookup, and every line goes out through one formatting helper.
 */
#include "app/snapshot/debug_snapshot.hpp"

#include <fmt/format.h>

#include "app/snapshot/chunks.hpp"
#include "base/log_writers.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// The two bytes of each value differ, so a swapped pair shows: 0x1234 must be stored as 34 12, not
// 12 34.
constexpr u16 kTestAF = 0x1234, kTestBC = 0x5678, kTestPC = 0xABCD;

// Fields not set here keep their zero defaults, so the dump of the first 16 bytes reads 34 12 78
// 56 and then twelve zeros. PC lies beyond those bytes and is checked only by decoding.
CPUState byteOrderRecord() {
  CPUState s;
  s.AF = kTestAF;
  s.BC = kTestBC;
  s.PC = kTestPC;
  return s;
}

bool bit(u8 v, int n) { return (v >> n & 1) != 0; }

// The note of a stacked word: what the address it would return to holds.
std::string_view stackNote(u16 w) {
  // The tests run upwards, so each one needs only its upper limit. Words from 0x5B00 to 0x5BFF and
  // from 0x6000 up get no note, which is why the system variables test also needs a lower limit.
  if (w < 0x4000) return " (ROM address)";
  if (w < 0x5800) return " (Screen memory)";
  if (w < 0x5B00) return " (Attributes)";
  if (w >= 0x5C00 && w < 0x6000) return " (System variables)";
  return "";
}

// The text is formatted first and then passed as an argument, not as a format, so braces in the
// finished text are not interpreted a second time.
template <typename... Args>
void say(fmt::format_string<Args...> f, Args&&... args) {
  Fprintf(logOut(), "{}", fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference and the label views,
// which point at string literals, stay valid for callers. nearestROMRoutine relies on the map's
// ascending key order.
const std::map<u16, std::string_view>& romRoutineLabels() {
  static const std::map<u16, std::string_view> labels{
      {0x0000, "RESET - Cold start"},
      {0x0008, "ERROR-1 - Error restart"},
      {0x0010, "PRINT-A-1 - Print character"},
      {0x0018, "GET-CHAR - Get current character"},
      {0x0020, "NEXT-CHAR - Get next character"},
      {0x0028, "FP-CALC - Floating point calculator"},
      {0x0030, "BC-SPACES - Create BC spaces"},
      {0x0038, "MASK-INT - Maskable interrupt"},
      {0x0048, "KEY-INT - Keyboard interrupt routine"},
      {0x0066, "NMI - Non-maskable interrupt"},
      {0x11CB, "START/NEW - Basic initialization"},
      {0x1219, "RAM-CHECK - Memory check routine"},
  };
  return labels;
}

// upper_bound gives the first row above pc, and one step back gives the row at or below it: 0x0037
// finds 0x0038 and steps back to 0x0030. The begin check keeps that step inside the map; with a
// row at 0x0000 it does not trigger.
ROMRoutine nearestROMRoutine(u16 pc) {
  const auto& labels = romRoutineLabels();
  auto it = labels.upper_bound(pc);
  if (it == labels.begin()) return {};
  --it;
  return {it->first, it->second, true};
}

// Input past 16 bytes is cut off. Missing bytes become three spaces, so the hex column stays 48
// characters wide (16 times 3, plus the middle gap, less the last space) and the text column lines
// up. The text itself is not padded, and bytes outside 0x20 to 0x7E show as dots.
std::string hexDumpLine(std::span<const u8> bytes, u32 offset) {
  bytes = bytes.first(std::min<std::size_t>(bytes.size(), 16));
  std::string hex, text;
  for (std::size_t i = 0; i < 16; i++) {
    if (i == 8) hex += ' ';
    hex += i < bytes.size() ? fmt::format("{:02x} ", bytes[i]) : "   ";
  }
  for (u8 b : bytes) text += b >= 0x20 && b <= 0x7E ? char(b) : '.';
  hex.pop_back();
  return fmt::format("{:08x}  {}  |{}|\n", offset, hex, text);
}

// Checks the raw bytes as well as the round trip, because an encoder and decoder that both swapped
// bytes would still agree with each other.
bool snapshotByteOrderOK() {
  const std::vector<u8> bytes = encodeCPU(byteOrderRecord());
  if (bytes.size() < 6 || bytes[0] != 0x34 || bytes[1] != 0x12 || bytes[2] != 0x78 || bytes[3] != 0x56) return false;
  const auto back = decodeCPU(bytes);
  return back && back->AF == kTestAF && back->BC == kTestBC && back->PC == kTestPC;
}

void DebugSnapshot::RunFullDiagnostics() {
  say("====================\nSNAPSHOT DIAGNOSTICS\n====================\n");
  TestEndianness();
  AnalyzeCPUState();
  AnalyzeMemoryState();
  CheckROMLocation();
  CheckStackContents();
  // Must stay last: it runs instructions, and the sections above should describe the machine as it
  // was before them.
  AnalyzeRRegister();
  say("\n===============\nEND DIAGNOSTICS\n===============\n");
}

void DebugSnapshot::TestEndianness() {
  say("\n=== Endianness Test ===\n");
  // Encoding the fixed-size record cannot fail; only the read-back can.
  const std::vector<u8> bytes = encodeCPU(byteOrderRecord());
  say("Test values written (hex dump of first 16 bytes):\n");
  say("{}\n", hexDumpLine(bytes));
  // A missing byte prints as 00, so a short encoding is never read out of bounds.
  const auto at = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : u8(0); };
  say("\nVerifying saved values:\n");
  say("  AF=0x1234 saved as: {:02X} {:02X} (should be 34 12)\n", at(0), at(1));
  say("  BC=0x5678 saved as: {:02X} {:02X} (should be 78 56)\n", at(2), at(3));
  const auto back = decodeCPU(bytes);
  if (!back) {
    say("Error reading test state: {}\n", back.error().Message());
    return;
  }
  say("\nLoaded values:\n");
  say("  AF: {:04X} (should be 1234)\n", back->AF);
  say("  BC: {:04X} (should be 5678)\n", back->BC);
  say("  PC: {:04X} (should be ABCD)\n", back->PC);
  const bool ok = back->AF == kTestAF && back->BC == kTestBC && back->PC == kTestPC;
  say("{}\n", ok ? "\n✓ Endianness is CORRECT" : "\n✗ Endianness is WRONG!");
}

void DebugSnapshot::AnalyzeCPUState() {
  const z80::Z80& c = m.cpu;
  say("\n=== CPU State Analysis ===\nMain Registers:\n");
  say("  AF = {:04X} (A={:02X}, F={:02X})\n", c.AF(), c.A, c.F);
  say("  BC = {:04X} (B={:02X}, C={:02X})\n", c.BC(), c.B, c.C);
  say("  DE = {:04X} (D={:02X}, E={:02X})\n", c.DE(), c.D, c.E);
  say("  HL = {:04X} (H={:02X}, L={:02X})\n", c.HL(), c.H, c.L);
  // The alternate registers are read as single bytes, so their 16-bit values are put together
  // here, first-named register high.
  const auto pair = [](u8 hi, u8 lo) { return u16(hi << 8 | lo); };
  say("\nAlternate Registers:\n");
  say("  AF' = {:04X} (A'={:02X}, F'={:02X})\n", pair(c.A_, c.F_), c.A_, c.F_);
  say("  BC' = {:04X} (B'={:02X}, C'={:02X})\n", pair(c.B_, c.C_), c.B_, c.C_);
  say("  DE' = {:04X} (D'={:02X}, E'={:02X})\n", pair(c.D_, c.E_), c.D_, c.E_);
  say("  HL' = {:04X} (H'={:02X}, L'={:02X})\n", pair(c.H_, c.L_), c.H_, c.L_);
  say("\nIndex Registers:\n");
  say("  IX = {:04X} (IXH={:02X}, IXL={:02X})\n", c.IX(), c.IXH, c.IXL);
  say("  IY = {:04X} (IYH={:02X}, IYL={:02X})\n", c.IY(), c.IYH, c.IYL);
  say("\nSpecial Registers:\n");
  say("  PC = {:04X}\n  SP = {:04X}\n  I  = {:02X}\n", c.PC, c.SP, c.I);
  say("  R  = {:02X} (bit 7={:d}, lower={:02X})\n", c.R, c.R >> 7, c.R & 0x7F);
  say("\nFlags (F={:02X}):\n", c.F);
  say("  S={:d} Z={:d} Y={:d} H={:d} X={:d} P={:d} N={:d} C={:d}\n", int(bit(c.F, 7)), int(bit(c.F, 6)),
      int(bit(c.F, 5)), int(bit(c.F, 4)), int(bit(c.F, 3)), int(bit(c.F, 2)), int(bit(c.F, 1)), int(bit(c.F, 0)));
  say("\nInterrupt State:\n");
  say("  IFF1={}, IFF2={}, IM={:d}\n", c.IFF1, c.IFF2, c.IM);
  say("  INT={}, NMI={}, Halted={}\n", c.INT, c.NMI, c.Halted);
  say("\nTiming:\n");
  say("  Total Cycles: {}\n  Frame Count: {}\n", c.Cycles, m.frameCount);
  say("  Cycle in Frame: {} / {}\n", m.cycleCount, m.cyclesPerFrame);
}

void DebugSnapshot::AnalyzeMemoryState() {
  const SpectrumMemory& mem = m.memory;
  say("\n=== Memory State Analysis ===\nModel Configuration:\n");
  say("  48K mode: {}\n", !mem.is128K());
  say("  128K mode: {}\n", mem.is128K() && !mem.isPlus3());
  say("  +3 mode: {}\n", mem.isPlus3());
  // Without either model flag only the internal bank numbers are printed. The "should be" texts
  // are fixed words for the reader; nothing is compared.
  if (!mem.is128K() && !mem.isPlus3()) {
    say("\n48K Mode - No banking, but internal state shows:\n");
    say("  ramBankLow: {:d} (should be 5 for 48K)\n", mem.ramBankLow());
    say("  ramBankHigh: {:d} (should be 2 for 48K)\n", mem.ramBankHigh());
    say("  ramBankTop: {:d} (should be 0 for 48K)\n", mem.ramBankTop());
    say("  screenBank: {:d} (should be 5, but irrelevant for 48K)\n", mem.screenBank());
    return;
  }
  say("\nBanking State:\n");
  say("  ROM Bank: {:d}\n", mem.romBank());
  say("  RAM Bank at 0x4000: {:d}\n", mem.ramBankLow());
  say("  RAM Bank at 0x8000: {:d}\n", mem.ramBankHigh());
  say("  RAM Bank at 0xC000: {:d}\n", mem.ramBankTop());
  say("  Screen Bank: {:d}\n", mem.screenBank());
  say("  Paging Locked: {}\n", mem.pagingLocked());
  say("  Port 0x7FFD: {:02X}\n", mem.port7FFD());
  say("  Port 0x1FFD: {:02X}\n", mem.port1FFD());
  say("  Special Mode: {:d}\n", mem.specialMode());
}

void DebugSnapshot::CheckROMLocation() {
  const u16 pc = m.cpu.PC;
  say("\n=== ROM Location Analysis ===\nPC = {:04X}\n", pc);
  if (pc >= 0x4000) return;
  say("Executing from ROM\n");
  if (const ROMRoutine r = nearestROMRoutine(pc); r.found)
    say("Near: {:04X} {} (+{})\n", r.address, r.label, CountOf(pc - r.address, "byte"));
  say("\nBytes at PC:\n");
  for (int i = 0; i < 8; i++) {
    // The cast wraps to 16 bits; from PC 0x3FFF the listing runs on past the ROM area to 0x4006.
    const u16 a = u16(pc + i);
    say("  [{:04X}]: {:02X}\n", a, m.memory.Read(a));
  }
}

// Reads memory without moving SP. An even SP wraps from 0xFFFE to 0x0000 and still lists 16 words,
// while an odd one reaches 0xFFFF and ends the list early.
void DebugSnapshot::CheckStackContents() {
  const u16 sp = m.cpu.SP;
  say("\n=== Stack Analysis ===\nStack Pointer: {:04X}\n", sp);
  say("Stack contents (next 16 words that would be popped):\n");
  for (int i = 0; i < 16; i++) {
    const u16 a = u16(sp + 2 * i);
    if (a == 0xFFFF) break;  // its high byte would wrap
    const u16 w = u16(m.memory.Read(a) | m.memory.Read(u16(a + 1)) << 8);
    say("  [{:04X}]: {:04X}{}\n", a, w, stackNote(w));
  }
}

void DebugSnapshot::AnalyzeRRegister() {
  z80::Z80& c = m.cpu;
  say("\n=== R Register Analysis ===\nCurrent R value: {:02X}\n", c.R);
  say("  Bit 7: {:d} (preserved)\n  Lower 7 bits: {:02X} (counter)\n", c.R >> 7, c.R & 0x7F);
  say("\nTesting R register increment...\n");
  const u8 r0 = c.R;
  const u64 cycles0 = c.Cycles;
  // The running flag is read again before each instruction, so the loop can end early, or not
  // start at all.
  for (int step = 1; step <= 10 && m.running; step++) {
    const int t = c.Step();
    say("  Step {}: {} cycles, R={:02X}\n", step, t, c.R);
  }
  say("\nR changed from {:02X} to {:02X}\n", r0, c.R);
  say("Cycles executed: {}\n", c.Cycles - cycles0);
  say("Expected R increase: ~{}\n", 10);
  // Only the lower seven bits count, so the difference is taken modulo 128: from 7C to 06 it is 6
  // - 124 + 128 = 10. Prefixed instructions raise R more than once, hence the "~" above.
  say("Actual R increase: {}\n", ((c.R & 0x7F) - (r0 & 0x7F) + 128) % 128);
}

}  // namespace tarvo
