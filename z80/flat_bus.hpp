// A flat 64 KB RAM and a port decoder for the processor's tests, benchmarks and
// the CP/M exerciser runner: no ROM, no contention.
#pragma once

#include <array>
#include <vector>

#include "base/types.hpp"
#include "z80/bus.hpp"

namespace z80 {

class FlatMemory final : public MemoryInterface {
 public:
  std::array<u8, 65536> bytes{};
  u8 Read(u16 address) override { return bytes[address]; }
  void Write(u16 address, u8 value) override { bytes[address] = value; }
};

// Reads give the high byte of the port (the data bus left floating with the
// address); writes are recorded in order.
class FlatPorts final : public IOInterface {
 public:
  struct Write {
    u16 port;
    u8 value;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;
  u8 In(u16 port) override { return u8(port >> 8); }
  void Out(u16 port, u8 value) override { writes.push_back({port, value}); }
};

}  // namespace z80
