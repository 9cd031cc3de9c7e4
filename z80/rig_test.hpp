// A processor on a flat 64 KB RAM for the core's unit tests, with ports that
// answer a chosen byte and can act as the interrupt controller.
#pragma once

#include <memory>
#include <vector>

#include "z80/cpu.hpp"
#include "z80/flat_bus.hpp"

namespace z80 {

class TestPorts final : public IOInterface, public InterruptController {
 public:
  u8 inValue = 0xFF;
  u8 vector = 0xFF;
  std::vector<u8> mode0;
  std::vector<std::pair<u16, u8>> writes;
  std::vector<u16> reads;
  u8 In(u16 port) override {
    reads.push_back(port);
    return inValue;
  }
  void Out(u16 port, u8 value) override { writes.emplace_back(port, value); }
  u8 GetInterruptVector() override { return vector; }
  std::vector<u8> GetMode0Instruction() override { return mode0; }
};

struct Rig {
  std::unique_ptr<FlatMemory> mem = std::make_unique<FlatMemory>();
  TestPorts ports;
  Z80 cpu;

  explicit Rig(const std::vector<u8>& code = {}, u16 at = 0) {
    for (size_t i = 0; i < code.size(); i++) mem->bytes[u16(at + i)] = code[i];
    cpu.Memory = mem.get();
    cpu.IO = &ports;
    cpu.PC = at;
    cpu.SP = 0xFFF0;
  }
  u8& at(u16 a) { return mem->bytes[a]; }
  u16 word(u16 a) const { return u16(mem->bytes[a] | mem->bytes[u16(a + 1)] << 8); }
};

}  // namespace z80
