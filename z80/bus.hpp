// The processor's view of its machine: memory, ports and the interrupt
// controller. The machine's memory and port decoder implement these; tests use
// small fakes.
#pragma once

#include <vector>

#include "base/types.hpp"

namespace z80 {

class MemoryInterface {
 public:
  virtual ~MemoryInterface() = default;
  virtual u8 Read(u16 address) = 0;
  virtual void Write(u16 address, u8 value) = 0;
};

class IOInterface {
 public:
  virtual ~IOInterface() = default;
  virtual u8 In(u16 port) = 0;
  virtual void Out(u16 port, u8 value) = 0;
};

// Supplies the data bus contents of an interrupt response. The processor asks
// its IO object for this interface (dynamic_cast) only when it accepts an IM 0
// or IM 2 interrupt.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual u8 GetInterruptVector() = 0;
  virtual std::vector<u8> GetMode0Instruction() = 0;
  virtual u8 In(u16 port) = 0;
  virtual void Out(u16 port, u8 value) = 0;
};

}  // namespace z80
