// A machine as a DZRP session drives it: the Machine interface, and the
// optional interfaces a machine may offer beside it. The session asks for an
// optional interface when it needs one (a dynamic_cast); a machine that
// does not implement it declines, and the session falls back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/debug/regs.hpp"
#include "pkg/debug/stop.hpp"
#include "pkg/dzrp/registers.hpp"

namespace debug {
class Engine;
}

namespace dzrp {

class Machine {
 public:
  virtual ~Machine() = default;
  // The machine's debug engine; null when it has none.
  virtual debug::Engine* Engine() = 0;
  // The program's name and build.
  virtual std::string ProgramName() = 0;
  // length bytes as the processor sees memory, wrapping past 0xFFFF.
  virtual std::vector<u8> ReadMem(u16 address, int length) = 0;
  virtual u8 ReadPort(u16 port) = 0;
  virtual debug::Regs Regs() = 0;
  // Loads the machine from the program's own snapshot bytes.
  [[nodiscard]] virtual tarvo::Result<void> RestoreBytes(std::span<const u8> bytes) = 0;
  // By the register names of the SET_REGISTER table; false for a name it
  // does not know.
  virtual bool SetReg(std::string_view name, u16 value) = 0;
  // The whole machine in the program's own snapshot format.
  [[nodiscard]] virtual tarvo::Result<std::vector<u8>> SnapshotBytes() = 0;
  virtual MachineType Type() = 0;
  // Writes as the processor would, from the address on.
  virtual void WriteMem(u16 address, std::span<const u8> bytes) = 0;
  virtual void WritePort(u16 port, u8 value) = 0;
};

// Loading into memory: WRITE_BANK, SET_SLOT, INTERRUPT_ON_OFF.
class Loader {
 public:
  virtual ~Loader() = default;
  virtual void SetInterrupts(bool on) = 0;
  // slot an 8 KB slot, bank an 8 KB bank.
  [[nodiscard]] virtual tarvo::Result<void> SetSlot(u8 slot, u8 bank) = 0;
  // data an 8 KB bank's bytes.
  [[nodiscard]] virtual tarvo::Result<void> WriteBank(u8 bank, std::span<const u8> data) = 0;
};

// The banks in the memory slots now, slot 0 first.
class liveSlots {
 public:
  virtual ~liveSlots() = default;
  // None: use the default slot table of the machine's type.
  virtual std::optional<std::vector<u16>> Slots() = 0;
};

class frameCycler {
 public:
  virtual ~frameCycler() = default;
  virtual i64 CyclesPerFrame() = 0;
};

class FrameRunner {
 public:
  virtual ~FrameRunner() = default;
  // One frame with the debugger's gate: (reason, stopped).
  virtual std::pair<debug::StopReason, bool> RunDebugFrame() = 0;
};

class DrivenMarker {
 public:
  virtual ~DrivenMarker() = default;
  virtual void SetDebugDriven(bool on) = 0;
};

// The hold a stop of a run leaves on the machine, which keeps the window
// from running it until the next run: let go of when the session that ran
// it ends (or leaves it for another machine), so that a debugger that died
// leaves no machine stopped on its behalf.
class RunHold {
 public:
  virtual ~RunHold() = default;
  virtual void ReleaseRunHold() = 0;
};

// The machine's one lock. A session holds it for every command that reads
// or changes the machine, so that no frame of another thread runs inside
// a command.
class Lockable {
 public:
  virtual ~Lockable() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

}  // namespace dzrp
