// The machine as the debug engine sees it: a MachineView always, and a Pager
// too when the machine has banked memory. The machine's side implements
// them; the engine never sees the machine itself.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/debug/regs.hpp"

namespace debug {

class MachineView {
 public:
  virtual ~MachineView() = default;
  // The processor is in a HALT.
  virtual bool Halted() = 0;
  virtual u16 PC() = 0;
  // Fills out with exactly out.size() bytes from addr through the
  // processor's memory map, wrapping at 0xFFFF. (The caller's buffer keeps
  // the watch check after every instruction free of allocations.)
  virtual void ReadMem(u16 addr, std::span<u8> out) = 0;
  virtual debug::Regs Regs() = 0;
  virtual void SetPC(u16 addr) = 0;
  // False for a name it does not know or a value the register refuses.
  virtual bool SetReg(std::string_view name, u16 value) = 0;
  // One instruction as the machine runs it, its interrupts coming where the
  // machine gives them; its T-states.
  virtual int Step() = 0;
  // A processor halted with interrupts on runs on until an interrupt of the
  // machine wakes it, and takes it: true when it did. False when it is not
  // halted, its interrupts are off, or the machine gave no interrupt (a view
  // without one changes nothing).
  virtual bool WakeHalted() { return false; }
  // Writes as the processor would, wrapping at 0xFFFF.
  virtual void WriteMem(u16 addr, std::span<const u8> bytes) = 0;
};

// The pages of banked memory: count, size in bytes and the word for one
// ("bank", "page"); (0, 0, "") for a machine without pages.
struct PageLayout {
  int Count = 0;
  int Size = 0;
  std::string Word;
  friend bool operator==(const PageLayout&, const PageLayout&) = default;
};

class Pager {
 public:
  virtual ~Pager() = default;
  virtual PageLayout PageInfo() = 0;
  // Up to n bytes from the page, running on into the following pages; empty
  // for a bad page or offset.
  virtual std::vector<u8> PageRead(int page, u16 offset, int n) = 0;
  virtual tarvo::Result<void> PageWrite(int page, u16 offset, std::span<const u8> bytes) = 0;
};

}  // namespace debug
