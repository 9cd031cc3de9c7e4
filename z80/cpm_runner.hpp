// Runs a CP/M program (such as the zexdoc/zexall instruction exercisers) on a
// flat 64 KB machine: the program is loaded at 0x0100; a BDOS call (CALL 5)
// jumps through 0x0005 to a BDOS of two instructions at 0xF000, OUT (0xFF),A
// and RET, whose port write is the trap: calls 2 (print the character in E)
// and 9 (print the '$'-terminated string at DE) print. The run ends when the
// program jumps to 0x0000, where OUT (0xFE),A and HALT stand. The traps being
// on ports, nothing is looked at between steps: the processor runs its steps
// in one go (StepForTyped).
#pragma once

#include <algorithm>
#include <span>
#include <string>

#include "z80/cpu.hpp"
#include "z80/flat_bus.hpp"

namespace z80 {

struct CpmMachine {
  // Reads give the high byte of the port; writes to 0xFF and 0xFE are the
  // BDOS and the end.
  struct Ports final : IOInterface {
    CpmMachine* m = nullptr;
    u8 In(u16 port) override { return u8(port >> 8); }
    void Out(u16 port, u8) override {
      if ((port & 0xFF) == 0xFF) m->bdos();
      if ((port & 0xFF) == 0xFE) m->ended = true;
    }
  };

  Z80 cpu;
  FlatMemory memory;
  Ports ports;
  std::string output;
  bool ended = false;

  // Loads the program; the word at 0x0006 (which CP/M programs read as the
  // top of their memory) is the BDOS at 0xF000, and the stack starts below.
  explicit CpmMachine(std::span<const u8> program) {
    for (size_t i = 0; i < program.size() && 0x100 + i < 0xF000; i++) memory.bytes[0x100 + i] = program[i];
    const u8 start[] = {0xD3, 0xFE, 0x76,   // 0000: OUT (0xFE),A; HALT
                        0x00, 0x00,         //
                        0xC3, 0x00, 0xF0};  // 0005: JP 0xF000
    std::copy(std::begin(start), std::end(start), memory.bytes.begin());
    const u8 bdosCode[] = {0xD3, 0xFF, 0xC9};  // F000: OUT (0xFF),A; RET
    std::copy(std::begin(bdosCode), std::end(bdosCode), memory.bytes.begin() + 0xF000);
    ports.m = this;
    cpu.Memory = &memory;
    cpu.IO = &ports;
    cpu.PC = 0x0100;
    cpu.SP = 0xF000;
  }
  CpmMachine(const CpmMachine&) = delete;
  CpmMachine& operator=(const CpmMachine&) = delete;

  // Runs until the program ends (returns true) or `budget` more T-states
  // have passed (returns false). M picks the step compiled for that memory
  // type (FlatMemory: direct access) or the general one.
  template <class M = MemoryInterface>
  bool Run(u64 budget) {
    const u64 end = cpu.Cycles + budget;
    while (!ended && cpu.Cycles < end) cpu.StepForTyped<M>(int(std::min<u64>(end - cpu.Cycles, kRun)));
    return ended;
  }

 private:
  static constexpr u64 kRun = 65536;  // T-states between looks at the end

  void bdos() {
    if (cpu.C == 2) {
      output += char(cpu.E);
    } else if (cpu.C == 9) {
      for (u16 a = cpu.DE(); memory.bytes[a] != '$' && output.size() < (1u << 20); a++) output += char(memory.bytes[a]);
    }
  }
};

}  // namespace z80
