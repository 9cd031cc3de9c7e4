// A memory reached through a table of 256-byte pages: the base of a machine's
// memory whose every read is one table index and one load and every write two
// stores (the page and a mirror, such as a screen copy; a page without one
// points its mirror at a scratch page). Read and Write are final, so a step
// compiled for this type (memory_types.hpp) inlines them. While slow_ is set
// every access goes to the derived class's readSlow and writeSlow instead.
#pragma once

#include <array>

#include "base/types.hpp"
#include "z80/bus.hpp"

namespace z80 {

class PagedMemory : public MemoryInterface {
 public:
  [[gnu::always_inline]] u8 Read(u16 address) final {
    if (slow_) [[unlikely]]
      return readSlow(address);
    return readPage_[address >> 8][address & 0xFF];
  }
  [[gnu::always_inline]] void Write(u16 address, u8 value) final {
    if (slow_) [[unlikely]] {
      writeSlow(address, value);
      return;
    }
    writePage_[address >> 8][address & 0xFF] = value;
    mirrorPage_[address >> 8][address & 0xFF] = value;
  }

 protected:
  static constexpr int kPages = 256;
  static constexpr int kPageBytes = 256;
  virtual u8 readSlow(u16 address) = 0;
  virtual void writeSlow(u16 address, u8 value) = 0;

  std::array<const u8*, kPages> readPage_{};
  std::array<u8*, kPages> writePage_{};
  std::array<u8*, kPages> mirrorPage_{};
  bool slow_ = false;
};

}  // namespace z80
