// The decoder's instruction lengths against the processor's: for every opcode
// of every page that does not jump, repeat or halt, one step of the processor
// moves PC by exactly the decoded length.
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/disasm/disasm.hpp"
#include "z80/cpu.hpp"
#include "z80/flat_bus.hpp"

namespace disasm {
namespace {

TEST(ProcessorAgrees, LengthIsHowFarPCMoves) {
  struct Page {
    std::vector<u8> prefix;
    Target target;
  };
  const Page pages[] = {
      {{}, TargetZ80},
      {{0xCB}, TargetZ80},
      {{0xED}, TargetZ80},
      {{0xED}, TargetZ80N},
      {{0xDD}, TargetZ80},
      {{0xFD}, TargetZ80},
      {{0xDD, 0xCB, 0x05}, TargetZ80},
      {{0xFD, 0xCB, 0xFB}, TargetZ80},
  };
  // These move PC somewhere else, or stay on the instruction.
  const std::set<std::string> moves = {"JP",   "JR",   "CALL", "RET",   "RETI",  "RETN",  "RST",
                                       "DJNZ", "HALT", "LDIR", "CPIR",  "INIR",  "OTIR",  "LDDR",
                                       "CPDR", "INDR", "OTDR", "LDIRX", "LDDRX", "LDPIRX"};
  int compared = 0;
  for (const auto& page : pages) {
    for (int op = 0; op < 256; ++op) {
      std::vector<u8> code = page.prefix;
      code.push_back(static_cast<u8>(op));
      code.insert(code.end(), {0x12, 0x34, 0x56});
      auto in = DecodeTarget(code, 0, 0x8000, page.target);
      if (!in || moves.contains(in->Mnemonic)) continue;

      z80::FlatMemory mem;
      z80::FlatPorts ports;
      std::copy(code.begin(), code.end(), mem.bytes.begin() + 0x8000);
      z80::Z80 cpu;
      cpu.Memory = &mem;
      cpu.IO = &ports;
      cpu.Z80N = page.target.IsZ80N();
      cpu.PC = 0x8000;
      cpu.SP = 0xF000;
      cpu.Step();
      EXPECT_EQ(cpu.PC - 0x8000, in->Length)
          << fmt::format("{:02X}", fmt::join(in->Bytes, " ")) << " " << in->Mnemonic << " " << in->Operands;
      ++compared;
    }
  }
  // Nearly every opcode takes part; a skip set that swallowed a page would show here.
  EXPECT_GT(compared, 7 * 256);
}

}  // namespace
}  // namespace disasm
