// Runs a CP/M program (such as the zexdoc/zexall instruction exercisers) on a
// flat 64 KB machine: the program is loaded at 0x0100, BDOS calls 2 (print
// the character in E) and 9 (print the '$'-terminated string at DE) are
// trapped at 0x0005, and the run ends when the program jumps to 0x0000.
#pragma once

#include <span>
#include <string>

#include "z80/cpu.hpp"
#include "z80/flat_bus.hpp"

namespace z80 {

struct CpmMachine {
  Z80 cpu;
  FlatMemory memory;
  FlatPorts ports;
  std::string output;

  // Loads the program; the stack starts below 0xF000 (the word at 0x0006,
  // which CP/M programs read as the top of their memory).
  explicit CpmMachine(std::span<const u8> program) {
    for (size_t i = 0; i < program.size() && 0x100 + i < memory.bytes.size(); i++)
      memory.bytes[0x100 + i] = program[i];
    memory.bytes[0x0005] = 0xC9;  // RET from the trapped BDOS entry
    memory.bytes[0x0006] = 0x00;
    memory.bytes[0x0007] = 0xF0;
    cpu.Memory = &memory;
    cpu.IO = &ports;
    cpu.PC = 0x0100;
    cpu.SP = 0xF000;
  }

  // Runs until the program ends (returns true) or `budget` more T-states
  // have passed (returns false). M picks the step compiled for that memory
  // type (FlatMemory: direct access) or the general one.
  template <class M = MemoryInterface>
  bool Run(u64 budget) {
    const u64 end = cpu.Cycles + budget;
    while (cpu.Cycles < end) {
      if (cpu.PC == 0x0005) [[unlikely]] {
        bdos();
      } else if (cpu.PC == 0x0000) [[unlikely]] {
        return true;
      }
      cpu.StepTyped<M>();
    }
    return false;
  }

 private:
  void bdos() {
    if (cpu.C == 2) {
      output += char(cpu.E);
    } else if (cpu.C == 9) {
      for (u16 a = cpu.DE(); memory.bytes[a] != '$' && output.size() < (1u << 20); a++)
        output += char(memory.bytes[a]);
    }
  }
};

}  // namespace z80
